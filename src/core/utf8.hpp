#pragma once
// Reading and writing UTF-8 strictly, one sequence at a time: overlong forms,
// surrogates and values above U+10FFFF are never well-formed. How a bad
// sequence is replaced is each caller's own choice.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lf::utf8 {

// The sequence at the start of a text: the length of the well-formed sequence
// there (1 to 4), or of its maximal ill-formed subpart (1 to 3): the longest
// start of a well-formed sequence, or the first byte alone when it starts none.
// The length is 0 only for an empty text.
struct sequence {
    std::size_t length;
    bool wellFormed;
    bool operator==(const sequence&) const = default;
};

sequence sequenceAt(std::string_view s);

struct codePoint {
    char32_t value;
    std::size_t length;  // in bytes
    bool operator==(const codePoint&) const = default;
};

// The code point at the start of `s`, or none when no well-formed sequence
// starts there (or `s` is empty).
std::optional<codePoint> decode(std::string_view s);

// Appends the UTF-8 form of `c`, a Unicode scalar value.
void append(std::string& out, char32_t c);

}  // namespace lf::utf8

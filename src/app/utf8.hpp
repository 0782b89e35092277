#pragma once
// Reading UTF-8 one code point at a time, strictly.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lf {

// The code point at the start of `s` and its length in bytes, or none when
// the first byte does not begin a well-formed sequence (overlong forms,
// surrogates and values above U+10FFFF included). `s` must not be empty.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view s);

void appendUtf8(std::string& out, char32_t c);

}  // namespace lf

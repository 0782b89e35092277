#include "core/unsafe_chars.hpp"

#include <algorithm>

namespace lf {

namespace {

// U+009B is a CSI to terminals that take 8-bit controls; the bidirectional
// controls would let a name reorder the text after it. The page checks its
// own copy of this table against this file.
constexpr codeRange table[] = {
    {0x0000, 0x001F},  // C0
    {0x007F, 0x009F},  // DEL, C1
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x2028, 0x2029},  // line and paragraph separators
    {0x202A, 0x202E},  // embeddings and overrides
    {0x2066, 0x2069},  // isolates
};

static_assert(std::ranges::is_sorted(table, {}, &codeRange::first));

}  // namespace

std::span<const codeRange> unsafeRanges() { return table; }

bool unsafeChar(char32_t c) {
    return std::ranges::any_of(table, [c](const codeRange& r) { return c >= r.first && c <= r.last; });
}

}  // namespace lf

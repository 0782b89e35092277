#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace lf::utf8 {
namespace {

// One row per sequence at the start of the input: the length read, whether it
// is well-formed, and the code point for the well-formed ones.
TEST(utf8, sequencesAndCodePoints) {
    struct row {
        std::string_view in;
        std::size_t length;
        bool wellFormed;
        char32_t value;
    };
    using namespace std::string_view_literals;
    const row rows[] = {
        // Well-formed, at the bounds of each form; what follows is not read.
        {"\x00"sv, 1, true, 0x00},
        {"\x7F\x80", 1, true, 0x7F},
        {"\xC2\x80", 2, true, 0x80},
        {"\xDF\xBF\x80", 2, true, 0x7FF},
        {"\xE0\xA0\x80", 3, true, 0x800},
        {"\xEC\xBF\xBF", 3, true, 0xCFFF},
        {"\xED\x9F\xBF", 3, true, 0xD7FF},
        {"\xEE\x80\x80", 3, true, 0xE000},
        {"\xEF\xBF\xBF", 3, true, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, true, 0x10000},
        {"\xF3\xBF\xBF\xBF", 4, true, 0xFFFFF},
        {"\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        // Overlong forms.
        {"\xC0\x80", 1, false, 0},
        {"\xC1\xBF", 1, false, 0},
        {"\xE0\x80\x80", 1, false, 0},
        {"\xE0\x9F\xBF", 1, false, 0},
        {"\xF0\x80\x80\x80", 1, false, 0},
        {"\xF0\x8F\xBF\xBF", 1, false, 0},
        // Surrogates, and beyond U+10FFFF.
        {"\xED\xA0\x80", 1, false, 0},
        {"\xED\xBF\xBF", 1, false, 0},
        {"\xF4\x90\x80\x80", 1, false, 0},
        {"\xF5\x80\x80\x80", 1, false, 0},
        {"\xFF", 1, false, 0},
        // Lone continuation bytes.
        {"\x80", 1, false, 0},
        {"\xBF\x80", 1, false, 0},
        // Truncated at the end of the input: the subpart is all that is there.
        {"\xC2", 1, false, 0},
        {"\xE1\x80", 2, false, 0},
        {"\xF0\x90\x80", 3, false, 0},
        {"\xF4\x8F", 2, false, 0},
        // Cut short by a byte that cannot continue the sequence.
        {"\xC2\x41", 1, false, 0},
        {"\xE1\x80\x41", 2, false, 0},
        {"\xE1\xC0\x80", 1, false, 0},
        {"\xF1\x80\x80\x41", 3, false, 0},
        {"\xF0\x90\xC0", 2, false, 0},
        {"", 0, false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.in));
        EXPECT_EQ(sequenceAt(r.in), (sequence{r.length, r.wellFormed}));
        const auto decoded = decode(r.in);
        EXPECT_EQ(decoded.has_value(), r.wellFormed);
        if (decoded) {
            EXPECT_EQ(*decoded, (codePoint{r.value, r.length}));
            std::string out;
            append(out, r.value);
            EXPECT_EQ(out, r.in.substr(0, r.length));
        }
    }
}

}  // namespace
}  // namespace lf::utf8

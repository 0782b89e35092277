// The characters no text from the network carries through as they are.

#include "core/unsafe_chars.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace lf {
namespace {

TEST(unsafeChar, holdsForTheControlsAndNotForTheirNeighbours) {
    const char32_t unsafe[] = {0x00,   0x1B,   0x1F,   0x7F,   0x80,   0x85,   0x9B,   0x9F,   0x061C, 0x200E,
                               0x200F, 0x2028, 0x2029, 0x202A, 0x202C, 0x202E, 0x2066, 0x2068, 0x2069};
    const char32_t safe[] = {0x20,   0x41,   0x7E,   0xA0,   0xFF,   0x061B, 0x061D, 0x200B, 0x200D,  0x2010,
                             0x2027, 0x202F, 0x2060, 0x2065, 0x206A, 0xFEFF, 0xFFFD, 0xFFFF, 0x10FFFF};
    for (char32_t c : unsafe) EXPECT_TRUE(unsafeChar(c)) << std::hex << std::uint32_t(c);
    for (char32_t c : safe) EXPECT_FALSE(unsafeChar(c)) << std::hex << std::uint32_t(c);
}

// The page's own copy is checked against the table as the source file writes
// it, one "{0xHHHH, 0xHHHH}," pair per range (read there with a regular
// expression): the file must keep that form, and hold no other such pair.
TEST(unsafeRanges, areWrittenInTheFormThePageReads) {
    const char* source = std::getenv("LF_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "LF_SOURCE_DIR is not set";
    std::ifstream in(std::filesystem::path(source) / "src" / "core" / "unsafe_chars.cpp", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    // Reads "0xHHHH" (upper-case digits) at `at`, or none.
    auto hex4 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (text.compare(at, 2, "0x") != 0 || at + 6 > text.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') value = value * 16 + std::uint32_t(c - '0');
            else if (c >= 'A' && c <= 'F') value = value * 16 + std::uint32_t(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> read;
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        const auto first = hex4(at + 1);
        if (!first || text.compare(at + 7, 2, ", ") != 0) continue;
        const auto last = hex4(at + 9);
        if (last && text.compare(at + 15, 2, "},") == 0) read.emplace_back(*first, *last);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table;
    for (const codeRange& r : unsafeRanges()) table.emplace_back(r.first, r.last);
    EXPECT_EQ(read, table);
}

}  // namespace
}  // namespace lf

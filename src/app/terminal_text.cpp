#include "app/terminal_text.hpp"

#include "core/unsafe_chars.hpp"
#include "core/utf8.hpp"

namespace lf {

namespace {

// Not in the unsafe table itself, so filtering a text twice changes nothing more.
constexpr char32_t replacement = 0xFFFD;

// Both ends are included; a single character has `lo` equal to `hi`.
struct range {
    char32_t lo, hi;
};

template <std::size_t N>
bool within(char32_t c, const range (&table)[N]) {
    for (const auto& r : table)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

// Short tables by hand rather than a full Unicode width library: they cover
// the scripts and symbols that device names use, the same on every
// platform, and a rare miss only shifts one line's later columns.
// Besides combining marks and zero-width characters: the Hangul vowels and
// final consonants (1160..11FF, D7B0..D7FF), which join the leading
// consonant's two columns, and the tags (E0000..E007F) of regions' flags.
bool zeroWidth(char32_t c) {
    static constexpr range table[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},   {0x064B, 0x065F},
        {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF},   {0x1AB0, 0x1AFF},
        {0x1DC0, 0x1DFF}, {0x200B, 0x200D}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0xD7B0, 0xD7FF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
    };
    return within(c, table);
}

// Asked only once zeroWidth() has said no. U+4E2D, for one, lies in 0x4E00..0x9FFF and takes two
// columns.
bool wide(char32_t c) {
    static constexpr range table[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x25FD, 0x25FE},
        {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
        {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
        {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2795, 0x2797},   {0x2B1B, 0x2B1C},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
        {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
        {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
        {0x20000, 0x3FFFD},
    };
    return within(c, table);
}

// The symbols an emoji sequence is built of (Unicode's pictographic ones,
// in a few wide ranges): what a zero-width joiner joins into one picture.
bool pictographic(char32_t c) {
    static constexpr range table[] = {
        {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
        {0x2139, 0x2139}, {0x2194, 0x21AA}, {0x231A, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25FE},
        {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},
        {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF}, {0x1FC00, 0x1FFFD},
    };
    return within(c, table);
}

constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t emojiPresentation = 0xFE0F;  // VS16: shown as a colour picture, two columns wide

bool skinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

bool space(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        if (!decoded || unsafeChar(decoded->value)) {
            utf8::append(out, replacement);
            text.remove_prefix(decoded ? decoded->length : 1);
        } else {
            out.append(text.substr(0, decoded->length));
            text.remove_prefix(decoded->length);
        }
    }
    return out;
}

// Counted by grapheme cluster where emoji are concerned, as current
// terminals draw them: a picture with its skin tone, its VS16 or the
// pictures a zero-width joiner adds to it is one cluster of two columns.
std::size_t displayWidth(std::string_view text) {
    std::size_t columns = 0;
    std::size_t cluster = 0;   // columns of the cluster the last character belongs to
    bool emoji = false;        // that cluster is a picture
    bool presentable = false;  // VS16 would draw it as one (a picture, or the base of a keycap)
    bool joining = false;      // the last character was a joiner after a picture
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        const char32_t c = decoded ? decoded->value : replacement;
        text.remove_prefix(decoded ? decoded->length : 1);
        const bool joined = joining && pictographic(c);
        joining = false;
        if (joined) continue;  // drawn inside the picture before it
        if (c == zeroWidthJoiner) {
            joining = emoji;
            continue;
        }
        if (c == emojiPresentation && cluster == 1 && presentable) {
            ++columns;
            cluster = 2;
            continue;
        }
        if (emoji && skinTone(c)) continue;
        if (zeroWidth(c)) continue;
        cluster = wide(c) ? 2u : 1u;
        emoji = pictographic(c);
        presentable = emoji || c == '#' || c == '*' || (c >= '0' && c <= '9');
        columns += cluster;
    }
    return columns;
}

// Controls below 0x80 pass through, hence the need for filtered input. Under ASCII a wide
// character shrinks to one "?", so measure columns on the result, not on the input.
std::string consoleText(std::string_view safeText, charset text) {
    if (text == charset::utf8) return std::string(safeText);
    std::string out;
    out.reserve(safeText.size());
    while (!safeText.empty()) {
        const auto decoded = utf8::decode(safeText);
        const char32_t c = decoded ? decoded->value : replacement;
        if (c < 0x80) out += static_cast<char>(c);
        else if (c == 0xB7) out += '-';
        else if (c == 0x2019) out += '\'';
        else out += '?';
        safeText.remove_prefix(decoded ? decoded->length : 1);
    }
    return out;
}

// The result is a view into the caller's storage and must not outlive it. Text of spaces alone
// comes back empty.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty()) {
        const auto decoded = utf8::decode(text);
        if (!decoded || !space(decoded->value)) break;
        text.remove_prefix(decoded->length);
    }
    while (!text.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The decoded character must end exactly at the end of the text. For "A" and U+00A0 (C2
        // A0), `start` is 1, 1 + 2 equals the size 3, and both bytes go. A broken tail stops the
        // trimming.
        const auto decoded = utf8::decode(text.substr(start));
        if (!decoded || start + decoded->length != text.size() || !space(decoded->value)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace lf

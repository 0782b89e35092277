#include "core/utf8.hpp"

namespace lf::utf8 {

// Hand-written: the standard library has no strict UTF-8 reader (codecvt is
// deprecated and says nothing of maximal subparts), and this layer takes no Boost.
sequence sequenceAt(std::string_view s) {
    if (s.empty()) return {0, false};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte; later ones are 80..BF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0;  // below: overlong
        if (lead == 0xED) hi = 0x9F;  // above: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;  // below: overlong
        if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return {i, false};
        const unsigned char c = byte(i);
        if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {i, false};
    }
    return {length, true};
}

std::optional<codePoint> decode(std::string_view s) {
    const sequence seq = sequenceAt(s);
    if (!seq.wellFormed) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[0]);
    if (seq.length == 1) return codePoint{lead, 1};
    static constexpr unsigned char leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t value = lead & leadBits[seq.length];
    for (std::size_t i = 1; i < seq.length; ++i) value = (value << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return codePoint{value, seq.length};
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace lf::utf8

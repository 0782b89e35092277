#include "core/ipv4.hpp"

#include <charconv>

namespace lf {

std::optional<ipv4> ipv4::parse(std::string_view text) {
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        // Counts up to a fourth digit so that an overlong part is seen and refused below.
        std::size_t digits = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // A leading zero is refused because some parsers read it as octal. At most three digits
        // remain, so from_chars cannot overflow.
        if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) return std::nullopt;
        unsigned n = 0;
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to its end pointer
        std::from_chars(text.data(), text.data() + digits, n);
        if (n > 255) return std::nullopt;
        value = (value << 8) | n;
        text.remove_prefix(digits);
    }
    if (!text.empty()) return std::nullopt;
    return ipv4(value);
}

std::string ipv4::text() const {
    if (!valid_) return {};
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((value_ >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

std::optional<ipv4Prefix> ipv4Prefix::parse(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto address = ipv4::parse(text.substr(0, slash));
    auto bitsText = text.substr(slash + 1);
    if (!address || bitsText.empty() || bitsText.size() > 2 || (bitsText.size() > 1 && bitsText[0] == '0'))
        return std::nullopt;
    int bits = 0;
    auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    if (ec != std::errc{} || end != bitsText.data() + bitsText.size() || bits > 32) return std::nullopt;
    return ipv4Prefix(*address, bits);
}

std::string ipv4Prefix::text() const {
    if (!valid()) return {};
    return address_.text() + "/" + std::to_string(bits_);
}

}  // namespace lf

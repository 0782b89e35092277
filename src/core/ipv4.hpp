#pragma once
// IPv4 addresses and prefixes as plain values. The finder forms and probes
// IPv4 only; `ipv4{}` is the invalid address that stands for "no address".

#include <bit>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lf {

class ipv4 {
public:
    constexpr ipv4() = default;  // invalid
    constexpr explicit ipv4(std::uint32_t value) : value_(value), valid_(true) {}
    constexpr ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
        : ipv4((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d) {}

    // Strict dotted-decimal: four decimal parts 0..255, no leading zeros, no signs or spaces.
    static std::optional<ipv4> parse(std::string_view text);

    // The IPv4 address held by an IPv4-mapped IPv6 address (::ffff:a.b.c.d),
    // given as its 16 bytes in network order; nothing for any other IPv6 address.
    static constexpr std::optional<ipv4> fromMapped(std::span<const std::uint8_t, 16> bytes) {
        for (std::size_t i = 0; i < 10; ++i)
            if (bytes[i] != 0) return std::nullopt;
        if (bytes[10] != 0xFF || bytes[11] != 0xFF) return std::nullopt;
        return ipv4(bytes[12], bytes[13], bytes[14], bytes[15]);
    }

    constexpr bool valid() const { return valid_; }
    constexpr std::uint32_t value() const { return value_; }

    // The next address (value plus one). Callers stay inside private ranges, so it never wraps.
    // Like every operation here, it keeps the invalid address invalid.
    constexpr ipv4 next() const { return valid_ ? ipv4(value_ + 1) : ipv4{}; }
    // The address with all but its leading `bits` bits cleared (0..32).
    constexpr ipv4 masked(int bits) const {
        if (!valid_) return {};
        return ipv4(bits <= 0 ? 0u : bits >= 32 ? value_ : value_ & ~(0xFFFFFFFFu >> bits));
    }

    // This address read as a netmask: its prefix length 0..32, or -1 when the
    // mask is invalid or its one bits are not one leading run.
    constexpr int maskBits() const {
        if (!valid_) return -1;
        const std::uint32_t hostBits = ~value_;
        if ((hostBits & (hostBits + 1)) != 0) return -1;
        return std::popcount(value_);
    }

    std::string text() const;  // four decimal numbers without leading zeros; "" when invalid

    constexpr auto operator<=>(const ipv4&) const = default;
    constexpr bool operator==(const ipv4&) const = default;

private:
    std::uint32_t value_ = 0;
    bool valid_ = false;
};

class ipv4Prefix {
public:
    constexpr ipv4Prefix() = default;  // invalid
    constexpr ipv4Prefix(ipv4 address, int bits) : address_(address), bits_(bits) {}

    // "a.b.c.d/n" with n in 0..32.
    static std::optional<ipv4Prefix> parse(std::string_view text);

    constexpr bool valid() const { return address_.valid() && bits_ >= 0 && bits_ <= 32; }
    constexpr ipv4 address() const { return address_; }
    constexpr int bits() const { return bits_; }

    constexpr ipv4Prefix masked() const { return ipv4Prefix(address_.masked(bits_), bits_); }
    constexpr bool contains(ipv4 a) const { return valid() && a.valid() && a.masked(bits_) == address_.masked(bits_); }

    std::string text() const;

    constexpr bool operator==(const ipv4Prefix&) const = default;

private:
    ipv4 address_;
    int bits_ = -1;
};

}  // namespace lf

template <>
struct std::hash<lf::ipv4> {
    std::size_t operator()(const lf::ipv4& a) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{a.valid()} << 32) | a.value());
    }
};

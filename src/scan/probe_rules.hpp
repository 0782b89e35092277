#pragma once
// What a probe accepts from a device's answers: plain values, no I/O.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ipv4.hpp"
#include "scan/pylo.hpp"

namespace lf {

inline constexpr std::uint16_t devicePort = 18080;
inline constexpr std::uint16_t deviceSecurePort = 18443;
inline constexpr std::string_view findTarget = "/api/find?local=1";
inline constexpr std::string_view bootstrapTarget = "/api/bootstrap";

inline constexpr std::string_view policyUnavailableSentence =
    "Management access policy is unavailable; review it from the host console";

// The type before any ";", white space trimmed, is application/json in any
// case. Parameters are not examined; a missing or empty value fails.
bool isJSONMediaType(std::optional<std::string_view> contentType);

// An unknown length passes; the read limit alone holds it.
constexpr bool declaredWithin(std::optional<std::uint64_t> declared, std::uint64_t max) {
    return !declared || *declared <= max;
}

// The record for a device that answers but whose access policy is unavailable.
pylo possibleDevice(ipv4 address);

// The body is an error answer carrying exactly the policy sentence.
bool isPolicyUnavailable(std::string_view body);

// The body is a set-up answer of this product that says it is not configured.
bool saysNotConfigured(std::string_view body);

}  // namespace lf

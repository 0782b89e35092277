#pragma once
// Judges a device's find response and reduces it to the one record that
// describes the probed address; also decodes the probe's other device bodies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipv4.hpp"
#include "scan/pylo.hpp"

namespace lf {

struct discovery {
    std::string Method;
    std::string Status;
};

// The device's answer to the find request.
struct findResponse {
    std::int64_t Schema = 0;
    std::string Product;
    std::vector<pylo> Devices;
    discovery Discovery;
};

// The device's answer to the bootstrap request.
struct bootstrapResponse {
    std::string Product;
    std::optional<bool> Configured;  // absent when missing or null
};

// A device's refusal.
struct errorResponse {
    std::string Error;
};

// Strict decoders of device bodies: none when any decoding rule is broken.
std::optional<findResponse> decodeFindResponse(std::string_view body);
std::optional<bootstrapResponse> decodeBootstrapResponse(std::string_view body);
std::optional<errorResponse> decodeErrorResponse(std::string_view body);

// "^[0-9a-f]{32}$"
bool matchesIdPattern(std::string_view id);

// None for every failure; no side effects.
std::optional<pylo> extractPylo(std::string_view body, ipv4 probed);

}  // namespace lf

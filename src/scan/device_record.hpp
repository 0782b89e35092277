#pragma once
// Judges a device's find response and reduces it to the one record that
// describes the probed address; also decodes the probe's other device bodies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipv4.hpp"
#include "platform/strict_json.hpp"
#include "scan/pylo.hpp"

namespace lf {

// The device record's JSON form, key by key in field order: the decoder reads
// devices' answers with it and the scan stream's encoder writes the record with
// it, so a field is added here alone.
inline constexpr json::field pyloFields[] = {
    json::fieldOf<&pylo::ID>("id"),
    json::fieldOf<&pylo::Name>("name"),
    json::fieldOf<&pylo::Hostname>("hostname"),
    json::fieldOf<&pylo::Addresses>("addresses"),
    json::fieldOf<&pylo::HTTPPort>("http_port"),
    json::fieldOf<&pylo::HTTPSPort>("https_port"),
    json::fieldOf<&pylo::PreferredScheme>("preferred_scheme"),
    json::omittedWhenEmpty(json::fieldOf<&pylo::Status>("status")),
};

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
bool matchesIDPattern(std::string_view id);

// None for every failure; no side effects.
std::optional<pylo> extractPylo(std::string_view body, ipv4 probed);

// What one find answer tells: the record of extractPylo, and the other
// addresses that its well-formed entries list, as hints for the scan.
struct findReading {
    std::optional<pylo> device;
    std::vector<ipv4> hints;  // canonical, distinct, never the probed address, at most the cap
};

// The same judgement as extractPylo; hints come from every answer that has the
// right schema, product and discovery, whether or not an entry claims `probed`.
// A device lists the neighbours its own discovery found; a hostile one could
// list thousands, so at most `hintCap` are taken.
findReading readFindResponse(std::string_view body, ipv4 probed, std::size_t hintCap);

}  // namespace lf

#include "scan/device_record.hpp"

#include <algorithm>

#include "platform/strict_json.hpp"

namespace lf {

namespace {

constexpr json::field pyloFields[] = {
    json::fieldOf<&pylo::ID>("id"),
    json::fieldOf<&pylo::Name>("name"),
    json::fieldOf<&pylo::Hostname>("hostname"),
    json::fieldOf<&pylo::Addresses>("addresses"),
    json::fieldOf<&pylo::HTTPPort>("http_port"),
    json::fieldOf<&pylo::HTTPSPort>("https_port"),
    json::fieldOf<&pylo::PreferredScheme>("preferred_scheme"),
    json::fieldOf<&pylo::Status>("status"),
};
constexpr json::shape pyloShape{pyloFields};

constexpr json::field discoveryFields[] = {
    json::fieldOf<&discovery::Method>("method"),
    json::fieldOf<&discovery::Status>("status"),
};
constexpr json::shape discoveryShape{discoveryFields};

constexpr json::field findFields[] = {
    json::fieldOf<&findResponse::Schema>("schema"),
    json::fieldOf<&findResponse::Product>("product"),
    json::fieldOf<&findResponse::Devices>("devices", &pyloShape),
    json::fieldOf<&findResponse::Discovery>("discovery", &discoveryShape),
};
constexpr json::shape findShape{findFields};

constexpr json::field bootstrapFields[] = {
    json::fieldOf<&bootstrapResponse::Product>("product"),
    json::fieldOf<&bootstrapResponse::Configured>("configured"),
};
constexpr json::shape bootstrapShape{bootstrapFields};

constexpr json::field errorFields[] = {
    json::fieldOf<&errorResponse::Error>("error"),
};
constexpr json::shape errorShape{errorFields};

constexpr bool isPort(std::int64_t port) { return port >= 1 && port <= 65535; }

constexpr std::size_t maxNameBytes = 320;
constexpr std::size_t maxHostnameBytes = 253;

bool passes(const pylo& entry, std::string_view address) {
    return matchesIdPattern(entry.ID) && isPort(entry.HTTPPort) && isPort(entry.HTTPSPort) &&
           entry.Name.size() <= maxNameBytes && entry.Hostname.size() <= maxHostnameBytes &&
           (entry.PreferredScheme == "http" || entry.PreferredScheme == "https") &&
           std::ranges::find(entry.Addresses, address) != entry.Addresses.end();
}

}  // namespace

std::optional<findResponse> decodeFindResponse(std::string_view body) {
    return json::decode<findResponse>(body, findShape);
}

std::optional<bootstrapResponse> decodeBootstrapResponse(std::string_view body) {
    return json::decode<bootstrapResponse>(body, bootstrapShape);
}

std::optional<errorResponse> decodeErrorResponse(std::string_view body) {
    return json::decode<errorResponse>(body, errorShape);
}

// The pattern is fixed and tiny, so it is checked by hand rather than by a
// regular-expression engine, whose "$" would also accept a trailing line break.
bool matchesIdPattern(std::string_view id) {
    return id.size() == 32 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<pylo> extractPylo(std::string_view body, ipv4 probed) {
    std::optional<findResponse> response = decodeFindResponse(body);
    if (!response || response->Schema != 1 || response->Product != "tarvik-pylo-finder") return std::nullopt;
    const discovery& d = response->Discovery;
    if (d.Method != "mdns" || (d.Status != "complete" && d.Status != "partial" && d.Status != "unavailable")) {
        return std::nullopt;
    }
    const std::string address = probed.text();
    for (pylo& entry : response->Devices) {
        if (!passes(entry, address)) continue;
        entry.Addresses.assign(1, address);
        return std::move(entry);
    }
    return std::nullopt;
}

}  // namespace lf

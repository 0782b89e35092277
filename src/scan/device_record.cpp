#include "scan/device_record.hpp"

#include <algorithm>

namespace lf {

namespace {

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

// What an entry must pass to be believed at all, whichever address it claims.
bool wellFormed(const pylo& entry) {
    return matchesIDPattern(entry.ID) && isPort(entry.HTTPPort) && isPort(entry.HTTPSPort) &&
           entry.Name.size() <= maxNameBytes && entry.Hostname.size() <= maxHostnameBytes &&
           (entry.PreferredScheme == "http" || entry.PreferredScheme == "https");
}

bool claims(const pylo& entry, std::string_view address) {
    return std::ranges::find(entry.Addresses, address) != entry.Addresses.end();
}

// Takes the entry's addresses other than the probed one, until the cap; a
// repeat is dropped so it costs no place. The parser reads the exact
// dotted-decimal form alone (no leading zeros, spaces or short forms), so
// every hint is an address's one spelling.
void gatherHints(const pylo& entry, ipv4 probed, std::size_t cap, std::vector<ipv4>& hints) {
    for (const std::string& text : entry.Addresses) {
        if (hints.size() >= cap) return;
        const std::optional<ipv4> address = ipv4::parse(text);
        if (!address || *address == probed) continue;
        if (std::ranges::find(hints, *address) == hints.end()) hints.push_back(*address);
    }
}

// The judgement shared by extractPylo and readFindResponse; hints are
// gathered only when asked for, so the plain judgement costs what it did.
std::optional<pylo> judge(std::string_view body, ipv4 probed, std::size_t hintCap, std::vector<ipv4>* hints) {
    std::optional<findResponse> response = decodeFindResponse(body);
    if (!response || response->Schema != 1 || response->Product != "tarvik-pylo-finder") return std::nullopt;
    const discovery& d = response->Discovery;
    if (d.Method != "mdns" || (d.Status != "complete" && d.Status != "partial" && d.Status != "unavailable")) {
        return std::nullopt;
    }
    const std::string address = probed.text();
    std::optional<pylo> found;
    for (pylo& entry : response->Devices) {
        const bool full = hints == nullptr || hints->size() >= hintCap;
        if (found && full) break;
        if (!wellFormed(entry)) continue;
        if (!full) gatherHints(entry, probed, hintCap, *hints);
        if (!found && claims(entry, address)) {
            entry.Addresses.assign(1, address);
            found = std::move(entry);
        }
    }
    return found;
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
bool matchesIDPattern(std::string_view id) {
    return id.size() == 32 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<pylo> extractPylo(std::string_view body, ipv4 probed) { return judge(body, probed, 0, nullptr); }

findReading readFindResponse(std::string_view body, ipv4 probed, std::size_t hintCap) {
    findReading out;
    out.device = judge(body, probed, hintCap, &out.hints);
    return out;
}

}  // namespace lf

#include "scan/probe_rules.hpp"

#include "core/sentences.hpp"
#include "scan/device_record.hpp"

namespace lf {

namespace {

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

// Hand-written: only the type before ";" matters, and Beast parses parameters alone.
bool isJSONMediaType(std::optional<std::string_view> contentType) {
    if (!contentType) return false;
    // "Application/JSON ; charset=utf-8" is cut to "Application/JSON ", then trimmed and compared
    // without regard to case. With no ";" the whole value is kept.
    std::string_view type = contentType->substr(0, contentType->find(';'));
    while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
    while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
    constexpr std::string_view json = "application/json";
    if (type.size() != json.size()) return false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (lower(type[i]) != json[i]) return false;
    }
    return true;
}

pylo possibleDevice(ipv4 address) {
    const std::string text = address.text();
    return pylo{
        .ID = text,
        .Name = std::string(possiblePyloName()),
        .Hostname = "",
        .Addresses = {text},
        .HTTPPort = devicePort,
        .HTTPSPort = deviceSecurePort,
        .PreferredScheme = "http",
        .Status = std::string(statusWord(deviceStatus::needsConsoleRepair)),
    };
}

bool isPolicyUnavailable(std::string_view body) {
    auto decoded = decodeErrorResponse(body);
    return decoded && decoded->Error == policyUnavailableSentence;
}

bool saysNotConfigured(std::string_view body) {
    auto decoded = decodeBootstrapResponse(body);
    // A missing or null `Configured` is not taken as false; only an explicit false counts.
    return decoded && decoded->Product == "tarvik-pylo" && decoded->Configured && !*decoded->Configured;
}

}  // namespace lf

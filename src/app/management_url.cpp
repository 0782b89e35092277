/*
 * Builds a device's page address from its IPv4 text, ports and preferred scheme, giving none
 * unless the address is private and the chosen port is valid.
 */
#include "app/management_url.hpp"

#include "core/ipv4.hpp"
#include "scan/network_selection.hpp"

namespace lf {

namespace {

bool validPort(std::int64_t port) { return port >= 1 && port <= 65535; }

// Port 8443 against a default of 443 is written out as ":8443", while 443 itself is left out.
std::string url(std::string_view scheme, std::string_view address, std::int64_t port, std::int64_t defaultPort) {
    std::string out(scheme);
    out += "://";
    out += address;
    if (port != defaultPort) {
        out += ':';
        out += std::to_string(port);
    }
    out += '/';
    return out;
}

}  // namespace

bool isPrivateIPv4Text(std::string_view address) {
    const auto parsed = ipv4::parse(address);
    // A /32 prefix covers just the one address, which lets the check for networks serve here.
    return parsed && privatePrefix(ipv4Prefix(*parsed, 32));
}

std::optional<std::string> managementURL(std::string_view address, std::int64_t httpPort, std::int64_t httpsPort,
                                         std::string_view preferredScheme) {
    if (!isPrivateIPv4Text(address)) return std::nullopt;
    if (preferredScheme == "https" && validPort(httpsPort)) return url("https", address, httpsPort, 443);
    if (preferredScheme == "http" && validPort(httpPort)) return url("http", address, httpPort, 80);
    return std::nullopt;
}

}  // namespace lf

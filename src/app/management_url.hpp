#pragma once
// The address of a device's management page, by the rules the page's Open
// link follows, so the terminal and the page always point at the same place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lf {

// Dotted-decimal text without leading zeros inside 10.0.0.0/8,
// 172.16.0.0/12 or 192.168.0.0/16.
bool isPrivateIPv4Text(std::string_view address);

// "https://" or "http://", the address, ":port" unless it is the scheme's
// default, then "/". None for an address that is not private, a scheme that
// is not exactly "https" or "http", or a port of that scheme outside 1..65535.
// The other scheme is never used in its place.
std::optional<std::string> managementURL(std::string_view address, std::int64_t httpPort, std::int64_t httpsPort,
                                         std::string_view preferredScheme);

}  // namespace lf

#pragma once
// The computer's network adapters as plain values.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/ipv4.hpp"

namespace lf {

struct adapterAddress {
    ipv4 address;
    int bits = -1;  // prefix length; -1 when the mask is not a contiguous prefix
};

struct adapter {
    std::string name;  // the form the `interface` option is matched against
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false;
    // IPv4 entries only, in the platform's order; false when they couldn't be read.
    bool addressesRead = true;
    std::vector<adapterAddress> addresses;
};

// In the platform's order. The error text is the platform's own; callers replace it.
result<std::vector<adapter>> listAdapters();

// The local IPv4 address routing picks for 192.0.2.1:9, by connecting a UDP
// socket without sending; the invalid address when routing can't tell.
ipv4 routeLocalAddress();

}  // namespace lf

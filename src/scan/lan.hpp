#pragma once
// One usable local network: the adapter's name, this computer's own address
// on it, and the masked prefix. A plain value.

#include <string>

#include "core/ipv4.hpp"

namespace lf {

struct lan {
    std::string name;
    ipv4 address;
    ipv4Prefix prefix;

    bool operator==(const lan&) const = default;
};

}  // namespace lf

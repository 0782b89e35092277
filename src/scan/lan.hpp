#pragma once
// One usable local network: the adapter's name, this computer's own address
// on it, and the masked prefix. A plain value.

#include <string>

#include "core/ipv4.hpp"

namespace lf {

struct lan {
    std::string name;
    ipv4 address;
    prefix net;  // `prefix` in prose; named `net` so it does not shadow the type

    bool operator==(const lan&) const = default;
};

}  // namespace lf

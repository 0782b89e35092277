#pragma once
// One usable local network: the adapter's name, this computer's own address
// on it, and the masked prefix; and what a scan covers of one. Plain values.

#include <string>

#include "core/ipv4.hpp"

namespace lf {

struct lan {
    std::string name;
    ipv4 address;
    ipv4Prefix prefix;

    bool operator==(const lan&) const = default;
};

// One network as a scan covers it: the adapter's name and the range probed
// (the near range, or the wide one), which the terminal's totals name.
struct scannedNetwork {
    std::string adapter;
    ipv4Prefix range;

    bool operator==(const scannedNetwork&) const = default;
};

}  // namespace lf

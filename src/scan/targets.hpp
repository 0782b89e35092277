#pragma once
// Which addresses of one network to probe, in what order.

#include <cstddef>
#include <vector>

#include "core/ipv4.hpp"
#include "scan/lan.hpp"

namespace lf {

struct targetList {
    std::vector<ipv4> addresses;
    std::size_t primary = 0;  // leading entries that belong to the near range
};

targetList targetsOn(const lan& network);
// The wide scan's list: the near range first, then the rest of the network up to a /16.
targetList expandedTargets(const lan& network);

// The ranges those lists cover, masked: the network itself up to a /24 (or a
// /16 for the wide scan), else the /24 (or /16) that holds the own address.
ipv4Prefix nearRange(const lan& network);
ipv4Prefix wideRange(const lan& network);

}  // namespace lf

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

}  // namespace lf

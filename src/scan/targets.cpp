#include "scan/targets.hpp"

#include <algorithm>
#include <cstdint>

namespace lf {
namespace {

// The addresses of a range to probe: all of a /31 or /32, else all but the
// network and broadcast addresses. [first, last) as 64-bit values so the end never wraps.
struct hostRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

hostRange hostsOf(const ipv4Prefix& range) {
    const std::uint64_t network = range.address().masked(range.bits()).value();
    const std::uint64_t size = std::uint64_t{1} << (32 - range.bits());
    if (range.bits() >= 31) return {network, network + size};
    return {network + 1, network + size - 1};
}

void append(std::vector<ipv4>& out, std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t a = first; a < last; ++a) out.emplace_back(static_cast<std::uint32_t>(a));
}

// A record without an own address or prefix is no network to probe.
bool usable(const lan& network) { return network.address.valid() && network.prefix.valid(); }

}  // namespace

ipv4Prefix nearRange(const lan& network) {
    if (network.prefix.bits() >= 24) return network.prefix.masked();
    return ipv4Prefix(network.address.masked(24), 24);
}

ipv4Prefix wideRange(const lan& network) {
    if (network.prefix.bits() >= 24) return nearRange(network);
    if (network.prefix.bits() >= 16) return network.prefix.masked();
    return ipv4Prefix(network.address.masked(16), 16);
}

targetList targetsOn(const lan& network) {
    if (!usable(network)) return {};
    const hostRange hosts = hostsOf(nearRange(network));
    targetList out;
    out.addresses.reserve(hosts.last - hosts.first);
    append(out.addresses, hosts.first, hosts.last);
    out.primary = out.addresses.size();
    return out;
}

targetList expandedTargets(const lan& network) {
    if (!usable(network) || network.prefix.bits() >= 24) return targetsOn(network);
    const hostRange near = hostsOf(nearRange(network));
    const hostRange all = hostsOf(wideRange(network));

    // The near hosts are one run of addresses, so the wide hosts without them are
    // the runs either side of it: no per-address set lookup needed. The clamps keep
    // a record whose own address lies outside its network from reaching past the range.
    targetList out;
    out.addresses.reserve(all.last - all.first);
    append(out.addresses, near.first, near.last);
    out.primary = out.addresses.size();
    append(out.addresses, all.first, std::min(near.first, all.last));
    append(out.addresses, std::max(near.last, all.first), all.last);
    return out;
}

}  // namespace lf

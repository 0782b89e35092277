#include "scan/network_selection.hpp"

#include <algorithm>

namespace lf {
namespace {

bool usable(const adapter& a) { return a.up && !a.loopback && !a.pointToPoint; }

}  // namespace

const std::vector<ipv4Prefix>& privatePrefixes() {
    static const std::vector<ipv4Prefix> ranges = [] {
        std::vector<ipv4Prefix> out;
        for (const char* text : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"})
            out.push_back(*ipv4Prefix::parse(text));
        return out;
    }();
    return ranges;
}

bool privatePrefix(const ipv4Prefix& p) {
    if (!p.valid()) return false;
    const ipv4 network = p.address().masked(p.bits());
    return std::ranges::any_of(privatePrefixes(), [&](const ipv4Prefix& range) {
        return p.bits() >= range.bits() && range.contains(network);
    });
}

result<std::vector<lan>> selectLANs(const result<std::vector<adapter>>& adapters, std::string_view wanted) {
    if (!adapters) return error{errorKind::adaptersUnreadable};
    std::vector<lan> kept;
    for (const adapter& a : *adapters) {
        if (!usable(a) || (!wanted.empty() && a.name != wanted) || !a.addressesRead) continue;
        for (const adapterAddress& entry : a.addresses) {
            const ipv4Prefix p(entry.address, entry.bits);
            if (!p.valid() || p.bits() >= 32 || !privatePrefix(p)) continue;
            lan candidate{a.name, p.address(), p.masked()};
            // A handful of records at most, so a linear search keeps first occurrences in order.
            if (std::ranges::find(kept, candidate) == kept.end()) kept.push_back(std::move(candidate));
        }
    }
    if (kept.empty()) {
        const bool unknownName =
            !wanted.empty() && std::ranges::none_of(*adapters, [&](const adapter& a) { return a.name == wanted; });
        return error{unknownName ? errorKind::noAdapterNamed : errorKind::noNetwork};
    }
    return kept;
}

result<lan> selectLAN(const result<std::vector<lan>>& lans, ipv4 defaultRoute) {
    if (!lans) return lans.err();
    if (lans->empty()) return error{errorKind::noNetwork};
    if (lans->size() == 1) return lans->front();
    if (defaultRoute.valid()) {
        auto it = std::ranges::find(*lans, defaultRoute, &lan::address);
        if (it != lans->end()) return *it;
    }
    return error{errorKind::severalNetworks};
}

ipv4 defaultRouteAddress() { return routeLocalAddress(); }

result<std::vector<lan>> selectLANs(std::string_view wanted) { return selectLANs(listAdapters(), wanted); }

result<lan> selectLAN(std::string_view wanted) {
    auto lans = selectLANs(wanted);
    if (!lans) return lans.err();
    return selectLAN(lans, defaultRouteAddress());
}

}  // namespace lf

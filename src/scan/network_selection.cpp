// Placeholder until network selection lands.
#include "scan/network_selection.hpp"

namespace lf {

const std::vector<prefix>& privatePrefixes() {
    static const std::vector<prefix> ranges;
    return ranges;
}
bool privatePrefix(const prefix&) { return false; }
result<std::vector<lan>> selectLANs(const result<std::vector<adapter>>&, std::string_view) {
    return error{"Connect this computer to the same local IPv4 network as your Pylo, then try again."};
}
result<lan> selectLAN(const result<std::vector<lan>>& lans, ipv4) {
    if (!lans) return lans.err();
    return error{"Connect this computer to the same local IPv4 network as your Pylo, then try again."};
}
ipv4 defaultRouteAddress() { return {}; }
result<std::vector<lan>> selectLANs(std::string_view wanted) { return selectLANs(listAdapters(), wanted); }
result<lan> selectLAN(std::string_view wanted) { return selectLAN(selectLANs(wanted), defaultRouteAddress()); }

}  // namespace lf

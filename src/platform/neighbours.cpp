#include "platform/neighbours.hpp"

#include <charconv>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#else
#include <fstream>
#endif

namespace lf {

std::vector<ipv4> parseArpTable(std::istream& table) {
    // The kernel marks an entry complete (0x2) in every state that has a
    // link-layer address: reachable, stale, delayed, being probed; permanent
    // ones also carry 0x4. Incomplete and failed entries have neither. A
    // proxy entry (0x8) is an address this computer answers for, no neighbour.
    constexpr unsigned complete = 0x2;
    constexpr unsigned permanent = 0x4;
    constexpr unsigned proxy = 0x8;

    std::vector<ipv4> out;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, hardwareType, flags;
        if (!(fields >> address >> hardwareType >> flags)) continue;
        const auto parsed = ipv4::parse(address);
        if (!parsed || flags.size() < 3 || flags.compare(0, 2, "0x") != 0) continue;
        unsigned value = 0;
        const char* end = flags.data() + flags.size();
        auto [rest, failed] = std::from_chars(flags.data() + 2, end, value, 16);
        if (failed != std::errc{} || rest != end) continue;
        if ((value & (complete | permanent)) != 0 && (value & proxy) == 0) out.push_back(*parsed);
    }
    return out;
}

#ifdef _WIN32

std::vector<ipv4> neighbourAddresses() {
    MIB_IPNET_TABLE2* table = nullptr;
    if (::GetIpNetTable2(AF_INET, &table) != NO_ERROR || table == nullptr) return {};
    struct freeOnExit {
        MIB_IPNET_TABLE2* table;
        ~freeOnExit() { ::FreeMibTable(table); }
    } release{table};

    std::vector<ipv4> out;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPNET_ROW2& row = table->Table[i];
        if (row.Address.si_family != AF_INET) continue;
        switch (row.State) {
        case NlnsReachable:
        case NlnsStale:
        case NlnsDelay:
        case NlnsProbe:
        case NlnsPermanent:
            out.emplace_back(ntohl(row.Address.Ipv4.sin_addr.s_addr));
            break;
        default:  // unreachable, incomplete
            break;
        }
    }
    return out;
}

#else

std::vector<ipv4> neighbourAddresses() {
    // The table of the network namespace this process runs in.
    std::ifstream table("/proc/net/arp");
    if (!table) return {};
    return parseArpTable(table);
}

#endif

}  // namespace lf

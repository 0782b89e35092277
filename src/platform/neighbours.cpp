#include "platform/neighbours.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lf {

namespace {

// The next white-space separated field of `line`, which loses it.
std::string_view field(std::string_view& line) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view out = line.substr(0, end);
    line.remove_prefix(end);
    return out;
}

}  // namespace

std::vector<ipv4> parseArpTable(std::string_view table) {
    // The kernel marks an entry complete (0x2) in every state that has a
    // link-layer address: reachable, stale, delayed, being probed; permanent
    // ones also carry 0x4. Incomplete and failed entries have neither. A
    // proxy entry (0x8) is an address this computer answers for, no neighbour.
    constexpr unsigned complete = 0x2;
    constexpr unsigned permanent = 0x4;
    constexpr unsigned proxy = 0x8;

    std::vector<ipv4> out;
    bool heading = true;
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        std::string_view line = table.substr(0, end);
        table.remove_prefix(std::min(end + 1, table.size()));
        if (std::exchange(heading, false)) continue;
        const auto address = ipv4::parse(field(line));
        (void)field(line);  // hardware type
        const std::string_view flags = field(line);
        if (!address || flags.size() < 3 || flags.substr(0, 2) != "0x") continue;
        unsigned value = 0;
        const char* last = flags.data() + flags.size();
        auto [rest, failed] = std::from_chars(flags.data() + 2, last, value, 16);
        if (failed != std::errc{} || rest != last) continue;
        if ((value & (complete | permanent)) != 0 && (value & proxy) == 0) out.push_back(*address);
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
            case NlnsPermanent: out.emplace_back(ntohl(row.Address.Ipv4.sin_addr.s_addr)); break;
            default:  // unreachable, incomplete
                break;
        }
    }
    return out;
}

#else

std::vector<ipv4> readArpTable(const std::string& path) {
    // Read with plain system calls: the table is small, and iostreams would
    // cost the scan half a megabyte of memory for one read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct closeOnExit {
        int fd;
        ~closeOnExit() { ::close(fd); }
    } release{fd};

    constexpr std::size_t maxBytes = std::size_t{4} << 20;
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() >= maxBytes) {
            text.resize(maxBytes);
            text.resize(text.rfind('\n') + 1);  // none: nothing
            break;
        }
    }
    return parseArpTable(text);
}

std::vector<ipv4> neighbourAddresses() { return readArpTable("/proc/net/arp"); }

#endif

}  // namespace lf

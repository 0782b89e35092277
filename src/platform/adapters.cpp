#include "platform/adapters.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lf {
namespace {

ipv4 fromInet(const sockaddr_in& in) { return ipv4(ntohl(in.sin_addr.s_addr)); }

// A socket address as a plain IPv4 address: an IPv4-mapped IPv6 form is
// unwrapped, anything else is no address.
ipv4 plainAddress(const sockaddr_storage& storage) {
    if (storage.ss_family == AF_INET) return fromInet(reinterpret_cast<const sockaddr_in&>(storage));
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::uint8_t bytes[16];
        std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
        if (auto mapped = ipv4::fromMapped(bytes)) return *mapped;
    }
    return {};
}

#ifdef _WIN32

using socketHandle = SOCKET;
constexpr socketHandle noSocket = INVALID_SOCKET;
void closeSocket(socketHandle s) { ::closesocket(s); }

// Winsock is reference counted: each user starts and ends it once.
class winsockSession {
public:
    winsockSession() {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~winsockSession() {
        if (started_) ::WSACleanup();
    }
    winsockSession(const winsockSession&) = delete;
    winsockSession& operator=(const winsockSession&) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};

std::string utf8(const wchar_t* wide) {
    if (wide == nullptr || *wide == L'\0') return {};
    const int length = static_cast<int>(std::wcslen(wide));
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

adapter fromWindows(const IP_ADAPTER_ADDRESSES& a) {
    adapter out;
    // The friendly name ("Ethernet", "Wi-Fi") is the form people see and type.
    out.name = utf8(a.FriendlyName);
    out.up = a.OperStatus == IfOperStatusUp;
    out.loopback = a.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    // Windows has no point-to-point flag: PPP links and every kind of tunnel count as one.
    out.pointToPoint = a.IfType == IF_TYPE_PPP || a.IfType == IF_TYPE_TUNNEL || a.TunnelType != TUNNEL_TYPE_NONE;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a.FirstUnicastAddress; u != nullptr; u = u->Next) {
        const SOCKADDR* sa = u->Address.lpSockaddr;
        if (sa == nullptr || sa->sa_family != AF_INET) continue;
        const int bits = u->OnLinkPrefixLength <= 32 ? static_cast<int>(u->OnLinkPrefixLength) : -1;
        out.addresses.push_back({fromInet(*reinterpret_cast<const sockaddr_in*>(sa)), bits});
    }
    return out;
}

#else

using socketHandle = int;
constexpr socketHandle noSocket = -1;
void closeSocket(socketHandle s) { ::close(s); }

struct ifaddrsFree {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

#endif

// Closes the socket on every way out.
class socketGuard {
public:
    explicit socketGuard(socketHandle s) : s_(s) {}
    ~socketGuard() {
        if (s_ != noSocket) closeSocket(s_);
    }
    socketGuard(const socketGuard&) = delete;
    socketGuard& operator=(const socketGuard&) = delete;
    socketHandle get() const { return s_; }

private:
    socketHandle s_;
};

}  // namespace

#ifdef _WIN32

result<std::vector<adapter>> listAdapters() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::unique_ptr<std::byte[]> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the sizing call and the read; a few rounds settle it.
    for (int round = 0; round < 4 && status == ERROR_BUFFER_OVERFLOW; ++round) {
        buffer = std::make_unique<std::byte[]>(size);
        status = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                        &size);
    }
    if (status == ERROR_NO_DATA) return std::vector<adapter>{};
    if (status != NO_ERROR)
        return error{errorKind::adapterListFailed, "GetAdaptersAddresses failed with code " + std::to_string(status)};

    std::vector<adapter> out;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); a != nullptr; a = a->Next)
        out.push_back(fromWindows(*a));
    return out;
}

#else

result<std::vector<adapter>> listAdapters() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return error{errorKind::adapterListFailed, std::string("getifaddrs: ") + std::strerror(errno)};
    const std::unique_ptr<ifaddrs, ifaddrsFree> list(raw);

    // getifaddrs gives one entry per interface and address; gather them per
    // name, in the order each name first appears.
    std::vector<adapter> out;
    std::unordered_map<std::string, std::size_t> index;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        auto [it, added] = index.try_emplace(entry->ifa_name, out.size());
        if (added) {
            adapter a;
            a.name = entry->ifa_name;
            a.up = (entry->ifa_flags & IFF_UP) != 0;
            a.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            a.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
            out.push_back(std::move(a));
        }
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const ipv4 address = fromInet(*reinterpret_cast<const sockaddr_in*>(entry->ifa_addr));
        const int bits = entry->ifa_netmask == nullptr
                             ? -1
                             : fromInet(*reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)).maskBits();
        out[it->second].addresses.push_back({address, bits});
    }
    return out;
}

#endif

ipv4 routeLocalAddress() {
#ifdef _WIN32
    const winsockSession winsock;
    if (!winsock.started()) return {};
#endif
#ifdef SOCK_CLOEXEC
    constexpr int type = SOCK_DGRAM | SOCK_CLOEXEC;  // never inherited by a launched browser
#else
    constexpr int type = SOCK_DGRAM;
#endif
    const socketGuard udp(::socket(AF_INET, type, IPPROTO_UDP));
    if (udp.get() == noSocket) return {};

    // Connecting a UDP socket sends nothing: it only makes routing pick a local address.
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);                                  // discard
    outside.sin_addr.s_addr = htonl(ipv4(192, 0, 2, 1).value());  // TEST-NET-1
    if (::connect(udp.get(), reinterpret_cast<const sockaddr*>(&outside), sizeof outside) != 0) return {};

    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
    const ipv4 address = plainAddress(local);
    // 0.0.0.0 means routing chose no source address.
    return address == ipv4(0u) ? ipv4{} : address;
}

}  // namespace lf

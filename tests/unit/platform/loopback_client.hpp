#pragma once
// A blocking test client on 127.0.0.1 with bounded waits: plain sockets
// (POSIX, or Winsock under Windows), so tests see exactly the bytes on the wire.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::test {

#ifdef _WIN32
using socketHandle = SOCKET;
inline constexpr socketHandle noSocket = INVALID_SOCKET;
inline constexpr int noSignalFlag = 0;
using ioLength = int;  // send and recv take an int length here
inline int closeSocket(socketHandle s) { return ::closesocket(s); }
inline int pollSocket(pollfd* p, int ms) { return ::WSAPoll(p, 1, ms); }
#else
using socketHandle = int;
inline constexpr socketHandle noSocket = -1;
inline constexpr int noSignalFlag = MSG_NOSIGNAL;
using ioLength = std::size_t;
inline int closeSocket(socketHandle s) { return ::close(s); }
inline int pollSocket(pollfd* p, int ms) { return ::poll(p, 1, ms); }
#endif

class loopbackClient {
public:
    explicit loopbackClient(std::uint16_t port) {
#ifdef _WIN32
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;  // counted; paired in the destructor
#endif
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ == noSocket) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~loopbackClient() {
        close();
#ifdef _WIN32
        if (started_) ::WSACleanup();
#endif
    }
    loopbackClient(const loopbackClient&) = delete;
    loopbackClient& operator=(const loopbackClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        if (fd_ == noSocket) return false;
        while (!bytes.empty()) {
            auto n = ::send(fd_, bytes.data(), static_cast<ioLength>(bytes.size()), noSignalFlag);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads what arrives within `wait`; stops early at end of stream or once
    // `until` has been seen. `eof()` tells whether the server closed.
    std::string read(std::chrono::milliseconds wait, std::string_view until = {}) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        std::string got;
        while (!eof_) {
            if (!until.empty() && got.find(until) != std::string::npos) break;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (pollSocket(&p, static_cast<int>(left.count())) <= 0) break;
            char buf[65536];
            auto n = ::recv(fd_, buf, static_cast<ioLength>(sizeof buf), 0);
            if (n <= 0) {
                eof_ = true;  // orderly close or reset
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Reads until the server closes, up to `wait`.
    std::string readToClose(std::chrono::milliseconds wait) { return read(wait); }

    bool eof() const { return eof_; }

    void close() {
        if (fd_ != noSocket) closeSocket(fd_);
        fd_ = noSocket;
    }

private:
    socketHandle fd_ = noSocket;
#ifdef _WIN32
    bool started_ = false;
#endif
    bool connected_ = false;
    bool eof_ = false;
};

}  // namespace lf::test

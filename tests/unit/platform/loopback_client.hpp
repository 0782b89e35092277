#pragma once
// A blocking test client on 127.0.0.1 with bounded waits: plain POSIX
// sockets, so tests see exactly the bytes on the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::test {

class loopbackClient {
public:
    explicit loopbackClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~loopbackClient() { close(); }
    loopbackClient(const loopbackClient&) = delete;
    loopbackClient& operator=(const loopbackClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[65536];
            auto n = ::recv(fd_, buf, sizeof buf, 0);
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
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
};

}  // namespace lf::test

#pragma once
// A scripted device on ADDRESS:18080 for probe tests and benchmarks: every
// connection's request head is recorded, then the route for its target writes
// whatever it likes, well-formed or hostile. Runs on the caller's io_context.
// Header-only so that the benchmarks can use it too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "../with_state.hpp"

namespace lf::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

// What the device does with one request on its connection. The connection is
// shared, so a route's coroutine holds it for as long as it runs.
using socketPtr = std::shared_ptr<tcp::socket>;
using route = std::function<asio::awaitable<void>(socketPtr)>;

// Opens and binds a listener on ADDRESS:PORT. Another run of the same tests
// (another build, or under Wine) may hold the address for a few seconds: waits
// for it, within bounds. Throws when the address cannot be bound.
inline void bindWaiting(tcp::acceptor& acceptor, const std::string& address, unsigned short port) {
    tcp::endpoint at(asio::ip::make_address_v4(address), port);
    acceptor.open(at.protocol());
#if !defined(_WIN32)
    // Lets a run bind while connections of an earlier run sit in TIME_WAIT;
    // on Windows the option would let two listeners share the address.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
#endif
    boost::system::error_code ec;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        acceptor.bind(at, ec);
        const bool taken = ec == asio::error::address_in_use || ec == asio::error::access_denied;
        if (!taken || std::chrono::steady_clock::now() >= giveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ec) throw boost::system::system_error(ec, "bind " + address);
}

class fakeDevice {
public:
    // Unknown targets get 404. Throws when the address cannot be bound.
    fakeDevice(asio::io_context& io, const std::string& address, std::map<std::string, route> routes,
               unsigned short port = 18080)
        : state_(std::make_shared<state>(io)) {
        state_->routes = std::move(routes);
        bindWaiting(state_->acceptor, address, port);
        state_->acceptor.listen(1024);
        asio::co_spawn(io, acceptLoop(state_), asio::detached);
    }
    ~fakeDevice() { stop(); }
    fakeDevice(const fakeDevice&) = delete;
    fakeDevice& operator=(const fakeDevice&) = delete;

    // Every request head seen so far, "\r\n\r\n" included, in arrival order.
    const std::vector<std::string>& requests() const { return state_->requests; }
    // The peer address of every connection that sent a request head.
    const std::vector<std::string>& peers() const { return state_->peers; }

    // Closes the listener and every open connection.
    void stop() {
        boost::system::error_code ignored;
        state_->acceptor.close(ignored);
        for (auto* s : state_->live) s->close(ignored);
    }

private:
    struct state {
        explicit state(asio::io_context& io) : acceptor(io) {}
        tcp::acceptor acceptor;
        std::map<std::string, route> routes;
        std::vector<std::string> requests;
        std::vector<std::string> peers;
        std::set<tcp::socket*> live;
    };
    std::shared_ptr<state> state_;

    static asio::awaitable<void> acceptLoop(std::shared_ptr<state> s) {
        for (;;) {
            auto [ec, socket] = co_await s->acceptor.async_accept(tupled);
            if (ec) co_return;
            asio::co_spawn(s->acceptor.get_executor(), serve(s, std::move(socket)), asio::detached);
        }
    }

    static asio::awaitable<void> serve(std::shared_ptr<state> s, tcp::socket accepted) {
        auto socket = std::make_shared<tcp::socket>(std::move(accepted));
        s->live.insert(socket.get());
        asio::streambuf head(16384);
        auto [ec, n] = co_await asio::async_read_until(*socket, head, "\r\n\r\n", tupled);
        if (!ec) {
            std::string request(asio::buffers_begin(head.data()),
                                asio::buffers_begin(head.data()) + static_cast<std::ptrdiff_t>(n));
            s->requests.push_back(request);
            boost::system::error_code peerError;
            s->peers.push_back(socket->remote_endpoint(peerError).address().to_string());
            auto line = request.substr(0, request.find("\r\n"));
            auto target = line.substr(line.find(' ') + 1);
            target = target.substr(0, target.find(' '));
            auto it = s->routes.find(target);
            if (it != s->routes.end()) {
                co_await it->second(socket);
            } else {
                co_await send(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
        }
        s->live.erase(socket.get());
        boost::system::error_code ignored;
        socket->close(ignored);
    }

public:
    static asio::awaitable<bool> send(socketPtr socket, std::string bytes) {
        auto [ec, n] = co_await asio::async_write(*socket, asio::buffer(bytes), tupled);
        co_return !ec;
    }
};

// A listener on ADDRESS:18080 whose queue is full: a connection attempt is
// dropped as for a missing host, so only the connect time-out ends it.
class fullListener {
public:
    fullListener(asio::io_context& io, const std::string& address) : acceptor_(io), filler_(io) {
        bindWaiting(acceptor_, address, 18080);
        acceptor_.listen(0);
        filler_.connect(acceptor_.local_endpoint());
    }
    ~fullListener() {
        boost::system::error_code ignored;
        filler_.close(ignored);
        acceptor_.close(ignored);
    }
    fullListener(const fullListener&) = delete;
    fullListener& operator=(const fullListener&) = delete;

private:
    tcp::acceptor acceptor_;
    tcp::socket filler_;
};

// ---- routes ----------------------------------------------------------------

struct answer {
    answer(int code, std::string type, std::string text)
        : status(code), contentType(std::move(type)), body(std::move(text)) {}
    int status;
    std::string contentType;  // no header when empty
    std::string body;
    bool declareLength = true;              // else the body ends with the connection
    std::vector<std::string> extraHeaders;  // whole lines without CRLF
};

inline std::string head(int status, const std::vector<std::string>& lines) {
    std::string h = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const auto& l : lines) h += l + "\r\n";
    return h + "\r\n";
}

inline std::string rawAnswer(const answer& a) {
    std::vector<std::string> lines;
    if (!a.contentType.empty()) lines.push_back("Content-Type: " + a.contentType);
    if (a.declareLength) lines.push_back("Content-Length: " + std::to_string(a.body.size()));
    lines.push_back("Connection: close");
    lines.insert(lines.end(), a.extraHeaders.begin(), a.extraHeaders.end());
    return head(a.status, lines) + a.body;
}

// Waits until the peer closes or resets the connection, at most 30 s.
inline asio::awaitable<void> untilPeerCloses(socketPtr socket) {
    asio::steady_timer stop(socket->get_executor(), std::chrono::seconds(30));
    stop.async_wait([socket](boost::system::error_code ec) {
        if (!ec) socket->close(ec);
    });
    char sink[256];
    for (;;) {
        auto [ec, n] = co_await socket->async_read_some(asio::buffer(sink), tupled);
        if (ec) break;
    }
    stop.cancel();
}

// Reads the request and never answers.
inline route silent() { return untilPeerCloses; }

// Writes these bytes, then closes.
inline route says(std::string bytes) {
    return withState(std::move(bytes), [](std::string b, socketPtr s) -> asio::awaitable<void> {
        co_await fakeDevice::send(std::move(s), std::move(b));
    });
}
inline route says(const answer& a) { return says(rawAnswer(a)); }

// Writes these bytes, then holds the connection open until the peer goes.
inline route saysThenHolds(std::string bytes) {
    return withState(std::move(bytes), [](std::string b, socketPtr s) -> asio::awaitable<void> {
        const bool wrote = co_await fakeDevice::send(s, std::move(b));
        if (wrote) co_await untilPeerCloses(s);
    });
}

// Writes `first`, then `unit` over and over until the peer stops reading or
// `maxBytes` went out; `*sent` counts the bytes that went out.
inline route floods(std::string first, std::string unit, std::shared_ptr<std::size_t> sent = nullptr,
                    std::size_t maxBytes = std::size_t{64} << 20) {
    if (!sent) sent = std::make_shared<std::size_t>(0);
    struct flood {
        std::string first, unit;
        std::shared_ptr<std::size_t> sent;
        std::size_t maxBytes;
    };
    return withState(flood{std::move(first), std::move(unit), std::move(sent), maxBytes},
                     [](flood f, socketPtr s) -> asio::awaitable<void> {
                         const bool wrote = co_await fakeDevice::send(s, f.first);
                         if (!wrote) co_return;
                         std::string block;
                         while (block.size() < 8192) block += f.unit;
                         while (*f.sent < f.maxBytes) {
                             const bool wroteBlock = co_await fakeDevice::send(s, block);
                             if (!wroteBlock) co_return;
                             *f.sent += block.size();
                         }
                     });
}

// Writes `first`, then one byte of `rest` every `gap`, each in a segment of its own.
inline route drips(std::string first, std::string rest, std::chrono::steady_clock::duration gap) {
    struct drip {
        std::string first, rest;
        std::chrono::steady_clock::duration gap;
    };
    return withState(drip{std::move(first), std::move(rest), gap}, [](drip d, socketPtr s) -> asio::awaitable<void> {
        boost::system::error_code ignored;
        s->set_option(tcp::no_delay(true), ignored);
        const bool wrote = co_await fakeDevice::send(s, d.first);
        if (!wrote) co_return;
        asio::steady_timer timer(s->get_executor());
        for (char c : d.rest) {
            timer.expires_after(d.gap);
            auto [ec] = co_await timer.async_wait(tupled);
            if (ec) co_return;
            const std::string byte(1, c);
            const bool wroteByte = co_await fakeDevice::send(s, byte);
            if (!wroteByte) co_return;
        }
    });
}

// Writes `unit` every `gap` until the peer goes or `limit` has passed;
// `*sent` counts the bytes that went out.
inline route repeats(std::string unit, std::chrono::steady_clock::duration gap, std::shared_ptr<std::size_t> sent,
                     std::chrono::seconds limit = std::chrono::seconds(30)) {
    struct repeat {
        std::string unit;
        std::chrono::steady_clock::duration gap;
        std::shared_ptr<std::size_t> sent;
        std::chrono::seconds limit;
    };
    return withState(repeat{std::move(unit), gap, std::move(sent), limit},
                     [](repeat r, socketPtr s) -> asio::awaitable<void> {
                         const auto end = std::chrono::steady_clock::now() + r.limit;
                         asio::steady_timer timer(s->get_executor());
                         while (std::chrono::steady_clock::now() < end) {
                             const bool wrote = co_await fakeDevice::send(s, r.unit);
                             if (!wrote) co_return;
                             *r.sent += r.unit.size();
                             timer.expires_after(r.gap);
                             auto [ec] = co_await timer.async_wait(tupled);
                             if (ec) co_return;
                         }
                     });
}

// Writes these bytes, then resets the connection.
inline route resetsAfter(std::string bytes) {
    return withState(std::move(bytes), [](std::string b, socketPtr s) -> asio::awaitable<void> {
        co_await fakeDevice::send(s, std::move(b));
        boost::system::error_code ignored;
        s->set_option(tcp::socket::linger(true, 0), ignored);
        s->close(ignored);
    });
}

}  // namespace lf::test

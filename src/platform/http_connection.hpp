#pragma once
// One accepted connection of the HTTP service, and what the connections
// share with the service that accepted them. A connection reads requests one
// after another within their deadlines (head, whole request, write, idle),
// answers malformed ones itself, runs the handler for the others while
// watching for a client that goes away, and lingers briefly after its last
// reply.

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/cancel_context.hpp"
#include "platform/http_head_verdict.hpp"
#include "platform/http_service.hpp"

namespace lf {

class connection;

struct serviceCore {
    httpSettings settings;
    httpHandler& handler;
    bool closed = false;
    asio::ip::tcp::acceptor* listener = nullptr;
    asio::steady_timer* backoff = nullptr;
    std::set<connection*> live;
    contextPtr root = cancelContext::root();

    serviceCore(httpSettings s, httpHandler& h) : settings(std::move(s)), handler(h) {}
};

// Registered with the service while it lives, so close() can shut it at any moment.
class connection {
public:
    connection(std::shared_ptr<serviceCore> service, asio::ip::tcp::socket socket);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Closes the socket and cancels the request under way, if any.
    void abort();

    // Kept alive with no request under way: closing it loses nothing.
    bool idle() const { return idle_; }

    asio::awaitable<void> run();

private:
    using clock = std::chrono::steady_clock;

    asio::awaitable<bool> readMore(clock::time_point deadline);
    std::string_view input() const;
    asio::awaitable<bool> serveOne(clock::time_point start);
    asio::awaitable<void> replyFailure(bool headRequest, bool http10);
    asio::awaitable<bool> refuse(refusal answer);
    void watch();
    asio::awaitable<void> stopWatching();
    asio::awaitable<void> linger();

    std::shared_ptr<serviceCore> service_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::string peer_;
    contextPtr request_;
    bool watching_ = false;
    bool handlerDone_ = false;
    bool peerGone_ = false;
    bool idle_ = false;
    asio::steady_timer* watchDone_ = nullptr;
};

// Serves one accepted socket until its connection ends.
asio::awaitable<void> serveConnection(std::shared_ptr<serviceCore> service, asio::ip::tcp::socket socket);

}  // namespace lf

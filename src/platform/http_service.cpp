// The service: the accept loop, which spawns one connection task per client
// and rides out a lack of descriptors, and close(), which ends serving and
// every connection at once. Also the small helpers every handler uses.

#include "platform/http_service.hpp"

#include <exception>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>

#include "platform/http_connection.hpp"

namespace lf {

using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto acceptBackoff = std::chrono::milliseconds(100);  // after running out of descriptors

}  // namespace

std::optional<std::string_view> httpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (boost::beast::iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

const error& serviceClosed() {
    static const error closed{errorKind::serviceClosed};
    return closed;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): every handler awaits it at once
asio::awaitable<void> replyError(httpResponse& response, int status, std::string_view message) {
    response.removeHeader("Content-Length");
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setHeader("X-Content-Type-Options", "nosniff");
    const auto headFailed = co_await response.writeHead(status);
    if (headFailed) co_return;
    std::string body(message);
    body += '\n';
    (void)co_await response.write(body);
}

struct httpService::state : serviceCore {
    using serviceCore::serviceCore;
};

httpService::httpService(httpSettings settings, httpHandler& handler)
    : state_(std::make_shared<state>(settings, handler)) {}

httpService::~httpService() { close(); }  // NOLINT(bugprone-exception-escape): only a broken reactor throws here

namespace {

bool outOfDescriptors(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

// Failures of one incoming connection that say nothing about the listener.
bool transient(const error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == boost::system::errc::protocol_error || ec == asio::error::timed_out || ec == asio::error::try_again ||
           ec == asio::error::interrupted;
}

}  // namespace

asio::awaitable<error> httpService::serve(tcp::acceptor listener) {
    auto self = state_;
    if (self->closed) co_return serviceClosed();
    auto executor = co_await asio::this_coro::executor;
    self->listener = &listener;
    struct release {
        state& s;
        ~release() { s.listener = nullptr; }
    } guard{*self};

    for (;;) {
        auto [ec, socket] = co_await listener.async_accept(useTuple);
        if (self->closed) co_return serviceClosed();
        if (!ec) {
            asio::co_spawn(executor, serveConnection(self, std::move(socket)), [](std::exception_ptr) {});
            continue;
        }
        if (transient(ec)) continue;
        if (!outOfDescriptors(ec)) co_return error{errorKind::acceptFailed, ec.message()};
        // Out of descriptors: kept-alive connections that wait for a next
        // request give theirs back first, so that held connections cannot keep
        // a new client out for the whole idle time-out.
        std::vector<connection*> idle;
        for (auto* conn : self->live)
            if (conn->idle()) idle.push_back(conn);
        for (auto* conn : idle) conn->abort();
        if (!idle.empty()) continue;
        // None: serving goes on once some connection has closed.
        asio::steady_timer pause(executor, acceptBackoff);
        self->backoff = &pause;
        co_await pause.async_wait(useTuple);
        self->backoff = nullptr;
        if (self->closed) co_return serviceClosed();
    }
}

void httpService::close() {
    auto& s = *state_;
    if (s.closed) return;
    s.closed = true;
    error_code ec;
    if (s.listener) s.listener->close(ec);
    if (s.backoff) s.backoff->cancel();
    std::vector<connection*> live(s.live.begin(), s.live.end());
    for (auto* conn : live) conn->abort();
    s.root->cancel(serviceClosed());
}

}  // namespace lf

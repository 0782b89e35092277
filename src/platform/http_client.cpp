#include "platform/http_client.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#if defined(__linux__)
#include <netinet/in.h>
#endif

namespace lf {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

namespace {

constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

// Beast's header limit bounds neither chunk-size lines, chunk extensions nor
// trailers, so the read buffer itself is capped: a line that never ends fills
// it and the read fails instead of growing memory.
constexpr std::size_t bufferSlack = 8192;

}  // namespace

// One request's connection, parser and deadline. Shared with the deadline's
// handler through a weak pointer, so a late expiry never touches a dead one.
struct httpAnswer::exchange : std::enable_shared_from_this<exchange> {
    exchange(const asio::any_io_executor& ex, const httpClientSettings& s)
        : socket(ex), deadline(ex), buffer(s.headerLimit + bufferSlack) {}

    tcp::socket socket;
    asio::steady_timer deadline;
    beast::flat_buffer buffer;
    // One per head: an interim answer's parser is done, so the next head gets a fresh one.
    std::optional<http::response_parser<http::string_body>> parser;
    cancelContext::subscription cancelled;
    clock::time_point overall;
    unsigned phase = 0;  // tells a stale expiry from the current one
    bool closed = false;
    bool bodyTaken = false;

    // One deadline per phase; expiry closes the socket, which fails the pending
    // operation at once. An expiry that was already queued for an earlier
    // phase is recognised by its phase number and ignored.
    void expireAt(clock::time_point at) {
        if (closed) return;
        const unsigned current = ++phase;
        deadline.expires_at(std::min(at, overall));
        deadline.async_wait([weak = weak_from_this(), current](const boost::system::error_code& ec) {
            if (ec) return;
            if (auto self = weak.lock(); self && self->phase == current) self->close();
        });
    }

    void close() {
        if (closed) return;
        closed = true;
        boost::system::error_code ignored;
        socket.close(ignored);
        deadline.cancel();
        cancelled.reset();
    }

    ~exchange() { close(); }  // NOLINT(bugprone-exception-escape): only a broken reactor throws here
};

httpAnswer::httpAnswer(std::shared_ptr<exchange> x) : x_(std::move(x)) {}
httpAnswer::httpAnswer(httpAnswer&&) noexcept = default;
// NOLINTNEXTLINE(bugprone-exception-escape): only a broken reactor throws here
httpAnswer& httpAnswer::operator=(httpAnswer&& other) noexcept {
    if (this != &other) {
        close();
        x_ = std::move(other.x_);
    }
    return *this;
}
httpAnswer::~httpAnswer() { close(); }  // NOLINT(bugprone-exception-escape): as above

void httpAnswer::close() {
    if (x_) x_->close();
}

int httpAnswer::status() const { return static_cast<int>(x_->parser->get().result_int()); }

std::optional<std::string_view> httpAnswer::contentType() const {
    const auto& fields = x_->parser->get();
    auto it = fields.find(http::field::content_type);  // the first one
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::uint64_t> httpAnswer::contentLength() const {
    auto length = x_->parser->content_length();
    if (!length) return std::nullopt;
    return *length;
}

asio::awaitable<std::optional<std::string>> httpAnswer::readBody(std::uint64_t maxBytes) {
    // Hold our own reference: the answer may be moved or closed while we wait.
    auto x = x_;
    if (!x || x->closed || x->bodyTaken) co_return std::nullopt;
    x->bodyTaken = true;
    // Beast weighs a declared length against the body limit only while it
    // reads the head, which ran without one; so the declared length is judged here.
    if (auto declared = x->parser->content_length(); declared && *declared > maxBytes) co_return std::nullopt;
    x->parser->body_limit(maxBytes);
    auto [ec, n] = co_await http::async_read(x->socket, x->buffer, *x->parser, awaitTuple);
    if (ec || x->closed) co_return std::nullopt;
    co_return std::move(x->parser->get().body());
}

namespace {

// Hands one complete head to a fresh parser. A status line without a reason
// phrase ("HTTP/1.1 200", which common clients read) lacks the space that
// Beast insists on after the code, so that line goes in with the space added.
bool parseHead(httpAnswer::exchange& x, std::string_view head, std::size_t limit) {
    constexpr std::size_t bareStatusLine = 12;  // "HTTP/1.1 200"
    const bool bare = head.find("\r\n") == bareStatusLine && head[8] == ' ';
    x.parser.emplace();
    // The space added is not the device's byte; newer Beast releases count it
    // against the limit, since they count every byte of the head put in.
    x.parser->header_limit(static_cast<std::uint32_t>(bare ? limit + 1 : limit));
    // No body limit yet: Beast would otherwise judge the declared length while
    // reading the head, before the caller knows whether it wants the body.
    x.parser->body_limit(boost::none);
    x.parser->eager(false);
    boost::system::error_code ec;
    if (bare) {
        const std::string line = std::string(head.substr(0, bareStatusLine)) + " \r\n";
        const std::size_t used = x.parser->put(asio::buffer(line), ec);
        if (ec != http::error::need_more || used != line.size()) return false;
        head.remove_prefix(bareStatusLine + 2);
    }
    const std::size_t used = x.parser->put(asio::buffer(head.data(), head.size()), ec);
    return !ec && used == head.size() && x.parser->is_header_done();
}

// Reads the next head whole, at most `limit` bytes with its blank line, and
// leaves the bytes after it in the buffer. Hand-written because Beast's
// header limit counts only the bytes it has not yet consumed, so heads of a
// few hundred bytes more would pass.
asio::awaitable<bool> readHead(httpAnswer::exchange& x, std::size_t limit) {
    std::size_t searched = 0;
    for (;;) {
        const std::string_view data(static_cast<const char*>(x.buffer.data().data()), x.buffer.size());
        const std::string_view window = data.substr(0, limit);
        const std::size_t end = window.find("\r\n\r\n", searched < 3 ? 0 : searched - 3);
        if (end != std::string_view::npos) {
            const std::size_t headBytes = end + 4;
            const bool parsed = parseHead(x, data.substr(0, headBytes), limit);
            x.buffer.consume(headBytes);
            co_return parsed;
        }
        if (data.size() >= limit) co_return false;  // `limit` bytes and the head goes on
        searched = window.size();
        auto [ec, n] =
            co_await x.socket.async_read_some(x.buffer.prepare(beast::read_size(x.buffer, limit)), awaitTuple);
        if (ec || x.closed) co_return false;
        x.buffer.commit(n);
    }
}

}  // namespace

asio::awaitable<std::optional<httpAnswer>> httpClient::get(contextPtr ctx, httpGet request) const {
    if (ctx->cancelled() || !request.address.valid()) co_return std::nullopt;
    const auto start = clock::now();
    auto x = std::make_shared<httpAnswer::exchange>(co_await asio::this_coro::executor, settings_);
    x->overall = start + settings_.requestTimeout;

    boost::system::error_code ec;
    x->socket.open(tcp::v4(), ec);
    if (ec) co_return std::nullopt;
    if (settings_.localAddress.valid()) {
#if defined(IP_BIND_ADDRESS_NO_PORT)
        // Choose the local port at connect time, per destination: a wide scan
        // then never runs out of ports held by earlier connections.
        using noPort = asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>;
        x->socket.set_option(noPort(true), ec);  // a hint: the bind works without it
#endif
        x->socket.bind(tcp::endpoint(asio::ip::address_v4(settings_.localAddress.value()), 0), ec);
        if (ec) co_return std::nullopt;
    }
    // Cancelling the context closes the socket: a pending connect, write or
    // read fails at once, and so does every later one.
    x->cancelled = ctx->onCancel([raw = x.get()] { raw->close(); });

    // Not the range overload of async_connect: it reopens the socket and drops the bind.
    x->expireAt(start + settings_.connectTimeout);
    const tcp::endpoint remote(asio::ip::address_v4(request.address.value()), request.port);
    auto [connectError] = co_await x->socket.async_connect(remote, awaitTuple);
    if (connectError || x->closed) co_return std::nullopt;

    http::request<http::empty_body> req{http::verb::get, request.target, 11};
    req.set(http::field::host, request.address.text() + ":" + std::to_string(request.port));
    if (!request.accept.empty()) req.set(http::field::accept, request.accept);
    req.set(http::field::connection, "close");
    x->expireAt(x->overall);
    auto [writeError, written] = co_await http::async_write(x->socket, req, awaitTuple);
    if (writeError || x->closed) co_return std::nullopt;

    // The head time-out covers every interim answer up to the final head, so
    // a stream of them ends there like any slow head; the limit holds per head.
    x->expireAt(clock::now() + settings_.headerTimeout);
    for (;;) {
        const bool read = co_await readHead(*x, settings_.headerLimit);
        if (!read || x->closed) co_return std::nullopt;
        const unsigned status = x->parser->get().result_int();
        // We never ask to switch protocols, so what follows a 101 is not HTTP:
        // no answer. Every other 1xx is interim; the final answer follows it.
        if (status == 101) co_return std::nullopt;
        if (status / 100 != 1) break;
    }

    x->expireAt(x->overall);
    co_return httpAnswer(std::move(x));
}

}  // namespace lf

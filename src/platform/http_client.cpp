#include "platform/http_client.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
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
using boost::system::error_code;

namespace {

constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);

// Beast's header limit bounds neither chunk-size lines, chunk extensions nor
// trailers, so the read buffer itself is capped: a line that never ends fills
// it and the read fails instead of growing memory.
constexpr std::size_t bufferSlack = 8192;

}  // namespace

// One request's connection, parser and deadlines. The stream's own deadline
// is the one mechanism: each phase sets when its operations must end, never
// past the whole request's limit, and expiry closes the socket.
struct httpExchange::state {
    state(const asio::any_io_executor& ex, const httpClientSettings& s, contextPtr c, httpGet r)
        : settings(s), ctx(std::move(c)), request(std::move(r)), stream(ex), buffer(s.headerLimit + bufferSlack) {}
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state() { end(httpFailure::failed); }

    // Each step in turn; `ended` stops them all.
    enum class step { connect, send, readBody, done };

    httpClientSettings settings;
    contextPtr ctx;
    httpGet request;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    // One per head: an interim answer's parser is done, so the next head gets a fresh one.
    std::optional<http::response_parser<http::string_body>> parser;
    cancelContext::subscription cancelled;
    clock::time_point overall{};
    step next = step::connect;
    std::optional<httpFailure> ended;  // the exchange can go no further, and why

    // Operations started from now on end by `at`, or by the whole request's limit if sooner.
    void expireAt(clock::time_point at) { stream.expires_at(std::min(at, overall)); }

    // Closes the socket, which fails a pending operation at once. The first reason stays.
    void end(httpFailure why) {
        if (ended) return;
        ended = why;
        stream.close();
        cancelled.reset();
    }

    // Ends the exchange after an operation failed, and says why it did.
    httpFailure fail(const error_code& ec) {
        end(ec == beast::error::timeout ? httpFailure::timedOut : httpFailure::failed);
        return *ended;
    }

    // Whether `wanted` may run now; a step out of turn ends the exchange.
    std::optional<httpFailure> begin(step wanted) {
        if (ended) return ended;
        if (next != wanted) return fail({});
        next = static_cast<step>(static_cast<int>(wanted) + 1);
        return std::nullopt;
    }
};

httpExchange::httpExchange(std::unique_ptr<state> s) : s_(std::move(s)) {}
httpExchange::httpExchange(httpExchange&&) noexcept = default;
httpExchange& httpExchange::operator=(httpExchange&&) noexcept = default;
httpExchange::~httpExchange() = default;

void httpExchange::close() {
    if (s_) s_->end(httpFailure::failed);
}

int httpExchange::status() const { return static_cast<int>(s_->parser->get().result_int()); }

std::optional<std::string_view> httpExchange::contentType() const {
    const auto& fields = s_->parser->get();
    auto it = fields.find(http::field::content_type);  // the first one
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::uint64_t> httpExchange::contentLength() const {
    auto length = s_->parser->content_length();
    if (!length) return std::nullopt;
    return *length;
}

asio::awaitable<std::optional<httpFailure>> httpExchange::connect() {
    state& x = *s_;
    if (auto refused = x.begin(state::step::connect)) co_return refused;
    if (x.ctx->cancelled()) {
        x.end(httpFailure::cancelled);
        co_return x.ended;
    }
    if (!x.request.address.valid()) co_return x.fail({});
    const auto start = clock::now();
    x.overall = start + x.settings.requestTimeout;

    error_code ec;
    tcp::socket& socket = x.stream.socket();
    socket.open(tcp::v4(), ec);
    if (ec) co_return x.fail(ec);
    if (x.settings.localAddress.valid()) {
#if defined(IP_BIND_ADDRESS_NO_PORT)
        // Choose the local port at connect time, per destination: a wide scan
        // then never runs out of ports held by earlier connections.
        using noPort = asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>;
        socket.set_option(noPort(true), ec);  // a hint: the bind works without it
#endif
        socket.bind(tcp::endpoint(asio::ip::address_v4(x.settings.localAddress.value()), 0), ec);
        if (ec) co_return x.fail(ec);
    }
    // Cancelling the context closes the socket: a pending connect, write or
    // read fails at once, and so does every later one.
    x.cancelled = x.ctx->onCancel([raw = &x] { raw->end(httpFailure::cancelled); });

    // The stream's connect to one endpoint keeps the socket and its bind; the
    // range overload of async_connect would reopen it.
    x.expireAt(start + x.settings.connectTimeout);
    const tcp::endpoint remote(asio::ip::address_v4(x.request.address.value()), x.request.port);
    auto [connectError] = co_await x.stream.async_connect(remote, awaitTuple);
    if (connectError || x.ended) co_return x.fail(connectError);
    co_return std::nullopt;
}

namespace {

// Hands one complete head to a fresh parser. A status line without a reason
// phrase ("HTTP/1.1 200", which common clients read) lacks the space that
// Beast insists on after the code, so that line goes in with the space added.
bool parseHead(std::optional<http::response_parser<http::string_body>>& parser, std::string_view head,
               std::size_t limit) {
    constexpr std::size_t bareStatusLine = 12;  // "HTTP/1.1 200"
    const bool bare = head.find("\r\n") == bareStatusLine && head[8] == ' ';
    parser.emplace();
    // The space added is not the device's byte; newer Beast releases count it
    // against the limit, since they count every byte of the head put in.
    parser->header_limit(static_cast<std::uint32_t>(bare ? limit + 1 : limit));
    // No body limit yet: Beast would otherwise judge the declared length while
    // reading the head, before the caller knows whether it wants the body.
    parser->body_limit(boost::none);
    parser->eager(false);
    error_code ec;
    if (bare) {
        std::string line(head.substr(0, bareStatusLine));
        line += " \r\n";
        const std::size_t used = parser->put(asio::buffer(line), ec);
        if (ec != http::error::need_more || used != line.size()) return false;
        head.remove_prefix(bareStatusLine + 2);
    }
    const std::size_t used = parser->put(asio::buffer(head.data(), head.size()), ec);
    return !ec && used == head.size() && parser->is_header_done();
}

// Reads the next head whole, at most `limit` bytes with its blank line, and
// leaves the bytes after it in the buffer. Hand-written because Beast's
// header limit counts only the bytes it has not yet consumed, so heads of a
// few hundred bytes more would pass.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): send awaits it at once
asio::awaitable<std::optional<httpFailure>> readHead(httpExchange::state& x, std::size_t limit) {
    std::size_t searched = 0;
    for (;;) {
        const std::string_view data(static_cast<const char*>(x.buffer.data().data()), x.buffer.size());
        const std::string_view window = data.substr(0, limit);
        const std::size_t end = window.find("\r\n\r\n", searched < 3 ? 0 : searched - 3);
        if (end != std::string_view::npos) {
            const std::size_t headBytes = end + 4;
            const bool parsed = parseHead(x.parser, data.substr(0, headBytes), limit);
            x.buffer.consume(headBytes);
            if (!parsed) co_return x.fail({});
            co_return std::nullopt;
        }
        if (data.size() >= limit) co_return x.fail({});  // `limit` bytes and the head goes on
        searched = window.size();
        auto [ec, n] =
            co_await x.stream.async_read_some(x.buffer.prepare(beast::read_size(x.buffer, limit)), awaitTuple);
        if (ec || x.ended) co_return x.fail(ec);
        x.buffer.commit(n);
    }
}

}  // namespace

asio::awaitable<std::optional<httpFailure>> httpExchange::send() {
    state& x = *s_;
    if (auto refused = x.begin(state::step::send)) co_return refused;
    http::request<http::empty_body> req{http::verb::get, x.request.target, 11};
    std::string host = x.request.address.text();
    host += ':';
    host += std::to_string(x.request.port);
    req.set(http::field::host, host);
    if (!x.request.accept.empty()) req.set(http::field::accept, x.request.accept);
    req.set(http::field::connection, "close");
    x.expireAt(x.overall);
    auto [writeError, written] = co_await http::async_write(x.stream, req, awaitTuple);
    if (writeError || x.ended) co_return x.fail(writeError);

    // The head time-out covers every interim answer up to the final head, so
    // a stream of them ends there like any slow head; the limit holds per head.
    x.expireAt(clock::now() + x.settings.headerTimeout);
    for (;;) {
        if (auto failed = co_await readHead(x, x.settings.headerLimit)) co_return failed;
        const unsigned status = x.parser->get().result_int();
        // We never ask to switch protocols, so what follows a 101 is not HTTP:
        // no answer. Every other 1xx is interim; the final answer follows it.
        if (status == 101) co_return x.fail({});
        if (status / 100 != 1) break;
    }
    x.expireAt(x.overall);
    co_return std::nullopt;
}

asio::awaitable<httpBody> httpExchange::readBody(std::uint64_t maxBytes) {
    state& x = *s_;
    if (auto refused = x.begin(state::step::readBody)) co_return httpBody{.text = {}, .failed = refused};
    // Beast weighs a declared length against the body limit only while it
    // reads the head, which ran without one; so the declared length is judged here.
    if (auto declared = x.parser->content_length(); declared && *declared > maxBytes) {
        co_return httpBody{.text = {}, .failed = x.fail({})};
    }
    x.parser->body_limit(maxBytes);
    auto [ec, n] = co_await http::async_read(x.stream, x.buffer, *x.parser, awaitTuple);
    if (ec || x.ended) co_return httpBody{.text = {}, .failed = x.fail(ec)};
    co_return httpBody{.text = std::move(x.parser->get().body()), .failed = std::nullopt};
}

httpExchange httpClient::open(const asio::any_io_executor& ex, contextPtr ctx, httpGet request) const {
    return httpExchange(std::make_unique<httpExchange::state>(ex, settings_, std::move(ctx), std::move(request)));
}

}  // namespace lf

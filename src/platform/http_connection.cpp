// One connection: its requests, deadlines, refusals, watcher and linger.
#include "platform/http_connection.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/frame_delete_warning.hpp"
#include "platform/http_request_head.hpp"
#include "platform/http_request_parser.hpp"
#include "platform/http_response_writer.hpp"

namespace lf {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// Fixed limits of the service besides the configurable settings.
constexpr std::size_t headerSlack = 4096;                    // tolerated beyond headerLimit before 431
constexpr std::size_t bufferLimit = std::size_t{16} * 1024;  // input buffer: head, chunk lines, trailers
constexpr std::size_t readChunk = 4096;                      // bytes asked for per read
constexpr auto lingerTimeout = std::chrono::seconds(2);      // draining input after our last reply

}  // namespace

connection::connection(std::shared_ptr<serviceCore> service, tcp::socket socket)
    : service_(std::move(service)), stream_(std::move(socket)), buffer_(bufferLimit) {
    service_->live.insert(this);
    error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string() + ":" + std::to_string(peer.port());
}

connection::~connection() { service_->live.erase(this); }

void connection::abort() {
    error_code ec;
    stream_.socket().close(ec);
    if (request_) request_->cancel();
}

asio::awaitable<void> connection::run() {
    auto start = clock::now();
    bool first = true;
    while (!service_->closed) {
        if (!first && buffer_.size() == 0) {
            // Idle between requests: the next one starts with its first byte.
            idle_ = true;
            const bool more = co_await readMore(clock::now() + service_->settings.idleTimeout);
            idle_ = false;
            if (!more) co_return;
            start = clock::now();
        } else if (!first) {
            start = clock::now();
        }
        first = false;
        const bool keepAlive = co_await serveOne(start);
        if (!keepAlive) break;
    }
    co_await linger();
}

// Reads more input, failing at `deadline` (the stream closes the socket then).
asio::awaitable<bool> connection::readMore(clock::time_point deadline) {
    auto space = buffer_.max_size() - buffer_.size();
    if (space == 0) co_return false;
    stream_.expires_at(deadline);
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(std::min(space, readChunk)), useTuple);
    if (ec) co_return false;
    buffer_.commit(n);
    co_return true;
}

std::string_view connection::input() const {
    auto data = buffer_.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

// Reads, checks and answers one request. False when the connection ends.
asio::awaitable<bool> connection::serveOne(clock::time_point start) {
    const auto& settings = service_->settings;
    const auto headDeadline = start + settings.headerTimeout;
    const auto requestDeadline = start + settings.requestTimeout;
    const auto limit = settings.headerLimit + headerSlack;

    headScan head{headState::incomplete};
    for (std::size_t seen = 0;;) {
        head = scanHead(input(), limit, seen);
        if (head.state != headState::incomplete) break;
        seen = buffer_.size();
        const bool more = co_await readMore(headDeadline);
        if (!more) co_return false;
    }
    httpRequest request;
    requestParser parser(request, limit + 1);
    headFacts facts;
    facts.scan = head.state;
    if (head.state == headState::complete) {
        error_code ec;
        auto used = parser.put(asio::buffer(input().data(), head.size), ec);
        buffer_.consume(used);
        facts.parsed = !ec && parser.is_header_done();
    }
    if (facts.parsed) {
        auto parts = splitTarget(parser.method, parser.target);
        auto path = parts ? decodePath(parts->rawPath) : std::nullopt;
        request.peer = peer_;
        request.method = parser.method;
        if (path) {
            request.scheme = std::move(parts->scheme);
            request.path = std::move(*path);
            request.rawQuery = parts->rawQuery;
        }
        request.contentLength = parser.declaredLength();
        facts.pathDecoded = path.has_value();
        facts.answersFromHead = path && service_->handler.answersFromHead(request);
        facts.contentLength = request.contentLength;
        facts.ambiguous = parser.ambiguous();
        facts.codingsUnderstood = parser.codingsUnderstood();
        facts.bodyFollows = !parser.is_done();
        facts.transferCoded = !request.transferEncoding.empty();
    }
    const headVerdict verdict = judgeHead(facts);
    if (!verdict.served()) co_return co_await refuse(verdict.refused);

    parser.body_limit(requestBodyLimit);
    // A declared body is read and dropped, within the whole-request deadline.
    while (verdict.readBody && !parser.is_done()) {
        if (buffer_.size() > 0) {
            error_code ec;
            auto n = parser.put(buffer_.data(), ec);
            buffer_.consume(n);
            if (ec == http::error::body_limit) co_return co_await refuse(bodyTooLarge);
            if (ec && ec != http::error::need_more) co_return co_await refuse(badRequest);
            if (!ec) continue;
            if (buffer_.size() == buffer_.max_size()) co_return co_await refuse(badRequest);
        }
        const bool more = co_await readMore(requestDeadline);
        if (!more) co_return false;
    }

    // Writes of the response fail once the write time-out has passed.
    stream_.expires_at(clock::now() + settings.writeTimeout);
    request_ = service_->root->child();
    request.context = request_;
    responseWriter response(stream_, request_, request.method == "HEAD", parser.version == 10,
                            verdict.closeAfter || !parser.keep_alive());

    watch();
    bool reusable = false, threw = false;
    try {
        co_await service_->handler.ServeHTTP(response, request);
        reusable = co_await response.finish();
    } catch (...) {
        threw = true;
    }
    if (threw && !response.headSent()) co_await replyFailure(request.method == "HEAD", parser.version == 10);
    co_await stopWatching();
    request_->cancel();
    request_.reset();
    co_return reusable && !peerGone_ && !service_->closed;
}

// The answer for a handler that failed before its head went out: like a
// refusal, and the connection closes after it.
asio::awaitable<void> connection::replyFailure(bool headRequest, bool http10) {
    responseWriter fallback(stream_, request_, headRequest, http10, true);
    for (const auto& [name, value] : service_->settings.refusalHeaders) fallback.setHeader(name, value);
    co_await replyError(fallback, 500, "Internal Server Error");
    co_await fallback.finish();
}

// A refusal from the service itself; the connection closes after it.
asio::awaitable<bool> connection::refuse(refusal answer) {
    stream_.expires_at(clock::now() + service_->settings.writeTimeout);
    auto ctx = cancelContext::root();
    responseWriter response(stream_, ctx, false, false, true);
    for (const auto& [name, value] : service_->settings.refusalHeaders) response.setHeader(name, value);
    co_await replyError(response, answer.status, answer.message);
    co_await response.finish();
    co_return false;
}

// While the handler runs, a read on the socket notices a client that goes
// away. Bytes it gets (a pipelined request) stay in the buffer.
void connection::watch() {
    auto space = buffer_.max_size() - buffer_.size();
    if (space == 0 || service_->closed) return;
    watching_ = true;
    stream_.async_read_some(buffer_.prepare(std::min(space, readChunk)), [this](error_code ec, std::size_t n) {
        watching_ = false;
        if (!ec) {
            buffer_.commit(n);
            if (!handlerDone_) watch();
        } else if (!handlerDone_ || ec != asio::error::operation_aborted) {
            peerGone_ = true;
            if (request_) request_->cancel();
        }
        if (!watching_ && watchDone_) watchDone_->cancel();
    });
}

asio::awaitable<void> connection::stopWatching() {
    handlerDone_ = true;
    if (watching_) {
        asio::steady_timer done(co_await asio::this_coro::executor, clock::time_point::max());
        watchDone_ = &done;
        error_code ec;
        stream_.socket().cancel(ec);
        while (watching_) co_await done.async_wait(useTuple);
        watchDone_ = nullptr;
    }
    handlerDone_ = false;
}

// Closes the sending side, then drains what the client still sends for a
// moment, so that unread input does not turn our last reply into a reset.
asio::awaitable<void> connection::linger() {
    error_code ec;
    if (!stream_.socket().is_open()) co_return;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    stream_.expires_at(clock::now() + lingerTimeout);
    std::array<char, 1024> scratch;
    for (int i = 0; i < 1024; ++i) {
        auto [readErr, n] = co_await stream_.async_read_some(asio::buffer(scratch), useTuple);
        (void)n;
        if (readErr) break;
    }
    stream_.close();
}

asio::awaitable<void> serveConnection(std::shared_ptr<serviceCore> service, tcp::socket socket) {
    connection conn(std::move(service), std::move(socket));
    co_await conn.run();
}

}  // namespace lf

#include "platform/http_service.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>

namespace lf {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

namespace {

// Fixed limits of the service besides the configurable settings.
constexpr std::size_t headerSlack = 4096;         // tolerated beyond headerLimit before 431
constexpr std::size_t bufferLimit = 16 * 1024;     // input buffer: head, chunk lines, trailers
constexpr std::size_t readChunk = 4096;            // bytes asked for per read
constexpr std::uint64_t bodyLimit = 64 * 1024;     // a request body is read only to be discarded
constexpr std::size_t smallBody = 4096;            // body bytes held back to send with the head
constexpr auto acceptBackoff = std::chrono::milliseconds(100);  // after running out of descriptors
constexpr auto lingerTimeout = std::chrono::seconds(2);        // draining input after our last reply

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

// Where the head of a request ends in the bytes read so far.
enum class headState { incomplete, complete, malformed, tooLarge };
struct headScan {
    headState state;
    std::size_t size = 0;
};

// The head must end with CRLF CRLF within `limit` bytes. A bare LF and an
// obsolete line fold are refused here, before the parser (which accepts folds).
// Bytes before `from` were looked at by an earlier call, except the last
// three, which may begin the end of the head.
headScan scanHead(std::string_view data, std::size_t limit, std::size_t from) {
    from = from > 3 ? from - 3 : 0;
    auto end = data.find("\r\n\r\n", from);
    std::size_t stop = end == std::string_view::npos ? data.size() : end + 2;
    for (std::size_t i = data.find('\n', from); i < stop; i = data.find('\n', i + 1)) {
        if (i == 0 || data[i - 1] != '\r') return {headState::malformed};
        if (i + 1 < stop && (data[i + 1] == ' ' || data[i + 1] == '\t')) return {headState::malformed};
    }
    if (end == std::string_view::npos) return {data.size() >= limit ? headState::tooLarge : headState::incomplete};
    if (end + 4 > limit) return {headState::tooLarge};
    return {headState::complete, end + 4};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a path; none for a bad escape or an encoded NUL.
std::optional<std::string> decodePath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

struct targetParts {
    std::string scheme;
    std::string_view rawPath;
    std::string_view rawQuery;
};

// Splits a request target: origin form "/p?q", "*", absolute form
// "scheme://authority/p?q" (or "scheme:opaque"), and CONNECT's authority form.
std::optional<targetParts> splitTarget(std::string_view method, std::string_view target) {
    targetParts parts;
    std::string_view rest = target;
    if (target.empty()) return std::nullopt;
    if (target == "*") {
        parts.rawPath = target;
        return parts;
    }
    if (target.front() != '/') {
        if (method == "CONNECT") return parts;  // authority form: no path
        auto colon = target.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        auto scheme = target.substr(0, colon);
        auto schemeChar = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                   c == '-' || c == '.';
        };
        if (!std::isalpha(static_cast<unsigned char>(scheme.front())) || !std::all_of(scheme.begin(), scheme.end(), schemeChar))
            return std::nullopt;
        for (char c : scheme) parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rest = target.substr(colon + 1);
        if (rest.starts_with("//")) {
            auto pathStart = rest.find_first_of("/?", 2);
            rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
        } else {
            auto q = rest.find('?');
            rest = q == std::string_view::npos ? std::string_view{} : rest.substr(q);  // opaque: no path
        }
    }
    auto q = rest.find('?');
    parts.rawPath = rest.substr(0, q);
    if (q != std::string_view::npos) parts.rawQuery = rest.substr(q + 1);
    return parts;
}

// The request parser: fills our request record and discards body bytes.
class requestParser final : public http::basic_parser<true> {
public:
    std::string method, target;
    int version = 0;
    int hostCount = 0;
    bool lengthRepeated = false;
    httpRequest* out = nullptr;

private:
    using sv = beast::string_view;
    void on_request_impl(http::verb, sv m, sv t, int v, error_code&) override {
        method = m;
        target = t;
        version = v;
    }
    void on_response_impl(int, sv, int, error_code&) override {}
    void on_field_impl(http::field f, sv name, sv value, error_code&) override {
        out->headers.emplace_back(name, value);
        if (f == http::field::host && hostCount++ == 0) out->host = value;
        if (f == http::field::content_length) {
            lengthRepeated |= sawLength_ || value.find(',') != beast::string_view::npos;
            sawLength_ = true;
        }
        if (f == http::field::transfer_encoding)
            for (auto coding : http::token_list{value}) out->transferEncoding.emplace_back(coding);
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(sv body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, sv, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, sv body, error_code&) override { return body.size(); }
    void on_finish_impl(error_code&) override {}

    bool sawLength_ = false;
};

}  // namespace

std::optional<std::string_view> httpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

const error& serviceClosed() {
    static const error closed{"The Finder service was closed."};
    return closed;
}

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

class connection;

// What the connections share with the service that accepted them.
struct serviceCore {
    httpSettings settings;
    httpHandler& handler;
    bool closed = false;
    tcp::acceptor* listener = nullptr;
    asio::steady_timer* backoff = nullptr;
    std::set<connection*> live;
    contextPtr root = cancelContext::root();

    serviceCore(httpSettings s, httpHandler& h) : settings(std::move(s)), handler(h) {}
};

struct httpService::state : serviceCore {
    using serviceCore::serviceCore;
};

namespace {

// One response on a connection. The head is held back until the first body
// bytes, a flush or the end of the handler, so that small replies leave in
// one write and get an exact Content-Length.
class responseWriter final : public httpResponse {
public:
    responseWriter(beast::tcp_stream& stream, contextPtr ctx, bool headRequest, bool http10, bool closeAfter)
        : stream_(stream), ctx_(std::move(ctx)), headRequest_(headRequest), http10_(http10), closeAfter_(closeAfter) {}

    void setHeader(std::string_view name, std::string_view value) override {
        if (committed_) return;
        auto it = std::find_if(headers_.begin(), headers_.end(), [&](auto& h) { return iequals(h.first, name); });
        if (it == headers_.end()) {
            headers_.emplace_back(clean(name), clean(value));
            return;
        }
        *it = {clean(name), clean(value)};
        headers_.erase(std::remove_if(std::next(it), headers_.end(), [&](auto& h) { return iequals(h.first, name); }),
                       headers_.end());
    }

    void removeHeader(std::string_view name) override {
        if (committed_) return;
        std::erase_if(headers_, [&](auto& h) { return iequals(h.first, name); });
    }

    asio::awaitable<maybeError> writeHead(int status) override {
        if (status_ == 0) status_ = std::clamp(status, 100, 999);
        co_return failure();
    }

    asio::awaitable<maybeError> write(std::span<const std::uint8_t> bytes) override {
        if (status_ == 0) status_ = 200;
        if (failed_) co_return failure();
        if (bodyless()) co_return error{"This response cannot carry a body."};
        if (!committed_) {
            if (!declared() && pending_.size() + bytes.size() <= smallBody) {
                pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                co_return std::nullopt;
            }
            commit(false);
        }
        co_return co_await send(bytes);
    }

    asio::awaitable<maybeError> flush() override {
        if (status_ == 0) status_ = 200;
        if (failed_ || committed_) co_return failure();
        commit(false);
        co_return co_await send({});
    }

    // Ends the response after the handler returned. False when the connection
    // cannot carry another request.
    asio::awaitable<bool> finish() {
        if (status_ == 0) status_ = 200;
        if (!failed_ && !committed_) {
            commit(true);
            (void)co_await send({});
        }
        if (!failed_ && mode_ == framing::chunked && !headRequest_) {
            static constexpr std::string_view last = "0\r\n\r\n";
            const auto lastFailed = co_await sendRaw(asio::buffer(last));
            if (lastFailed) failed_ = true;
        }
        if (mode_ == framing::fixed && !headRequest_ && sent_ != length_) closeAfter_ = true;
        co_return !failed_ && !closeAfter_ && mode_ != framing::untilClose;
    }

    bool headSent() const { return committed_; }

private:
    enum class framing { none, fixed, chunked, untilClose };

    static std::string clean(std::string_view text) {
        std::string out(text);
        std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        return out;
    }

    bool bodyless() const { return status_ < 200 || status_ == 204 || status_ == 304; }

    maybeError failure() const {
        if (failed_) return error{"The connection to the browser was lost."};
        return std::nullopt;
    }

    // True (and length_ set) when the handler declared a valid Content-Length.
    bool declared() {
        for (auto& [name, value] : headers_) {
            if (!iequals(name, "Content-Length")) continue;
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec == std::errc{} && end == value.data() + value.size() && !value.empty()) {
                length_ = n;
                return true;
            }
        }
        removeHeader("Content-Length");
        return false;
    }

    // Fixes the framing and formats the head. At the end of the handler an
    // undeclared body gets its exact length.
    void commit(bool ending) {
        if (bodyless()) {
            removeHeader("Content-Length");
            mode_ = framing::none;
        } else if (declared()) {
            mode_ = framing::fixed;
        } else if (ending) {
            length_ = pending_.size();
            setHeader("Content-Length", std::to_string(length_));
            mode_ = framing::fixed;
        } else if (http10_) {
            mode_ = framing::untilClose;
            closeAfter_ = true;
        } else {
            setHeader("Transfer-Encoding", "chunked");
            mode_ = framing::chunked;
        }
        if (http10_) closeAfter_ = true;
        if (closeAfter_) setHeader("Connection", "close");

        auto reason = http::obsolete_reason(static_cast<http::status>(status_));
        if (reason.starts_with('<')) reason = {};
        head_ = "HTTP/1.1 ";
        head_ += std::to_string(status_);
        head_ += ' ';
        head_ += reason;
        head_ += "\r\n";
        for (auto& [name, value] : headers_) {
            head_ += name;
            head_ += ": ";
            head_ += value;
            head_ += "\r\n";
        }
        head_ += "\r\n";
        committed_ = true;
    }

    // Sends the unsent head, held-back bytes and `bytes` in one gathered write.
    asio::awaitable<maybeError> send(std::span<const std::uint8_t> bytes) {
        std::size_t body = pending_.size() + bytes.size();
        if (mode_ == framing::none || headRequest_) body = 0;
        if (mode_ == framing::fixed && sent_ + body > length_)
            co_return error{"The response is longer than its declared length."};

        std::array<asio::const_buffer, 5> parts{};
        parts[0] = asio::buffer(head_);
        if (body > 0) {
            if (mode_ == framing::chunked) {
                auto [end, ec] = std::to_chars(sizeLine_.data(), sizeLine_.data() + 16, body, 16);
                (void)ec;
                *end++ = '\r';
                *end++ = '\n';
                parts[1] = asio::buffer(sizeLine_.data(), static_cast<std::size_t>(end - sizeLine_.data()));
                parts[4] = asio::buffer("\r\n", 2);
            }
            parts[2] = asio::buffer(pending_);
            parts[3] = asio::buffer(bytes.data(), bytes.size());
        }
        if (asio::buffer_size(parts) == 0) co_return std::nullopt;
        auto [ec, n] = co_await asio::async_write(stream_, parts, useTuple);
        (void)n;
        head_.clear();
        pending_.clear();
        if (ec) {
            failed_ = true;
            ctx_->cancel();
            co_return failure();
        }
        sent_ += body;
        co_return std::nullopt;
    }

    asio::awaitable<maybeError> sendRaw(asio::const_buffer raw) {
        auto [ec, n] = co_await asio::async_write(stream_, raw, useTuple);
        (void)n;
        if (ec) {
            failed_ = true;
            ctx_->cancel();
            co_return failure();
        }
        co_return std::nullopt;
    }

    beast::tcp_stream& stream_;
    contextPtr ctx_;
    bool headRequest_, http10_, closeAfter_;
    std::vector<std::pair<std::string, std::string>> headers_;
    int status_ = 0;
    bool committed_ = false;
    bool failed_ = false;
    framing mode_ = framing::none;
    std::uint64_t length_ = 0;
    std::uint64_t sent_ = 0;
    std::string head_;
    std::string pending_;
    std::array<char, 20> sizeLine_{};
};

}  // namespace

// One accepted connection: reads requests one after another and runs the
// handler for each. Registered with the service while it lives, so close()
// can shut it at any moment.
class connection {
public:
    connection(std::shared_ptr<serviceCore> service, tcp::socket socket)
        : service_(std::move(service)), stream_(std::move(socket)), buffer_(bufferLimit) {
        service_->live.insert(this);
        error_code ec;
        stream_.socket().set_option(tcp::no_delay(true), ec);
        auto peer = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_ = peer.address().to_string() + ":" + std::to_string(peer.port());
    }
    ~connection() { service_->live.erase(this); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    void abort() {
        error_code ec;
        stream_.socket().close(ec);
        if (request_) request_->cancel();
    }

    // Kept alive with no request under way: closing it loses nothing.
    bool idle() const { return idle_; }

    asio::awaitable<void> run() {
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

private:
    // Reads more input, failing at `deadline` (the stream closes the socket then).
    asio::awaitable<bool> readMore(clock::time_point deadline) {
        auto space = buffer_.max_size() - buffer_.size();
        if (space == 0) co_return false;
        stream_.expires_at(deadline);
        auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(std::min(space, readChunk)), useTuple);
        if (ec) co_return false;
        buffer_.commit(n);
        co_return true;
    }

    std::string_view input() const {
        auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // Reads, checks and answers one request. False when the connection ends.
    asio::awaitable<bool> serveOne(clock::time_point start) {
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
        if (head.state == headState::tooLarge) co_return co_await refuse(431, "Request Header Fields Too Large");
        if (head.state == headState::malformed) co_return co_await refuse(400, "Bad Request");

        httpRequest request;
        requestParser parser;
        parser.out = &request;
        parser.eager(false);
        parser.header_limit(static_cast<std::uint32_t>(limit + 1));
        // The length is judged below, once the handler has said whether it wants the body.
        parser.body_limit(boost::none);
        error_code ec;
        auto used = parser.put(asio::buffer(input().data(), head.size), ec);
        buffer_.consume(used);
        if (ec || !parser.is_header_done()) co_return co_await refuse(400, "Bad Request");

        auto parts = splitTarget(parser.method, parser.target);
        auto path = parts ? decodePath(parts->rawPath) : std::nullopt;
        request.peer = peer_;
        request.method = parser.method;
        if (path) {
            request.scheme = std::move(parts->scheme);
            request.path = std::move(*path);
            request.rawQuery = parts->rawQuery;
        }
        if (parser.chunked() || !request.transferEncoding.empty())
            request.contentLength = -1;
        else if (auto length = parser.content_length())
            request.contentLength = static_cast<std::int64_t>(*length);
        // A handler that answers from the head alone is not kept waiting for
        // a body, nor overruled by the service's limits on one.
        const bool fromHead = path && service_->handler.answersFromHead(request);

        if (!fromHead && request.contentLength > static_cast<std::int64_t>(bodyLimit))
            co_return co_await refuse(413, "Request Entity Too Large");
        // One Host header, and on HTTP/1.1 exactly one; at most one length, given
        // once: anything else is read differently by different parsers.
        if (parser.hostCount > 1 || (parser.version == 11 && parser.hostCount == 0) || parser.lengthRepeated)
            co_return co_await refuse(400, "Bad Request");
        // Only plain chunked bodies are understood; other codings could hide a body from us.
        if (!fromHead && !request.transferEncoding.empty() &&
            !(request.transferEncoding.size() == 1 && iequals(request.transferEncoding[0], "chunked")))
            co_return co_await refuse(501, "Not Implemented");
        if (!path) co_return co_await refuse(400, "Bad Request");

        // A body left unread ends the connection after the response: what
        // follows it on the wire cannot be told apart from a next request.
        const bool bodyUnread = fromHead && (!parser.is_done() || !request.transferEncoding.empty());
        parser.body_limit(bodyLimit);
        // A declared body is read and dropped, within the whole-request deadline.
        while (!fromHead && !parser.is_done()) {
            if (buffer_.size() > 0) {
                ec = {};
                auto n = parser.put(buffer_.data(), ec);
                buffer_.consume(n);
                if (ec == http::error::body_limit) co_return co_await refuse(413, "Request Entity Too Large");
                if (ec && ec != http::error::need_more) co_return co_await refuse(400, "Bad Request");
                if (!ec) continue;
                if (buffer_.size() == buffer_.max_size()) co_return co_await refuse(400, "Bad Request");
            }
            const bool more = co_await readMore(requestDeadline);
            if (!more) co_return false;
        }

        // Writes of the response fail once the write time-out has passed.
        stream_.expires_at(clock::now() + settings.writeTimeout);
        request_ = service_->root->child();
        request.context = request_;
        responseWriter response(stream_, request_, request.method == "HEAD", parser.version == 10,
                                bodyUnread || !parser.keep_alive());

        watch();
        bool reusable = false, threw = false;
        try {
            co_await service_->handler.ServeHTTP(response, request);
            reusable = co_await response.finish();
        } catch (...) {
            threw = true;
        }
        if (threw && !response.headSent()) {
            responseWriter fallback(stream_, request_, request.method == "HEAD", parser.version == 10, true);
            for (const auto& [name, value] : settings.refusalHeaders) fallback.setHeader(name, value);
            co_await replyError(fallback, 500, "Internal Server Error");
            co_await fallback.finish();
        }
        co_await stopWatching();
        request_->cancel();
        request_.reset();
        co_return reusable && !peerGone_ && !service_->closed;
    }

    // A refusal from the service itself; the connection closes after it.
    asio::awaitable<bool> refuse(int status, std::string_view message) {
        stream_.expires_at(clock::now() + service_->settings.writeTimeout);
        auto ctx = cancelContext::root();
        responseWriter response(stream_, ctx, false, false, true);
        for (const auto& [name, value] : service_->settings.refusalHeaders) response.setHeader(name, value);
        co_await replyError(response, status, message);
        co_await response.finish();
        co_return false;
    }

    // While the handler runs, a read on the socket notices a client that goes
    // away. Bytes it gets (a pipelined request) stay in the buffer.
    void watch() {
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

    asio::awaitable<void> stopWatching() {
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
    asio::awaitable<void> linger() {
        error_code ec;
        if (!stream_.socket().is_open()) co_return;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) co_return;
        stream_.expires_at(clock::now() + lingerTimeout);
        std::array<char, 1024> scratch;
        for (int i = 0; i < 1024; ++i) {
            auto [rec, n] = co_await stream_.async_read_some(asio::buffer(scratch), useTuple);
            (void)n;
            if (rec) break;
        }
        stream_.close();
    }

    std::shared_ptr<serviceCore> service_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::string peer_;
    contextPtr request_;
    bool watching_ = false;
    bool handlerDone_ = false;
    bool peerGone_ = false;
    bool idle_ = false;
    asio::steady_timer* watchDone_ = nullptr;
};

httpService::httpService(httpSettings settings, httpHandler& handler)
    : state_(std::make_shared<state>(settings, handler)) {}

httpService::~httpService() { close(); }

namespace {

bool outOfDescriptors(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

// Failures of one incoming connection that say nothing about the listener.
bool transient(const error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
           ec == boost::system::errc::protocol_error || ec == asio::error::timed_out ||
           ec == asio::error::try_again || ec == asio::error::interrupted;
}

asio::awaitable<void> serveConnection(std::shared_ptr<serviceCore> service, tcp::socket socket) {
    connection conn(std::move(service), std::move(socket));
    co_await conn.run();
}

}  // namespace

asio::awaitable<error> httpService::serve(tcp::acceptor& listener) {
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
        if (!outOfDescriptors(ec)) co_return error{ec.message()};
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

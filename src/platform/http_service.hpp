#pragma once
// The local HTTP/1.1 service: one coroutine per connection on the one
// io_context, fixed time-outs and limits, and a close that ends every
// connection at once. Handlers see plain values, not Beast types.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/cancel_context.hpp"
#include "core/error.hpp"

namespace lf {

namespace asio = boost::asio;

struct httpRequest {
    std::string peer;                                          // "address:port" of the client
    std::string host;                                          // first Host value, "" when absent
    std::string method;                                        // as sent, case kept
    std::string scheme;                                        // "" unless the request line carried an absolute URL
    std::string path;                                          // percent-decoded path of the target
    std::string rawQuery;                                      // text after the first "?", "" when none
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    // Declared body length: 0 when none, -1 when unknown (a transfer coding).
    std::int64_t contentLength = 0;
    std::vector<std::string> transferEncoding;  // every coding named, in order
    // Cancelled when the client goes away or a write of the response fails.
    contextPtr context;

    // First value of a header, name matched without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
};

class httpResponse {
public:
    virtual ~httpResponse() = default;
    // Set replaces every earlier value of the header; only before the head is written.
    virtual void setHeader(std::string_view name, std::string_view value) = 0;
    virtual void removeHeader(std::string_view name) = 0;
    // Writes the status line and headers. Without Content-Length the body is chunked.
    virtual asio::awaitable<maybeError> writeHead(int status) = 0;
    // Body bytes; writes the head with 200 first if not yet written. The bytes
    // must stay valid until the call completes.
    virtual asio::awaitable<maybeError> write(std::span<const std::uint8_t> bytes) = 0;
    asio::awaitable<maybeError> write(std::string_view text) {
        return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Pushes buffered bytes to the client now.
    virtual asio::awaitable<maybeError> flush() = 0;
    virtual bool canFlush() const { return true; }
};

// The plain-text refusal: no Content-Length, text/plain, nosniff, status, message + "\n".
asio::awaitable<void> replyError(httpResponse& response, int status, std::string_view message);

class httpHandler {
public:
    virtual ~httpHandler() = default;
    virtual asio::awaitable<void> ServeHTTP(httpResponse& response, httpRequest& request) = 0;
    // Asked once a request's head has been read, before its body. True: the
    // service calls ServeHTTP at once, without the limits it sets on a body
    // (413, 501), leaves any body unread and closes the connection after the
    // response. The request it sees has no context yet.
    virtual bool answersFromHead(const httpRequest&) const { return false; }
};

struct httpSettings {
    // From the start of reading a request to the end of its head.
    std::chrono::steady_clock::duration headerTimeout = std::chrono::seconds(4);
    // From the same start to the end of its body.
    std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(10);
    // From the end of reading the request: later writes of its response fail.
    std::chrono::steady_clock::duration writeTimeout = std::chrono::minutes(30);
    // A kept-alive connection with no new request for this long is closed.
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(30);
    // A head over this plus 4096 bytes of slack gets 431.
    std::size_t headerLimit = 8192;
    // Set on the service's own refusals (400, 413, 431, 501), which never reach
    // the handler, so they carry the same headers as every other response.
    std::vector<std::pair<std::string, std::string>> refusalHeaders;
};

class httpService {
public:
    httpService(httpSettings settings, httpHandler& handler);
    ~httpService();  // NOLINT(bugprone-exception-escape): see http_service.cpp
    httpService(const httpService&) = delete;
    httpService& operator=(const httpService&) = delete;

    // Accepts and serves until close() or an accept failure, and closes the
    // listener when it ends. Returns serviceClosed() after close(), else the failure.
    asio::awaitable<error> serve(asio::ip::tcp::acceptor listener);

    // Stops accepting and closes every connection at once, busy ones included.
    void close();

private:
    struct state;
    std::shared_ptr<state> state_;
};

// The result of serving a closed service, of the kind errorKind::serviceClosed.
const error& serviceClosed();

}  // namespace lf

#pragma once
// A small HTTP/1.1 client for device probes: one connection per request,
// leaving from a fixed local address, with short phase deadlines and nothing
// a device can use to hold the finder or fill its memory. Redirects are never
// followed; no proxy, keep-alive, compression or cookies. Callers see plain
// values, not Beast types.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/cancel_context.hpp"
#include "core/ipv4.hpp"

namespace lf {

namespace asio = boost::asio;

// The caller gives every figure: the probe's own come from its settings.
struct httpClientSettings {
    // Every connection leaves from here; the invalid address lets the system choose.
    ipv4 localAddress;
    // From opening the socket to an established connection.
    std::chrono::steady_clock::duration connectTimeout{};
    // From the end of writing the request to the end of the final answer's
    // head: interim (1xx) answers before it do not restart it.
    std::chrono::steady_clock::duration headerTimeout{};
    // From opening the socket to the last byte of the body: no phase outlives it.
    std::chrono::steady_clock::duration requestTimeout{};
    // Bytes of one head, exactly: status line, header lines and the blank
    // line. Each interim head is held to it on its own.
    std::size_t headerLimit = 0;
};

struct httpGet {
    ipv4 address;
    std::uint16_t port = 0;
    std::string target;  // origin form: "/api/find?local=1"
    std::string accept;  // the Accept header; none is sent when empty
};

// Why a step of an exchange brought nothing.
enum class httpFailure {
    failed,     // refused, reset, malformed, too large, or ended early
    timedOut,   // a deadline of the exchange passed
    cancelled,  // the exchange's context was cancelled
};

// A body read whole, or why not.
struct httpBody {
    std::string text;
    std::optional<httpFailure> failed;  // none: `text` is the whole body
};

// One GET on a connection of its own, in three steps: connect, send (write
// the request and read the final answer's head), read the body. Each step
// runs once, in that order; a step after a failed one fails at once.
// Move-only; the connection closes on close() or destruction, whichever comes
// first, and at a deadline or on cancellation if sooner.
class httpExchange {
public:
    struct state;
    explicit httpExchange(std::unique_ptr<state> s);
    httpExchange(httpExchange&&) noexcept;
    httpExchange& operator=(httpExchange&&) noexcept;
    ~httpExchange();

    // None once connected.
    asio::awaitable<std::optional<httpFailure>> connect();
    // Writes GET with exactly Host, the optional Accept and "Connection:
    // close", and reads the final answer's head, past any interim (1xx)
    // answers. None once the head is in; a 101 fails, since no upgrade was
    // asked for.
    asio::awaitable<std::optional<httpFailure>> send();

    // Of the head that send() read.
    int status() const;
    // The first Content-Type value; none when the header is absent.
    std::optional<std::string_view> contentType() const;
    // The declared Content-Length; none when the length is unknown.
    std::optional<std::uint64_t> contentLength() const;

    // The whole body; a failure on a read error, a deadline, cancellation,
    // a body shorter than declared or longer than `maxBytes`. At most
    // `maxBytes` bytes of body are ever held.
    asio::awaitable<httpBody> readBody(std::uint64_t maxBytes);

    void close();

private:
    std::unique_ptr<state> s_;
};

class httpClient {
public:
    explicit httpClient(httpClientSettings settings) : settings_(settings) {}

    // An exchange for `request` under `ctx`, on `ex`: nothing happens before
    // its connect(). Safe to call from many tasks at once; the client holds
    // no state between requests.
    httpExchange open(const asio::any_io_executor& ex, contextPtr ctx, httpGet request) const;

private:
    httpClientSettings settings_;
};

}  // namespace lf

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

#include <boost/asio/awaitable.hpp>

#include "core/cancel_context.hpp"
#include "core/ipv4.hpp"

namespace lf {

namespace asio = boost::asio;

struct httpClientSettings {
    // Every connection leaves from here; the invalid address lets the system choose.
    ipv4 localAddress;
    // From opening the socket to an established connection.
    std::chrono::steady_clock::duration connectTimeout = std::chrono::milliseconds(900);
    // From the end of writing the request to the end of the final answer's
    // head: interim (1xx) answers before it do not restart it.
    std::chrono::steady_clock::duration headerTimeout = std::chrono::milliseconds(4500);
    // From opening the socket to the last byte of the body: no phase outlives it.
    std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(6);
    // Bytes of one head, exactly: status line, header lines and the blank
    // line. Each interim head is held to it on its own.
    std::size_t headerLimit = 8192;
};

struct httpGet {
    ipv4 address;
    std::uint16_t port = 0;
    std::string target;  // origin form: "/api/find?local=1"
    std::string accept;  // the Accept header; none is sent when empty
};

// The head of one answer, with its connection still open for the body.
// Move-only; the connection is closed by close() or on destruction, whichever
// comes first, and by the request's deadline or cancellation if sooner.
class httpAnswer {
public:
    struct exchange;
    explicit httpAnswer(std::shared_ptr<exchange> x);
    httpAnswer(httpAnswer&&) noexcept;
    // Both close the exchange; see http_client.cpp for why they may be noexcept.
    httpAnswer& operator=(httpAnswer&&) noexcept;  // NOLINT(bugprone-exception-escape)
    ~httpAnswer();                                 // NOLINT(bugprone-exception-escape)

    int status() const;
    // The first Content-Type value; none when the header is absent.
    std::optional<std::string_view> contentType() const;
    // The declared Content-Length; none when the length is unknown.
    std::optional<std::uint64_t> contentLength() const;

    // The whole body, or none on a read error, the request's deadline,
    // cancellation, a body shorter than declared or longer than `maxBytes`.
    // At most `maxBytes` bytes of body are ever held. Once only.
    asio::awaitable<std::optional<std::string>> readBody(std::uint64_t maxBytes);

    void close();

private:
    std::shared_ptr<exchange> x_;
};

class httpClient {
public:
    explicit httpClient(httpClientSettings settings) : settings_(settings) {}

    // Connects, writes GET with exactly Host, the optional Accept and
    // "Connection: close", and reads the final answer's head, past any
    // interim (1xx) answers. None when no answer arrives: refused, timed out,
    // cancelled, too large, malformed, or a 101, since no upgrade was asked
    // for. Safe to call from many tasks at once; it holds no state between
    // requests.
    asio::awaitable<std::optional<httpAnswer>> get(contextPtr ctx, httpGet request) const;

private:
    httpClientSettings settings_;
};

}  // namespace lf

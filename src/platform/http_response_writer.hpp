#pragma once
// The response writer: one response on a connection, framed by us. The head
// is held back until the first body bytes, a flush or the end of the handler,
// so that small replies leave in one write and get an exact Content-Length;
// a longer body without a declared length goes out chunked (or, for
// HTTP/1.0, until the close).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/cancel_context.hpp"
#include "platform/http_service.hpp"

namespace lf {

class responseWriter final : public httpResponse {
public:
    // `ctx` is cancelled when a write fails. `closeAfter`: the connection ends
    // after this response, which then says "Connection: close".
    responseWriter(boost::beast::tcp_stream& stream, contextPtr ctx, bool headRequest, bool http10, bool closeAfter);

    void setHeader(std::string_view name, std::string_view value) override;
    void removeHeader(std::string_view name) override;
    asio::awaitable<maybeError> writeHead(int status) override;
    asio::awaitable<maybeError> write(std::span<const std::uint8_t> bytes) override;
    asio::awaitable<maybeError> flush() override;

    // Ends the response after the handler returned. False when the connection
    // cannot carry another request.
    asio::awaitable<bool> finish();

    bool headSent() const { return committed_; }

private:
    enum class framing { none, fixed, chunked, untilClose };

    bool bodyless() const { return status_ < 200 || status_ == 204 || status_ == 304; }
    maybeError failure() const;
    bool declared();
    void commit(bool ending);
    asio::awaitable<maybeError> send(std::span<const std::uint8_t> bytes);
    asio::awaitable<maybeError> sendRaw(asio::const_buffer raw);

    boost::beast::tcp_stream& stream_;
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

}  // namespace lf

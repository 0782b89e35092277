// Framing and writing one response.
#include "platform/http_response_writer.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

namespace lf {

namespace http = boost::beast::http;

namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t smallBody = 4096;  // body bytes held back to send with the head

bool iequals(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }

// Header text can never end its line early or hide a NUL.
std::string clean(std::string_view text) {
    std::string out(text);
    // One space for each such byte, so the length of the text stays the same.
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return out;
}

}  // namespace

responseWriter::responseWriter(boost::beast::tcp_stream& stream, contextPtr ctx, bool headRequest, bool http10,
                               bool closeAfter)
    : stream_(stream), ctx_(std::move(ctx)), headRequest_(headRequest), http10_(http10), closeAfter_(closeAfter) {}

// The first header of that name is replaced in place and later ones are erased. Once the head is
// formatted a change could not reach the client, so it is ignored.
void responseWriter::setHeader(std::string_view name, std::string_view value) {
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

void responseWriter::removeHeader(std::string_view name) {
    if (committed_) return;
    std::erase_if(headers_, [&](auto& h) { return iequals(h.first, name); });
}

asio::awaitable<maybeError> responseWriter::writeHead(int status) {
    // Only records the status; the first call wins, and the clamp keeps it at three digits.
    if (status_ == 0) status_ = std::clamp(status, 100, 999);
    co_return failure();
}

asio::awaitable<maybeError> responseWriter::write(std::span<const std::uint8_t> bytes) {
    // Must come before bodyless(), which would count the unset status 0 as one below 200.
    if (status_ == 0) status_ = 200;
    if (failed_) co_return failure();
    if (bodyless()) co_return error{errorKind::bodyNotAllowed};
    if (!committed_) {
        // With 4000 bytes held, 96 more are kept back (4096), but 97 commit the head and leave
        // together with the held ones. A declared length needs no holding back.
        if (!declared() && pending_.size() + bytes.size() <= smallBody) {
            pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            co_return std::nullopt;
        }
        commit(false);
    }
    co_return co_await send(bytes);
}

asio::awaitable<maybeError> responseWriter::flush() {
    if (status_ == 0) status_ = 200;
    // After the commit nothing is held back, so there is nothing to flush.
    if (failed_ || committed_) co_return failure();
    commit(false);
    co_return co_await send({});
}

asio::awaitable<bool> responseWriter::finish() {
    if (status_ == 0) status_ = 200;
    if (!failed_ && !committed_) {
        // The handler is done, so pending_ is the whole body and its size is the exact length.
        commit(true);
        (void)co_await send({});
    }
    if (!failed_ && mode_ == framing::chunked && !headRequest_) {
        static constexpr std::string_view last = "0\r\n\r\n";
        const auto lastFailed = co_await sendRaw(asio::buffer(last));
        if (lastFailed) failed_ = true;
    }
    // With 10 bytes declared and 7 sent, the client would take the next response for the missing
    // 3, so the connection must end. A HEAD reply sends no body and is exempt.
    if (mode_ == framing::fixed && !headRequest_ && sent_ != length_) closeAfter_ = true;
    co_return !failed_ && !closeAfter_ && mode_ != framing::untilClose;
}

maybeError responseWriter::failure() const {
    if (failed_) return error{errorKind::connectionLost};
    return std::nullopt;
}

// True (and length_ set) when the handler declared a valid Content-Length.
bool responseWriter::declared() {
    for (auto& [name, value] : headers_) {
        if (!iequals(name, "Content-Length")) continue;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be a number: "12x" stops early and an overflow sets ec, and neither
        // counts as declared.
        if (ec == std::errc{} && end == value.data() + value.size() && !value.empty()) {
            length_ = n;
            return true;
        }
    }
    // An unusable length must not go out beside the framing that commit() picks instead.
    removeHeader("Content-Length");
    return false;
}

// Fixes the framing and formats the head. At the end of the handler an
// undeclared body gets its exact length.
void responseWriter::commit(bool ending) {
    if (bodyless()) {
        removeHeader("Content-Length");
        mode_ = framing::none;
    } else if (declared()) {
        mode_ = framing::fixed;
    } else if (ending) {
        // For HEAD too, pending_ holds what the handler wrote, so the length is reported though
        // send() drops the bytes.
        length_ = pending_.size();
        setHeader("Content-Length", std::to_string(length_));
        mode_ = framing::fixed;
    } else if (http10_) {
        // HTTP/1.0 has no chunked coding, so only the close can mark the end of the body.
        mode_ = framing::untilClose;
        closeAfter_ = true;
    } else {
        setHeader("Transfer-Encoding", "chunked");
        mode_ = framing::chunked;
    }
    if (http10_) closeAfter_ = true;
    if (closeAfter_) setHeader("Connection", "close");

    auto reason = http::obsolete_reason(static_cast<http::status>(status_));
    // Beast names an unknown status with a text in angle brackets; the reason is left empty
    // instead.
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
    // Set last, because setHeader() and removeHeader() do nothing once it is true and the steps
    // above rely on them.
    committed_ = true;
}

// Sends the unsent head, held-back bytes and `bytes` in one gathered write.
asio::awaitable<maybeError> responseWriter::send(std::span<const std::uint8_t> bytes) {
    std::size_t body = pending_.size() + bytes.size();
    if (mode_ == framing::none || headRequest_) body = 0;
    // With 10 declared and 8 sent, 3 more bytes make 11, and the write is refused whole.
    if (mode_ == framing::fixed && sent_ + body > length_) co_return error{errorKind::responseTooLong};

    std::array<asio::const_buffer, 5> parts{};
    parts[0] = asio::buffer(head_);
    // A chunk of size 0 would end a chunked body, so an empty write gets no size line.
    if (body > 0) {
        if (mode_ == framing::chunked) {
            // 4097 bytes give "1001". A 64-bit size needs at most 16 hex digits, which with CRLF
            // fit the 20 characters.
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
    // The buffers point into head_, pending_, sizeLine_ and the caller's bytes, so none may change
    // until the write completes; the clearing waits for that.
    auto [ec, n] = co_await asio::async_write(stream_, parts, useTuple);
    (void)n;
    head_.clear();
    pending_.clear();
    if (ec) {
        failed_ = true;
        // Tells whoever watches the context that the client can no longer be answered.
        ctx_->cancel();
        co_return failure();
    }
    // Counts body bytes only, not the head or chunk lines, so that it compares with length_.
    sent_ += body;
    co_return std::nullopt;
}

// Bypasses framing and leaves sent_ alone; finish() uses it for the last chunk.
asio::awaitable<maybeError> responseWriter::sendRaw(asio::const_buffer raw) {
    auto [ec, n] = co_await asio::async_write(stream_, raw, useTuple);
    (void)n;
    if (ec) {
        failed_ = true;
        ctx_->cancel();
        co_return failure();
    }
    co_return std::nullopt;
}

}  // namespace lf

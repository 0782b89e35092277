#pragma once
// The request parser: Beast's parser with our callbacks, filling our request
// record from a complete head and dropping body bytes. It also names the
// heads that different parsers would read differently.

#include <cstdint>
#include <string>

#include <boost/beast/http/basic_parser.hpp>

#include "platform/http_service.hpp"

namespace lf {

class requestParser final : public boost::beast::http::basic_parser<true> {
public:
    // Fills `out` with the headers, the first Host value and the codings named.
    requestParser(httpRequest& out, std::size_t headerLimit);

    std::string method, target;
    int version = 0;

    // Two Host headers, none on HTTP/1.1, or a length given twice or as a list.
    bool ambiguous() const;
    // No coding, or exactly "chunked": the only bodies we can frame.
    bool codingsUnderstood() const;
    // 0 when none, -1 when unknown (a transfer coding), else the Content-Length,
    // held at the largest int64 when it is larger.
    std::int64_t declaredLength() const;

private:
    using sv = boost::beast::string_view;
    using error_code = boost::system::error_code;
    void on_request_impl(boost::beast::http::verb, sv m, sv t, int v, error_code&) override;
    void on_response_impl(int, sv, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field f, sv name, sv value, error_code&) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(sv body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, sv, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, sv body, error_code&) override { return body.size(); }
    void on_finish_impl(error_code&) override {}

    httpRequest& out_;
    int hostCount_ = 0;
    bool sawLength_ = false;
    bool lengthRepeated_ = false;
    std::uint64_t length_ = 0;  // the Content-Length; 0 without one
};

}  // namespace lf

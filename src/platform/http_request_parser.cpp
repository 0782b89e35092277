// Our callbacks on Beast's request parser.
#include "platform/http_request_parser.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace lf {

namespace http = boost::beast::http;

requestParser::requestParser(httpRequest& out, std::size_t headerLimit) : out_(out) {
    eager(false);
    header_limit(static_cast<std::uint32_t>(headerLimit));
    // The connection judges the length itself, once the handler has said
    // whether it wants the body, and sets the limit for reading one.
    body_limit(boost::none);
}

bool requestParser::ambiguous() const {
    return hostCount_ > 1 || (version == 11 && hostCount_ == 0) || lengthRepeated_;
}

bool requestParser::codingsUnderstood() const {
    const auto& codings = out_.transferEncoding;
    return codings.empty() || (codings.size() == 1 && boost::beast::iequals(codings[0], "chunked"));
}

std::int64_t requestParser::declaredLength() const {
    if (chunked() || !out_.transferEncoding.empty()) return -1;
    // Beast reads up to 2^64 - 1; above 2^63 - 1 a plain cast would turn a
    // huge length negative, and so "unknown" rather than too large.
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(length_, most));
}

void requestParser::on_request_impl(http::verb, sv m, sv t, int v, error_code&) {
    method = m;
    target = t;
    version = v;
}

void requestParser::on_field_impl(http::field f, sv name, sv value, error_code&) {
    out_.headers.emplace_back(name, value);
    if (f == http::field::host && hostCount_++ == 0) out_.host = value;
    if (f == http::field::content_length) {
        lengthRepeated_ |= sawLength_ || value.find(',') != sv::npos;
        sawLength_ = true;
        // Beast has checked the value (digits, within 64 bits, a list of equal
        // ones) before this call. Read here rather than through content_length(),
        // whose boost::optional g++ 12 and 14 take for uninitialized once inlined.
        std::from_chars(value.begin(), value.end(), length_);
    }
    if (f == http::field::transfer_encoding)
        for (auto coding : http::token_list{value}) out_.transferEncoding.emplace_back(coding);
}

}  // namespace lf

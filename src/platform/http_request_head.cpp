// The request-head rules over plain bytes.
#include "platform/http_request_head.hpp"

#include <algorithm>
#include <cctype>

namespace lf {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

headScan scanHead(std::string_view data, std::size_t limit, std::size_t from) {
    // Steps back three bytes: with from at 10 the search starts at 7, so a terminator split
    // between two reads is still found.
    from = from > 3 ? from - 3 : 0;
    auto end = data.find("\r\n\r\n", from);
    // The line checks run through the CRLF of the last header line and stop before the blank line.
    // Without a terminator they cover all the data so far.
    std::size_t stop = end == std::string_view::npos ? data.size() : end + 2;
    for (std::size_t i = data.find('\n', from); i < stop; i = data.find('\n', i + 1)) {
        if (i == 0 || data[i - 1] != '\r') return {headState::malformed};
        // An LF that is the last byte so far cannot be judged for a fold yet; the step back of
        // three bytes meets it again on the next call.
        if (i + 1 < stop && (data[i + 1] == ' ' || data[i + 1] == '\t')) return {headState::malformed};
    }
    // Reached only when the lines passed, so malformed wins over too large. Once limit bytes hold
    // no terminator, none can fit.
    if (end == std::string_view::npos) return {data.size() >= limit ? headState::tooLarge : headState::incomplete};
    if (end + 4 > limit) return {headState::tooLarge};
    return {headState::complete, end + 4};
}

std::optional<std::string> decodePath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // Both digits must be present: "%4" has size 2 and fails at i = 0, "%41" has size 3 and
        // goes on.
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        // Decoded once only: "%2541" gives "%41", and "%2F" gives 2 * 16 + 15 = 47, a plain slash.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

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
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                   c == '.';
        };
        if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
            !std::all_of(scheme.begin(), scheme.end(), schemeChar))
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
    // Only the first "?" splits: "/a?b?c" gives the path "/a" and the query "b?c".
    auto q = rest.find('?');
    parts.rawPath = rest.substr(0, q);
    if (q != std::string_view::npos) parts.rawQuery = rest.substr(q + 1);
    return parts;
}

}  // namespace lf

// The refusal order of a request head.
#include "platform/http_head_verdict.hpp"

namespace lf {

namespace {

headVerdict refusal(int status, std::string_view message) { return {status, message, false, false}; }

constexpr std::string_view badRequest = "Bad Request";

}  // namespace

headVerdict judgeHead(const headFacts& head) {
    if (head.scan == headState::tooLarge) return refusal(431, "Request Header Fields Too Large");
    if (head.scan != headState::complete || !head.parsed) return refusal(400, badRequest);
    // A handler that answers from the head alone is not kept waiting for a
    // body, nor overruled by the service's limits on one.
    const bool fromHead = head.pathDecoded && head.answersFromHead;
    if (!fromHead && head.contentLength > static_cast<std::int64_t>(requestBodyLimit))
        return refusal(413, "Request Entity Too Large");
    // One Host header, and on HTTP/1.1 exactly one; at most one length, given
    // once: anything else is read differently by different parsers.
    if (head.ambiguous) return refusal(400, badRequest);
    // Only plain chunked bodies are understood; other codings could hide a body from us.
    if (!fromHead && !head.codingsUnderstood) return refusal(501, "Not Implemented");
    if (!head.pathDecoded) return refusal(400, badRequest);
    // A body left unread ends the connection after the response: what
    // follows it on the wire cannot be told apart from a next request.
    headVerdict served;
    served.readBody = !fromHead;
    served.closeAfter = fromHead && (head.bodyFollows || head.transferCoded);
    return served;
}

}  // namespace lf

// The refusal order of a request head.
#include "platform/http_head_verdict.hpp"

namespace lf {

headVerdict judgeHead(const headFacts& head) {
    if (head.scan == headState::tooLarge) return {headTooLarge};
    if (head.scan != headState::complete || !head.parsed) return {badRequest};
    // A handler that answers from the head alone is not kept waiting for a
    // body, nor overruled by the service's limits on one.
    const bool fromHead = head.pathDecoded && head.answersFromHead;
    if (!fromHead && head.contentLength > static_cast<std::int64_t>(requestBodyLimit)) return {bodyTooLarge};
    // One Host header, and on HTTP/1.1 exactly one; at most one length, given
    // once: anything else is read differently by different parsers.
    if (head.ambiguous) return {badRequest};
    // Only plain chunked bodies are understood; other codings could hide a body from us.
    if (!fromHead && !head.codingsUnderstood) return {codingNotImplemented};
    if (!head.pathDecoded) return {badRequest};
    // A body left unread ends the connection after the response: what
    // follows it on the wire cannot be told apart from a next request.
    return {{}, !fromHead, fromHead && (head.bodyFollows || head.transferCoded)};
}

}  // namespace lf

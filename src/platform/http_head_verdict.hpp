#pragma once
// What the service does with a request once its head is read, apart from any
// socket: which refusal it gets, in which order the faults are looked at, and
// whether the body is read or left unread. Plain standard C++, so the order is
// tested as a table.

#include <cstdint>
#include <string_view>

#include "platform/http_request_head.hpp"

namespace lf {

// A request body is read only to be dropped; a longer one gets 413.
constexpr std::uint64_t requestBodyLimit = std::uint64_t{64} * 1024;

// The service's own refusals, which never reach the handler.
struct refusal {
    int status = 0;
    std::string_view message;
};
constexpr refusal badRequest{400, "Bad Request"};
constexpr refusal bodyTooLarge{413, "Request Entity Too Large"};
constexpr refusal headTooLarge{431, "Request Header Fields Too Large"};
constexpr refusal codingNotImplemented{501, "Not Implemented"};

// The facts of one head. Those after `parsed` are known only for a parsed head.
struct headFacts {
    headState scan = headState::complete;  // where the head ends; never incomplete here
    bool parsed = false;                   // the parser took the whole head
    bool pathDecoded = false;              // the target splits and its path decodes
    bool answersFromHead = false;          // the handler's word, asked only of a decoded head
    std::int64_t contentLength = 0;        // 0 when none, -1 when unknown
    bool ambiguous = false;                // Host or length given in a way parsers read differently
    bool codingsUnderstood = true;         // no transfer coding, or exactly "chunked"
    bool bodyFollows = false;              // the parser expects body bytes after the head
    bool transferCoded = false;            // the head names a transfer coding
};

struct headVerdict {
    refusal refused;          // status 0 when the request is served
    bool readBody = false;    // served: the service reads and drops the body first
    bool closeAfter = false;  // served: a body stays unread, so the connection ends after the response

    bool served() const { return refused.status == 0; }
};

headVerdict judgeHead(const headFacts& head);

}  // namespace lf

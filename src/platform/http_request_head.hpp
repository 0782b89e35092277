#pragma once
// The rules for the bytes of a request head, apart from any socket: where the
// head ends (and which line endings and folds refuse it), how the target
// splits into scheme, path and query, and how the path is percent-decoded.
// Plain standard C++, so that the rules are tested as tables of bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lf {

// Where the head of a request ends in the bytes read so far.
enum class headState { incomplete, complete, malformed, tooLarge };
struct headScan {
    headState state;
    std::size_t size = 0;  // bytes of the head, its final CRLF CRLF included (complete only)
};

// The head must end with CRLF CRLF within `limit` bytes. A bare LF and an
// obsolete line fold are refused here, before the parser (which accepts folds).
// Bytes before `from` were looked at by an earlier call, except the last
// three, which may begin the end of the head.
headScan scanHead(std::string_view data, std::size_t limit, std::size_t from);

// Percent-decoding of a path; none for a bad escape or an encoded NUL.
std::optional<std::string> decodePath(std::string_view raw);

struct targetParts {
    std::string scheme;         // lower case; "" unless the target is an absolute URL
    std::string_view rawPath;   // still percent-encoded; "" when the form has no path
    std::string_view rawQuery;  // after the first "?"
};

// Splits a request target: origin form "/p?q", "*", absolute form
// "scheme://authority/p?q" (or "scheme:opaque"), and CONNECT's authority form.
// None for a target of no such form. The views point into `target`.
std::optional<targetParts> splitTarget(std::string_view method, std::string_view target);

}  // namespace lf

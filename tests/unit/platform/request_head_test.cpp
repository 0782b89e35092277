// The request-head rules as tables of bytes, without a socket.

#include "platform/http_request_head.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lf {
namespace {

// Lets a failed row print a word such as "tooLarge" in place of a bare enum value.
const char* name(headState s) {
    switch (s) {
        case headState::incomplete: return "incomplete";
        case headState::complete: return "complete";
        case headState::malformed: return "malformed";
        case headState::tooLarge: return "tooLarge";
    }
    return "?";
}

// In each row `limit` is the largest head allowed and `from` is the offset where the new bytes
// begin, as when more data has arrived after an incomplete result.
TEST(requestHead, WhereTheHeadEnds) {
    // 14 bytes of request line, 7 of header, and three CRLF pairs. The closing CRLF CRLF starts at
    // offset 23, which the rows with a split end rely on: from 24 only its first CR is old, from
    // 26 only its last LF is new.
    const std::string head = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";  // 27 bytes
    struct row {
        std::string label, data;
        std::size_t limit, from;
        headState state;
        std::size_t size;
    };
    // The limit counts the head alone, so body bytes don't matter to it. An unended head is too
    // large as soon as its length reaches the limit: the 23 bytes of the "yyyy" rows fail at 23,
    // because the end would need more, but are merely incomplete at 24.
    const std::vector<row> rows = {
        {"whole head", head, 100, 0, headState::complete, 27},
        {"body bytes after it are not counted", head + "abc\n def", 100, 0, headState::complete, 27},
        {"a body that begins with a space is no fold", head + " x", 100, 0, headState::complete, 27},
        {"not ended yet", "GET / HTTP/1.1\r\nHost: h\r\n", 100, 0, headState::incomplete, 0},
        {"nothing yet", "", 100, 0, headState::incomplete, 0},
        {"bare LF after the request line", "GET / HTTP/1.1\nHost: h\r\n\r\n", 100, 0, headState::malformed, 0},
        {"bare LF inside the headers", "GET / HTTP/1.1\r\nHost: h\nX: y\r\n\r\n", 100, 0, headState::malformed, 0},
        {"bare LF before the end is seen", "GET / HTTP/1.1\r\nX: y\n", 100, 0, headState::malformed, 0},
        {"LF LF as the end", "GET / HTTP/1.1\r\nHost: h\n\n", 100, 0, headState::malformed, 0},
        {"LF as the first byte", "\nGET / HTTP/1.1\r\n\r\n", 100, 0, headState::malformed, 0},
        {"fold with a space", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 100, 0, headState::malformed, 0},
        {"fold with a tab", "GET / HTTP/1.1\r\nX: a\r\n\tb\r\n\r\n", 100, 0, headState::malformed, 0},
        {"fold of the first header", "GET / HTTP/1.1\r\n Host: h\r\n\r\n", 100, 0, headState::malformed, 0},
        {"exactly at the limit", head, 27, 0, headState::complete, 27},
        {"one byte over the limit", head, 26, 0, headState::tooLarge, 0},
        {"unended at the limit", "GET / HTTP/1.1\r\nX: yyyy", 23, 0, headState::tooLarge, 0},
        {"unended below the limit", "GET / HTTP/1.1\r\nX: yyyy", 24, 0, headState::incomplete, 0},
        // Read on: the end may have begun in the three bytes looked at before.
        {"end split after CR", head, 100, 24, headState::complete, 27},
        {"end split after CRLF CR", head, 100, 26, headState::complete, 27},
        {"fold right after the old bytes", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 100, 22, headState::malformed, 0},
    };
    for (const auto& r : rows) {
        auto got = scanHead(r.data, r.limit, r.from);
        EXPECT_STREQ(name(got.state), name(r.state)) << r.label;
        // The 0 in the other rows is a filler; size is checked for a complete head only.
        if (r.state == headState::complete) {
            EXPECT_EQ(got.size, r.size) << r.label;
        }
    }
}

TEST(requestHead, PercentDecodingOfThePath) {
    struct row {
        std::string raw;
        std::optional<std::string> decoded;
    };
    // Each escape becomes one byte, in a single pass, and the result need not be UTF-8, as %ff
    // shows. Decoding can produce slashes and dot segments, which are left in place: "/%2e%2E/"
    // gives "/../", so a check made on the raw text would not see them. A plus stays a plus. A
    // NUL, a bad digit or an escape cut short refuses the whole path; in "/%%41" the first percent
    // sign is followed by "%4", which is no pair of digits.
    const std::vector<row> rows = {
        {"/plain/path", "/plain/path"},
        {"", ""},
        {"/a%20b", "/a b"},
        {"/%66inder.js", "/finder.js"},
        {"/assets%2Fx", "/assets/x"},
        {"/%2e%2E/", "/../"},
        {"/%41%42c", "/ABc"},
        {"/%0a", "/\n"},
        {"/%ff", "/\xff"},
        {"/a+b", "/a+b"},
        {"/%00", std::nullopt},
        {"/%zz", std::nullopt},
        {"/%g0", std::nullopt},
        {"/%4", std::nullopt},
        {"/%", std::nullopt},
        {"%", std::nullopt},
        {"/%%41", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(decodePath(r.raw), r.decoded) << r.raw;
}

TEST(requestHead, SplittingTheTarget) {
    struct row {
        std::string method, target;
        bool valid;
        std::string scheme, path, query;
    };
    // Only the first question mark splits, and the path stays encoded, so the %3F in "/%3F?x" does
    // not start the query. An absolute target loses its authority and has its scheme put in lower
    // case. The method matters: "h:443" is scheme "h" under GET, but host and port under CONNECT,
    // which leaves all three parts empty.
    const std::vector<row> rows = {
        {"GET", "/p", true, "", "/p", ""},
        {"GET", "/p?q=1&r", true, "", "/p", "q=1&r"},
        {"GET", "/p?", true, "", "/p", ""},
        {"GET", "/p?a?b", true, "", "/p", "a?b"},
        {"GET", "/%3F?x", true, "", "/%3F", "x"},
        {"OPTIONS", "*", true, "", "*", ""},
        {"GET", "http://h:1/p?q", true, "http", "/p", "q"},
        {"GET", "HTTP://h:1/p", true, "http", "/p", ""},
        {"GET", "http://h:1", true, "http", "", ""},
        {"GET", "http://h:1?q", true, "http", "", "q"},
        {"GET", "web+x.1-a://h/p", true, "web+x.1-a", "/p", ""},
        {"GET", "mailto:someone?x", true, "mailto", "", "x"},
        {"GET", "h:443", true, "h", "", ""},
        {"CONNECT", "h:443", true, "", "", ""},
        {"GET", "", false, "", "", ""},
        {"GET", "nothing", false, "", "", ""},
        {"GET", ":x", false, "", "", ""},
        {"GET", "1http://h/", false, "", "", ""},
        {"GET", "ht_tp://h/", false, "", "", ""},
    };
    for (const auto& r : rows) {
        auto got = splitTarget(r.method, r.target);
        // An ASSERT, since the lines below dereference the result; a mismatch therefore ends the
        // test and the later rows do not run.
        ASSERT_EQ(got.has_value(), r.valid) << r.method << " " << r.target;
        if (!got) continue;
        EXPECT_EQ(got->scheme, r.scheme) << r.target;
        EXPECT_EQ(got->rawPath, r.path) << r.target;
        EXPECT_EQ(got->rawQuery, r.query) << r.target;
    }
}

}  // namespace
}  // namespace lf

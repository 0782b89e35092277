// The order in which a request head's faults are judged, as a table of facts.

#include "platform/http_head_verdict.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lf {
namespace {

// A head that parsed, decoded and asks for nothing unusual: served, body read.
headFacts plain() {
    // Facts left out here keep the defaults of headFacts, so a row that changes one fact differs
    // from a served head in that fact alone.
    headFacts f;
    f.parsed = true;
    f.pathDecoded = true;
    return f;
}

constexpr auto big = static_cast<std::int64_t>(requestBodyLimit) + 1;  // one byte over the body limit

TEST(headVerdict, FaultsAreJudgedInOrder) {
    struct row {
        std::string label;
        headFacts facts;
        // Checked against both refused.status and served(), which must agree: a zero status and
        // served() go together.
        int status;  // 0: served
    };
    // Applies one change to a fresh plain head, so rows cannot affect one another.
    auto with = [](auto change) {
        headFacts f = plain();
        change(f);
        return f;
    };
    // Most rows carry two faults at once, and the expected status shows which one wins. Swapping
    // two checks in judgeHead therefore fails a row even though each fault is still caught.
    const std::vector<row> rows = {
        {"plain", plain(), 0},
        {"too large beats everything", with([](headFacts& f) {
             // Size comes first because a head that was cut off for its length cannot have parsed
             // either; judged by parsing, it would get 400 instead of 431.
             f.scan = headState::tooLarge;
             f.parsed = false;
             f.ambiguous = true;
         }),
         431},
        {"malformed bytes", with([](headFacts& f) {
             f.scan = headState::malformed;
             f.parsed = false;
         }),
         400},
        {"unparsed head, even one the handler would take", with([](headFacts& f) {
             // The handler's wish to answer from the head cannot rescue a head that did not parse.
             f.parsed = false;
             f.answersFromHead = true;
         }),
         400},
        {"body over the limit beats an ambiguous head", with([](headFacts& f) {
             f.contentLength = big;
             f.ambiguous = true;
         }),
         413},
        {"body over the limit beats an undecodable path", with([](headFacts& f) {
             f.contentLength = big;
             f.pathDecoded = false;
         }),
         413},
        {"body exactly at the limit",
         with([](headFacts& f) { f.contentLength = static_cast<std::int64_t>(requestBodyLimit); }), 0},
        {"unknown length is no length over the limit", with([](headFacts& f) { f.contentLength = -1; }), 0},
        {"ambiguous beats an unknown coding", with([](headFacts& f) {
             f.ambiguous = true;
             f.codingsUnderstood = false;
         }),
         400},
        {"unknown coding beats an undecodable path", with([](headFacts& f) {
             f.codingsUnderstood = false;
             f.pathDecoded = false;
         }),
         501},
        {"undecodable path", with([](headFacts& f) { f.pathDecoded = false; }), 400},
        // Answered from the head: the body limits are the handler's, the head's own faults are not.
        {"from the head: body over the limit", with([](headFacts& f) {
             f.answersFromHead = true;
             f.contentLength = big;
         }),
         0},
        {"from the head: unknown coding", with([](headFacts& f) {
             f.answersFromHead = true;
             f.codingsUnderstood = false;
         }),
         0},
        {"from the head: still ambiguous", with([](headFacts& f) {
             // Without answersFromHead the same two facts give 413. Waiving the body limit
             // uncovers the ambiguity, hence 400.
             f.answersFromHead = true;
             f.contentLength = big;
             f.ambiguous = true;
         }),
         400},
        {"a handler's word counts only for a decoded path", with([](headFacts& f) {
             // With the path undecoded, answersFromHead is ignored, so the body limit applies
             // again and outranks the path fault: 413, neither 0 nor 400.
             f.answersFromHead = true;
             f.pathDecoded = false;
             f.contentLength = big;
         }),
         413},
    };
    for (const auto& r : rows) {
        const auto got = judgeHead(r.facts);
        EXPECT_EQ(got.refused.status, r.status) << r.label;
        EXPECT_EQ(got.served(), r.status == 0) << r.label;
    }
}

TEST(headVerdict, RefusalsSayWhatTheStatusMeans) {
    // Designated initializers must follow the order in which headFacts declares its fields, so
    // reordering that struct breaks these rows.
    const struct {
        headFacts facts;
        std::string message;
    } rows[] = {
        {{.scan = headState::tooLarge}, "Request Header Fields Too Large"},
        {{.scan = headState::malformed}, "Bad Request"},
        {{.parsed = true, .pathDecoded = true, .contentLength = big}, "Request Entity Too Large"},
        {{.parsed = true, .pathDecoded = true, .codingsUnderstood = false}, "Not Implemented"},
    };
    for (const auto& r : rows) {
        const auto got = judgeHead(r.facts);
        EXPECT_EQ(got.refused.message, r.message);
        // Both flags describe served heads, so a refusal leaves them false.
        EXPECT_FALSE(got.readBody || got.closeAfter) << r.message;
    }
}

// Served heads: the service reads a body only for a handler that waits for
// one; a body left unread, or one whose framing is not ours, ends the connection.
TEST(headVerdict, WhatHappensToTheBody) {
    struct row {
        std::string label;
        bool fromHead, bodyFollows, transferCoded;
        bool readBody, closeAfter;
    };
    // The rows amount to two rules: readBody is the opposite of fromHead, even when no body
    // follows, and closeAfter holds when fromHead meets either bodyFollows or transferCoded.
    const std::vector<row> rows = {
        {"no body", false, false, false, true, false},
        {"body read and dropped", false, true, false, true, false},
        {"chunked body read and dropped", false, true, true, true, false},
        {"from the head, no body: kept alive", true, false, false, false, false},
        {"from the head, body unread", true, true, false, false, true},
        {"from the head, a coding named", true, false, true, false, true},
    };
    for (const auto& r : rows) {
        headFacts f = plain();
        f.answersFromHead = r.fromHead;
        f.bodyFollows = r.bodyFollows;
        f.transferCoded = r.transferCoded;
        const auto got = judgeHead(f);
        // The two flags mean nothing for a refused head, so the test stops here if one is refused.
        ASSERT_TRUE(got.served()) << r.label;
        EXPECT_EQ(got.readBody, r.readBody) << r.label;
        EXPECT_EQ(got.closeAfter, r.closeAfter) << r.label;
    }
}

}  // namespace
}  // namespace lf

// The scan stream endpoint over a real loopback connection, behind the
// request gate, with scripted scan entries in place of real scans.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "app/finder_server.hpp"
#include "platform/async.hpp"
#include "platform/loopback_client.hpp"

namespace lf {
namespace {

using namespace std::chrono_literals;
using test::loopbackClient;

// Stands between "/lan-finder/" and the rest of the path: SetUp puts it in the prefix, and the
// tests build their request paths from that prefix.
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// The null and empty fields leave no trace on the wire: normalStream shows such an event with
// type, checked and total alone.
scanEvent progress(std::int64_t checked, std::int64_t total) {
    return {eventType::progress, checked, total, nullptr, ""};
}
// A finished scan has checked everything, so one number fills both counts.
scanEvent done(std::int64_t n) { return {eventType::done, n, n, nullptr, ""}; }

// Undoes chunked framing; "!" marks a framing fault.
std::string dechunk(std::string_view body) {
    // For "5\r\nhello\r\n0\r\n\r\n" the first pass reads size 5, appends "hello" and drops those
    // five bytes and their line end; the second reads size 0, finds only "\r\n" left and returns
    // "hello". A fault keeps what was decoded so far, so a failed comparison shows how far the
    // stream got.
    std::string out;
    for (;;) {
        auto eol = body.find("\r\n");
        if (eol == std::string_view::npos) return out + "!";
        // Chunk sizes are hexadecimal: "10" means 16 bytes. std::stoul throws if the line doesn't
        // start with a number.
        std::size_t size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
        body.remove_prefix(eol + 2);
        // Exactly one empty line may follow the last chunk, so trailer fields or extra bytes count
        // as a fault.
        if (size == 0) return body == "\r\n" ? out : out + "!";
        // The chunk and its line end must both be there before the view is cut, since
        // remove_prefix past the end is undefined.
        if (body.size() < size + 2) return out + "!";
        out += body.substr(0, size);
        body.remove_prefix(size + 2);
    }
}

// `head` keeps the line end of its last header. has() relies on that: it looks for a whole line
// between two line ends, so the last header matches too, while the status line, with nothing
// before it, never does. The match is exact, including case.
struct reply {
    std::string head, body;
    bool has(std::string_view line) const {
        return head.find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
    }
    std::string status() const { return head.substr(0, head.find("\r\n")); }
};

reply parse(const std::string& raw) {
    // "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxy" splits into a head ending in "A: b\r\n" and the body
    // "xy". Without an empty line everything received becomes the head, so failure messages still
    // show it.
    auto at = raw.find("\r\n\r\n");
    if (at == std::string::npos) return {raw, ""};
    reply r{raw.substr(0, at + 2), raw.substr(at + 4)};
    if (r.has("Transfer-Encoding: chunked")) r.body = dechunk(r.body);
    return r;
}

// As the finder runs it: the service's own refusals carry the security headers too.
httpSettings withSecurityHeaders() {
    httpSettings settings;
    for (const auto& [name, value] : securityHeaders()) settings.refusalHeaders.emplace_back(name, value);
    return settings;
}

// Two threads share this fixture: io_ runs the service and the scripted scans, while the test
// thread talks to them through a blocking client. The flags and times that both touch are
// therefore atomic, and a test sets its script before it sends the request that will use it.
class scanStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port must be read before the listener is moved into serve() below, and the host and
        // the prefix must be set before the thread starts to answer.
        port_ = listener_.local_endpoint().port();
        server_.host = "127.0.0.1:" + std::to_string(port_);
        server_.prefix = "/lan-finder/" + token + "/";
        // Time is a counter that moves by one a call, so a test can tell from its value how many
        // times the server asked for it.
        server_.now = [this] { return ++clock_; };
        // The script is copied when a scan starts, so a test can replace it between two requests.
        server_.scan = [this](contextPtr ctx, eventSink sink) { return runScript(ctx, sink, scanScript_); };
        server_.expand = [this](contextPtr ctx, eventSink sink) { return runScript(ctx, sink, expandScript_); };
        // Spawned before run() is called: an io_context without work would return at once and end
        // the thread.
        asio::co_spawn(ioc_, service_.serve(std::move(listener_)), asio::detached);
        io_ = std::thread([this] { ioc_.run(); });
    }

    void TearDown() override {
        // close() is posted so that it runs on the service's own thread. The join then waits until
        // run() has no work left, and only after that may the members be destroyed.
        asio::post(ioc_, [this] { service_.close(); });
        io_.join();
    }

    struct script {
        std::vector<scanEvent> events;
        maybeError failed;             // what the scan ends with
        bool holdAfterEvents = false;  // then wait for `release_` or the request's end
    };

    // The script comes by value, so it lives in the coroutine's frame and the reference `e` stays
    // valid while the sink is awaited.
    asio::awaitable<maybeError> runScript(contextPtr ctx, eventSink sink, script s) {
        for (auto& e : s.events) {
            auto err = co_await sink(e);
            // Read after the sink returns, so it includes the tick that the server took for this
            // event.
            lastSinkTime_ = clock_.load();
            if (err) co_return err;
        }
        if (s.holdAfterEvents) {
            holding_ = true;
            // Ends after about 10 s (1000 waits of 10 ms) even if nobody releases it, so a failed
            // test can't block the join in TearDown for ever.
            for (int i = 0; i < 1000 && !release_ && !ctx->cancelled(); ++i) co_await sleepFor(ctx, 10ms);
            holding_ = false;
            if (ctx->cancelled()) {
                sawCancel_ = true;
                co_return ctx->err();
            }
            // Reached on release, or when the wait runs out. This last event does not update
            // lastSinkTime_.
            const scanEvent last = done(2);
            auto err = co_await sink(last);
            if (err) co_return err;
        }
        co_return s.failed;
    }

    // Each header in `extra` must bring its own line end; the final "\r\n" closes the head. If
    // `extra` holds an empty line and a body, that "\r\n" lands after the body instead: for
    // "0\r\n" it completes the last chunk.
    std::string request(std::string_view method, std::string_view rest, std::string_view extra = "") {
        return std::string(method) + " " + server_.prefix + std::string(rest) + " HTTP/1.1\r\nHost: " + server_.host +
               "\r\nConnection: close\r\n" + std::string(extra) + "\r\n";
    }

    reply fetch(std::string_view method, std::string_view rest, std::string_view extra = "") {
        loopbackClient c(port_);
        c.send(request(method, rest, extra));
        return parse(c.readToClose(10s));
    }

    // Polls for up to 5 s (500 waits of 10 ms). A failed ASSERT leaves only this helper, so the
    // calling test goes on.
    void waitFor(const std::atomic<bool>& flag, bool value) {
        for (int i = 0; i < 500 && flag != value; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(flag, value);
    }

    // Declaration order matters: the listener needs the context, and the service needs server_, so
    // both are built later and destroyed earlier than what they use.
    asio::io_context ioc_;
    // Port 0 lets the system pick a free port, so parallel runs don't collide.
    asio::ip::tcp::acceptor listener_{ioc_, {asio::ip::address_v4::loopback(), 0}};
    finderServer server_;
    httpService service_{withSecurityHeaders(), server_};
    std::thread io_;
    std::uint16_t port_ = 0;
    std::atomic<std::int64_t> clock_{1000};
    // Stays 0 until a scripted event has passed through the sink, which lets a test prove that no
    // scan ran.
    std::atomic<std::int64_t> lastSinkTime_{0};
    std::atomic<bool> holding_{false}, release_{false}, sawCancel_{false};
    script scanScript_{{progress(0, 2), done(2)}, std::nullopt};
    // The total of 510 instead of 2 shows which of the two entries answered.
    script expandScript_{{progress(0, 510), done(510)}, std::nullopt};
};

const std::string normalStream =
    "{\"type\":\"progress\",\"checked\":0,\"total\":2}\n"
    "{\"type\":\"done\",\"checked\":2,\"total\":2}\n";

const std::string wideStream =
    "{\"type\":\"progress\",\"checked\":0,\"total\":510}\n"
    "{\"type\":\"done\",\"checked\":510,\"total\":510}\n";

TEST_F(scanStreamTest, AcceptedRequestStreamsJSONLines) {
    auto r = fetch("GET", "api/find");
    EXPECT_EQ(r.status(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.has("Content-Type: application/x-ndjson; charset=utf-8")) << r.head;
    EXPECT_TRUE(r.has("Transfer-Encoding: chunked")) << r.head;
    EXPECT_FALSE(r.has("Content-Length")) << r.head;
    for (auto h : {"Cache-Control: no-store", "Referrer-Policy: no-referrer", "X-Content-Type-Options: nosniff",
                   "X-Frame-Options: DENY"})
        EXPECT_TRUE(r.has(h)) << h;
    EXPECT_EQ(r.body, normalStream);
    // Checked without waiting, so the flag must already be cleared when the client sees the
    // connection close.
    EXPECT_FALSE(server_.scanning);

    auto wide = fetch("GET", "api/find-full");
    EXPECT_EQ(wide.body, wideStream);
}

TEST_F(scanStreamTest, RequestsNotFromThePageAreRefused) {
    const std::string own = "http://" + server_.host;
    const std::string page = own + server_.prefix;
    struct row {
        std::string method, rest, headers;
        int status;
    };
    // The rows fix some fine points: a bare "?" passes but a query does not, and "Content-Length:
    // 0" counts as no body. An empty Origin is as good as none, while any other must match
    // exactly, down to the case of the scheme. A Referer must lie under the secret prefix, not
    // just on the same host. Of two Sec-Fetch-Site headers the first decides.
    const std::vector<row> rows = {
        {"GET", "api/find?x=1", "", 403},
        {"GET", "api/find?", "", 200},
        {"GET", "api/find-full?", "", 200},
        {"GET", "api/find", "Content-Length: 2\r\n\r\nab", 403},
        {"GET", "api/find", "Content-Length: 0\r\n", 200},
        {"GET", "api/find", "Transfer-Encoding: chunked\r\n\r\n0\r\n", 403},
        {"GET", "api/find", "Origin: http://localhost:" + std::to_string(port_) + "\r\n", 403},
        {"GET", "api/find", "Origin: " + own + "/\r\n", 403},
        {"GET", "api/find", "Origin: HTTP://" + server_.host + "\r\n", 403},
        {"GET", "api/find", "Origin: \r\n", 200},
        {"GET", "api/find", "origin: null\r\n", 403},
        {"GET", "api/find", "Referer: " + own + "/\r\n", 403},
        {"GET", "api/find", "Referer: " + own + "/lan-finder/\r\n", 403},
        {"GET", "api/find", "Referer: " + page + "\r\n", 200},
        {"GET", "api/find", "Referer: " + page + "index.html?a\r\n", 200},
        {"GET", "api/find", "Sec-Fetch-Site: cross-site\r\n", 403},
        {"GET", "api/find", "Sec-Fetch-Site: same-site\r\n", 403},
        {"GET", "api/find", "Sec-Fetch-Site: none\r\n", 403},
        {"GET", "api/find", "Sec-Fetch-Site: Same-Origin\r\n", 403},
        {"GET", "api/find", "sec-fetch-site: same-origin\r\nSec-Fetch-Site: cross-site\r\n", 200},
        {"GET", "api/find", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Site: same-origin\r\n", 403},
        {"GET", "api/find", "Origin: " + own + "\r\nReferer: " + page + "\r\nSec-Fetch-Site: same-origin\r\n", 200},
        {"HEAD", "api/find", "", 405},
        {"POST", "api/find", "Content-Length: 0\r\n", 405},
        {"POST", "api/find-full", "", 405},
        {"get", "api/find", "", 405},
    };
    for (auto& r : rows) {
        auto got = fetch(r.method, r.rest, r.headers);
        auto where = r.method + " " + r.rest + " " + r.headers;
        // Twelve characters cover "HTTP/1.1 " and the three digits, so the reason phrase is not
        // compared here.
        EXPECT_EQ(got.status().substr(0, 12), "HTTP/1.1 " + std::to_string(r.status)) << where;
        EXPECT_TRUE(got.has("X-Frame-Options: DENY")) << where;
        if (r.status == 200) {
            EXPECT_EQ(got.body, r.rest.starts_with("api/find-full") ? wideStream : normalStream) << where;
        } else if (r.status == 403) {
            EXPECT_EQ(got.body, "Open Finder on this computer\n") << where;
            EXPECT_TRUE(got.has("Content-Type: text/plain; charset=utf-8")) << where;
        } else {
            EXPECT_TRUE(got.has("Allow: GET")) << where;
            // A reply to HEAD carries no body, even when it is a refusal.
            EXPECT_EQ(got.body, r.method == "HEAD" ? "" : "Method not allowed\n") << where;
        }
    }
    EXPECT_FALSE(server_.scanning);
}

// A request with a body is refused from its head, at once: the body is not
// waited for, and the service's own limits on bodies do not answer first.
// Requests that the gate refuses before the endpoint keep the service's
// handling of their body.
TEST_F(scanStreamTest, BodiesAreRefusedFromTheHeadAtOnce) {
    // Same port but another name, so it reaches the service and fails the gate's Host check.
    const std::string own = server_.host, other = "localhost:" + std::to_string(port_);
    struct row {
        std::string label, method, host, headers, body;
        std::string status, text;
    };
    const std::string refused = "Open Finder on this computer\n";
    // With the page's own Host the endpoint answers; with the other one the service's body rules
    // come first, giving 413 or 501, and a body it accepts leads to 404. In the row with a request
    // as the body, a service that took those bytes for a second request would send a second reply,
    // and the text comparison would fail.
    const std::vector<row> rows = {
        {"body that never comes", "GET", own, "Content-Length: 10\r\n", "", "403 Forbidden", refused},
        {"100000 bytes declared", "GET", own, "Content-Length: 100000\r\n", "", "403 Forbidden", refused},
        {"gzip, chunked", "GET", own, "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", "403 Forbidden", refused},
        {"gzip alone", "GET", own, "Transfer-Encoding: gzip\r\n", "", "403 Forbidden", refused},
        {"chunks that never end", "GET", own, "Transfer-Encoding: chunked\r\n", "5\r\nab", "403 Forbidden", refused},
        {"a request as the body", "GET", own,
         "Content-Length: " + std::to_string(request("GET", "api/find").size()) + "\r\n", request("GET", "api/find"),
         "403 Forbidden", refused},
        {"the method is judged first", "POST", own, "Content-Length: 10\r\n", "", "405 Method Not Allowed",
         "Method not allowed\n"},
        {"wrong Host, whole body", "GET", other, "Connection: close\r\nContent-Length: 2\r\n", "ab", "404 Not Found",
         "404 page not found\n"},
        {"wrong Host, 100000 bytes", "GET", other, "Content-Length: 100000\r\n", "", "413 Payload Too Large",
         "Request Entity Too Large\n"},
        {"wrong Host, gzip", "GET", other, "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", "501 Not Implemented",
         "Not Implemented\n"},
    };
    for (auto& r : rows) {
        // No "Connection: close": the service itself must end the connection.
        const std::string head =
            r.method + " " + server_.prefix + "api/find HTTP/1.1\r\nHost: " + r.host + "\r\n" + r.headers + "\r\n";
        loopbackClient c(port_);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send(head + r.body));
        // The limit is longer than the 5 s allowed below, so a slow reply is still received and
        // its time reported.
        auto got = parse(c.readToClose(15s));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::cout << "[ " << r.label << " ] " << got.status() << " and closed after " << took.count() << " ms\n";
        EXPECT_EQ(got.status(), "HTTP/1.1 " + r.status) << r.label;
        EXPECT_EQ(got.body, r.text) << r.label;
        EXPECT_TRUE(got.has("X-Frame-Options: DENY")) << r.label;
        EXPECT_TRUE(got.has("Connection: close")) << r.label;
        EXPECT_TRUE(c.eof()) << r.label;
        EXPECT_LT(took, 5s) << r.label;  // the old wait for a missing body took the full 10 s
    }
    EXPECT_FALSE(server_.scanning);
    EXPECT_EQ(lastSinkTime_.load(), 0);  // no scan ran
}

TEST_F(scanStreamTest, FailingEntrySendsOneErrorLine) {
    // An OS message is its whole sentence: text the program does not choose.
    scanScript_ = {{},
                   error{errorKind::acceptFailed, "No private network found on this computer\u2019s adapters <&>."}};
    auto r = fetch("GET", "api/find");
    // The failure comes from the scan, not from the request, so the status is still 200 and the
    // error travels as a line of the stream.
    EXPECT_EQ(r.status(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.has("Content-Type: application/x-ndjson; charset=utf-8"));
    // The apostrophe goes out as plain UTF-8, while <, & and > become JSON escapes; the doubled
    // backslashes here stand for single ones on the wire.
    EXPECT_EQ(r.body,
              "{\"type\":\"error\",\"checked\":0,\"total\":0,\"message\":\"No private network found on this "
              "computer\u2019s adapters \\u003c\\u0026\\u003e.\"}\n");
    EXPECT_FALSE(server_.scanning);
    // A 409 here would mean that the failed scan still held the scanning flag.
    EXPECT_EQ(fetch("GET", "api/find").status(), "HTTP/1.1 200 OK");
}

TEST_F(scanStreamTest, MissingWideScanIsReportedInTheStream) {
    // The narrow scan stays in place; only the entry behind find-full is taken away.
    server_.expand = nullptr;
    auto r = fetch("GET", "api/find-full");
    EXPECT_EQ(r.status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body,
              "{\"type\":\"error\",\"checked\":0,\"total\":0,\"message\":\"Wider scanning is unavailable in this "
              "Finder.\"}\n");
    EXPECT_FALSE(server_.scanning);
}

TEST_F(scanStreamTest, OneScanAtATime) {
    scanScript_ = {{progress(0, 2)}, std::nullopt, true};
    loopbackClient first(port_);
    first.send(request("GET", "api/find"));
    auto start = first.read(5s, "\"total\":2}\n");
    EXPECT_NE(start.find("{\"type\":\"progress\",\"checked\":0,\"total\":2}\n"), std::string::npos) << start;
    // From here on the first scan is known to be waiting, so the second request surely arrives
    // while it runs.
    waitFor(holding_, true);

    // Asks for the other endpoint on purpose: both kinds of scan share one flag.
    auto second = fetch("GET", "api/find-full");
    EXPECT_EQ(second.status(), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(second.body, "Finder is already scanning\n");
    EXPECT_TRUE(server_.scanning);

    release_ = true;
    auto rest = first.readToClose(5s);
    // This reply is read raw, with the chunk framing still in it, so the line is searched for
    // rather than compared whole.
    EXPECT_NE(rest.find("{\"type\":\"done\",\"checked\":2,\"total\":2}\n"), std::string::npos) << rest;
    // The zero chunk shows that the stream was ended properly and not just cut off.
    EXPECT_TRUE(rest.ends_with("0\r\n\r\n")) << rest;
    EXPECT_FALSE(server_.scanning);
}

TEST_F(scanStreamTest, ClosedPageStopsTheScanQuietly) {
    scanScript_ = {{progress(0, 2)}, std::nullopt, true};
    {
        // The inner scope is the closed page: the client is destroyed at its end, once the scan is
        // known to be waiting.
        loopbackClient page(port_);
        page.send(request("GET", "api/find"));
        page.read(5s, "\"total\":2}\n");
        waitFor(holding_, true);
    }
    waitFor(sawCancel_, true);
    waitFor(holding_, false);
    // The flag falls only after the scripted entry has returned, a little later than holding_, so
    // it is polled too.
    for (int i = 0; i < 500 && server_.scanning; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(server_.scanning);
    // No error event was attempted: the last activity is the entry's last sink call.
    EXPECT_EQ(server_.lastActive.load(), lastSinkTime_.load());

    // A script without the hold: a new scan must be accepted and run to its end after the
    // cancelled one.
    scanScript_ = {{progress(0, 2), done(2)}, std::nullopt};
    EXPECT_EQ(fetch("GET", "api/find").body, normalStream);
}

TEST_F(scanStreamTest, EverySinkCallMovesLastActive) {
    auto before = clock_.load();
    fetch("GET", "api/find");
    // Two events, two ticks: from 1000 the clock goes to 1001 for the progress event and 1002 for
    // the done event.
    EXPECT_EQ(server_.lastActive.load(), before + 2);
    fetch("GET", "api/find?x");  // refused: no event, no activity
    EXPECT_EQ(server_.lastActive.load(), before + 2);
}

}  // namespace
}  // namespace lf

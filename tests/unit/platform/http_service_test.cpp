#include "platform/http_service.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <exception>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "platform/async.hpp"
#include "platform/loopback_client.hpp"

namespace lf {
namespace {

using namespace std::chrono_literals;
using test::loopbackClient;

// Bytes that live for the whole program, like the embedded site.
const std::vector<std::uint8_t>& bigFile() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(1262412);
        // The product repeats every 256 bytes, and the shifted term moves the pattern on by one
        // every 2048: byte 0 is 0, byte 2048 is 1. A block that is lost, doubled or out of place
        // therefore shows up in the comparison.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
        return v;
    }();
    return bytes;
}

// Out of line: g++ 12 misreports the coroutine frame's delete when the throw
// sits in the coroutine body.
[[noreturn]] __attribute__((noinline)) void handlerFault() { throw std::runtime_error("handler fault"); }

struct testHandler final : httpHandler {
    std::atomic<bool> holding{false}, holdCancelled{false}, holdEnded{false};
    std::atomic<bool> lineSeen{false};
    std::atomic<bool> endlessEnded{false}, endlessCancelled{false};
    std::atomic<int> endlessLines{0};

    // Only /early is answered from the head, yet it shares the echo code with /echo, so the two
    // paths differ solely in how the service treats the body.
    bool answersFromHead(const httpRequest& req) const override { return req.path == "/early"; }

    // Bounded at 60 s of lines; the write limit must end it long before.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): ServeHTTP awaits it at once
    asio::awaitable<void> serveEndless(httpResponse& res, httpRequest& req) {
        for (int i = 0; i < 6000; ++i) {
            // A failed write or flush ends the loop, which is one way the handler learns that its
            // connection is gone; the cancelled context is the other.
            auto writeFailed = co_await res.write("line\n");
            if (writeFailed) break;
            auto flushFailed = co_await res.flush();
            if (flushFailed) break;
            ++endlessLines;
            co_await sleepFor(req.context, 10ms);
        }
        // Stored before endlessEnded, because the test waits for that flag and then reads this
        // one.
        endlessCancelled = req.context->cancelled();
        endlessEnded = true;
    }

    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the service awaits it at once
    asio::awaitable<void> ServeHTTP(httpResponse& res, httpRequest& req) override {
        if (req.path == "/echo" || req.path == "/early") {
            // The reply lists method, scheme, host, path, raw query, length, codings and probe,
            // split by bars. A plain GET with host h gives GET||h|/echo||0||- where the dash marks
            // a missing x-probe header.
            std::string body = req.method + "|" + req.scheme + "|" + req.host + "|" + req.path + "|" + req.rawQuery +
                               "|" + std::to_string(req.contentLength) + "|";
            for (auto& c : req.transferEncoding) body += c + ",";
            body += '|';
            body += req.header("x-probe").value_or("-");
            res.setHeader("Content-Type", "text/plain");
            (void)co_await res.write(body);
        } else if (req.path == "/peer") {
            (void)co_await res.write(req.peer);
        } else if (req.path == "/big") {
            // Declaring the length up front lets the body go out without chunked framing.
            res.setHeader("Content-Length", std::to_string(bigFile().size()));
            (void)co_await res.write(std::span(bigFile()));
        } else if (req.path == "/lines") {
            res.setHeader("Content-Type", "application/x-ndjson");
            (void)co_await res.write("first\n");
            (void)co_await res.flush();
            // Waits up to 5 s (500 times 10 ms) for the test to confirm the first line. The second
            // line is held back until then, which proves that flush sent the first one on its own.
            for (int i = 0; i < 500 && !lineSeen; ++i) co_await sleepFor(req.context, 10ms);
            (void)co_await res.write("second\n");
        } else if (req.path == "/hold") {
            (void)co_await res.writeHead(200);
            (void)co_await res.flush();
            // Set after the head is flushed and before the long sleep, so a test that sees it
            // knows the request is in progress.
            holding = true;
            co_await sleepFor(req.context, 60s);
            // Stored before holdEnded for the same reason as in serveEndless: whoever sees
            // holdEnded may read this at once.
            holdCancelled = req.context->cancelled();
            holdEnded = true;
        } else if (req.path == "/endless") {
            co_await serveEndless(res, req);
        } else if (req.path == "/throw") {
            // A header set before the throw, so a test can check that nothing of the half-built
            // response gets out.
            res.setHeader("X-Half", "built");
            handlerFault();
        } else if (req.path == "/error") {
            // Deliberately wrong: replyError must replace it with the length of its own text.
            res.setHeader("Content-Length", "99");
            co_await replyError(res, 404, "404 page not found");
        } else {
            (void)co_await res.write("ok");
        }
    }
};

#ifndef _WIN32
std::size_t openDescriptors() {
    std::size_t open = 0;
    for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) != -1;
    return open;
}

// The descriptor limit that leaves exactly `spare` free descriptor numbers
// below it. A new descriptor takes the lowest free number, and the limit
// bounds numbers, not a count: descriptors inherited above it (a shell's
// redirections, a parent's pipes) leave no room below it and do not count.
rlim_t limitWithSpare(std::size_t spare) {
    int fd = 0;
    for (std::size_t free = 0; free < spare; ++fd) free += fcntl(fd, F_GETFD) == -1;
    return static_cast<rlim_t>(fd);
}
#endif

// Polls a flag the handler sets, for up to five seconds.
bool becomes(const std::atomic<bool>& flag) {
    // The flag is read once more on return, so a change during the last sleep still counts.
    for (int i = 0; i < 500 && !flag; ++i) std::this_thread::sleep_for(10ms);
    return flag;
}

// What a connection of its own got for one request, read until the service closed it.
struct closedExchange {
    std::string got;
    // Tells a connection the service ended from one where the read merely timed out.
    bool closed = false;
};

// The service on a loopback listener, served on a thread of its own. The
// listener listens from the start, so clients may connect before serving does.
class serviceTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(httpSettings settings) {
        service_ = std::make_unique<httpService>(settings, handler_);
        asio::co_spawn(ioc_, service_->serve(std::move(listener_)),
                       [this](std::exception_ptr, error err) { served_.set_value(std::move(err)); });
        io_ = std::thread([this] { ioc_.run(); });
    }

    void TearDown() override {
        // Without a service no thread was started, as in a skipped test, and joining it would
        // throw.
        if (!service_) return;
        close();
        io_.join();
    }

    void close() {
        // Posted so that the service is closed on the io thread that runs it. TearDown posts this
        // again after closeAndExpectClosed; by then the context may have run out of work and never
        // execute it, and the join succeeds either way.
        asio::post(ioc_, [this] { service_->close(); });
    }

    // Closes the service and checks that serving ended with the closed result.
    void closeAndExpectClosed() {
        // A promise hands out its future once, so a test that has already taken it cannot call
        // this helper and must do these steps itself.
        auto ended = served_.get_future();
        close();
        ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(ended.get(), serviceClosed());
    }

    std::string roundTrip(std::string_view request, std::string_view until = "\r\n\r\n") {
        loopbackClient c(port_);
        EXPECT_TRUE(c.send(request));
        // Returns what arrived by the time the marker was seen or 5 s had passed; callers check
        // the text, as a missing marker is not reported here.
        return c.read(5s, until);
    }

    closedExchange untilClosed(std::string_view request) {
        loopbackClient c(port_);
        // The result of send is not checked, since the service may refuse and close before a large
        // request has been sent in full.
        c.send(request);
        closedExchange out;
        out.got = c.readToClose(5s);
        out.closed = c.eof();
        return out;
    }

    asio::io_context ioc_;
    // Port 0 lets the system choose a free port, which port_ then reads back. The members rely on
    // declaration order: ioc_ must exist before the listener, and the listener before port_.
    asio::ip::tcp::acceptor listener_{ioc_, {asio::ip::address_v4::loopback(), 0}};
    std::uint16_t port_ = listener_.local_endpoint().port();
    testHandler handler_;
    std::unique_ptr<httpService> service_;
    std::promise<error> served_;
    std::thread io_;
};

// Serving starts only once the process is left a few descriptors, with
// clients already waiting in the listener's backlog.
class descriptorLimitTest : public serviceTest {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "a descriptor limit is a POSIX resource limit";
#elif defined(__SANITIZE_ADDRESS__)
        // UBSan's pointer checks open a pipe of their own and misfire without descriptors.
        GTEST_SKIP() << "the sanitizer runtime needs free descriptors";
#endif
    }

#ifndef _WIN32
    // Room for `spare` more descriptors, then serving.
    void startWithSpare(std::size_t spare) {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit tight = saved_;
        tight.rlim_cur = limitWithSpare(spare);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        limited_ = true;
        start({});
    }

    void restoreLimit() {
        // The flag keeps a test that never lowered the limit from installing the zeroed saved_.
        // Clearing it makes a second call harmless, which happens when the test body has already
        // restored the limit.
        if (limited_) setrlimit(RLIMIT_NOFILE, &saved_);
        limited_ = false;
    }

    void TearDown() override {
        // The limit goes back up before the service is shut down, also when the test stopped
        // early, so later tests in the same process do not inherit it.
        restoreLimit();
        serviceTest::TearDown();
    }

private:
    rlimit saved_{};
    bool limited_ = false;
#endif
};

// The service with short head, request and idle time-outs, so the tests of
// what they do end in a fraction of a second; their own figures are the
// service's defaults, which only these time-outs would make tests wait out.
class shortTimesTest : public serviceTest {
protected:
    static constexpr auto headTimeout = 300ms;
    static constexpr auto requestTimeout = 600ms;
    static constexpr auto idleTimeout = 400ms;

    void SetUp() override {
        httpSettings s;
        s.headerTimeout = headTimeout;
        s.requestTimeout = requestTimeout;
        s.idleTimeout = idleTimeout;
        start(s);
    }
};

std::string bodyOf(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    // Gives an empty string both for an empty body and for a head that never ended. A chunked body
    // is returned with its framing.
    return at == std::string::npos ? "" : response.substr(at + 4);
}

TEST_F(serviceTest, RequestFieldsReachTheHandler) {
    struct row {
        std::string request, body;
    };
    // The path arrives decoded and the query raw: /e%63ho?a=%41&b gives /echo and a=%41&b. A
    // scheme appears only for an absolute target, a chunked body has length -1, a repeated header
    // yields its first value, and HTTP/1.0 may leave out Host.
    const std::vector<row> rows = {
        {"GET /echo HTTP/1.1\r\nHost: h:1\r\nX-Probe: a\r\nx-probe: b\r\n\r\n", "GET||h:1|/echo||0||a"},
        {"GET /e%63ho?a=%41&b HTTP/1.1\r\nHost: h\r\n\r\n", "GET||h|/echo|a=%41&b|0||-"},
        {"GET /echo? HTTP/1.1\r\nHost: h\r\n\r\n", "GET||h|/echo||0||-"},
        {"get /echo HTTP/1.1\r\nHost: h\r\n\r\n", "get||h|/echo||0||-"},
        {"GET HTTP://other:9/echo?q HTTP/1.1\r\nHost: h\r\n\r\n", "GET|http|h|/echo|q|0||-"},
        {"POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "POST||h|/echo||5||-"},
        {"POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "POST||h|/echo||-1|chunked,|-"},
        {"GET /echo HTTP/1.0\r\n\r\n", "GET|||/echo||0||-"},
    };
    for (auto& r : rows) {
        // The expected body doubles as the marker to read up to, so a wrong reply shows up after
        // the 5 s wait.
        auto response = roundTrip(r.request, r.body);
        EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << r.request << response;
        EXPECT_EQ(bodyOf(response), r.body) << r.request;
    }
    auto peer = bodyOf(roundTrip("GET /peer HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "\r\n\r\n127.0.0.1:"));
    EXPECT_TRUE(peer.starts_with("127.0.0.1:")) << peer;
    EXPECT_GT(peer.size(), std::string("127.0.0.1:").size());
}

TEST_F(serviceTest, SmallRepliesGetAnExactLengthAndStayAlive) {
    loopbackClient c(port_);
    // Both requests go out in one send, so the service must find the second one in the bytes it
    // already holds.
    ASSERT_TRUE(c.send("GET /error HTTP/1.1\r\nHost: h\r\n\r\nHEAD /error HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string head =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "X-Content-Type-Options: nosniff\r\nContent-Length: 19\r\n\r\n";
    // The length of 19 is the 18 characters of the text plus a newline. HEAD repeats the same
    // head, length included, without the body.
    const std::string both = head + "404 page not found\n" + head;
    EXPECT_EQ(c.read(5s, both), both);
    EXPECT_EQ(c.read(300ms), "");  // no body after a HEAD, and the connection stays open
    EXPECT_FALSE(c.eof());
}

TEST_F(serviceTest, MalformedRequestsAreRefusedAndClosed) {
    struct row {
        std::string request, status;
    };
    // In hex 70000 is 11170, the chunk size used in the chunked row below. The framing there is
    // correct, so size alone draws the 413.
    const std::string big(70000, 'x');
    const std::vector<row> rows = {
        {"GARBAGE\r\n\r\n", "400"},
        {"GET / HTTP/1.1\nHost: h\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\nX: y\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\r\n: v\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\n\r\n", "400"},
        {"GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", "400"},
        {"GET /a%2 HTTP/1.1\r\nHost: h\r\n\r\n", "400"},
        {"GET /%00 HTTP/1.1\r\nHost: h\r\n\r\n", "400"},
        {"GET nothing HTTP/1.1\r\nHost: h\r\n\r\n", "400"},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", "400"},
        {"GET / HTTP/1.2\r\nHost: h\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3, 3\r\n\r\nabc", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", "501"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "501"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 70000\r\n\r\n" + big, "413"},
        // Lengths past the signed 64-bit range are still too large, not unknown.
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n", "413"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 18446744073709551615\r\n\r\n", "413"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n11170\r\n" + big + "\r\n0\r\n\r\n", "413"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1;" + big + "\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
    };
    for (auto& r : rows) {
        auto [got, closed] = untilClosed(r.request);
        EXPECT_TRUE(got.starts_with("HTTP/1.1 " + r.status + " ")) << r.request.substr(0, 120) << "\n-> " << got;
        EXPECT_NE(got.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << got;
        // A refusal has to announce the close as well as carry it out, since what follows a
        // malformed request cannot be split into requests reliably.
        EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
        EXPECT_TRUE(closed) << r.request.substr(0, 120);
    }
}

TEST_F(serviceTest, OversizedHeadGets431) {
    // 8192 + 4096 bytes are allowed; one more is not.
    auto request = [](std::size_t total) {
        // The total includes the closing four bytes. The fixed start is 34 bytes long, so 12288
        // leaves room for 12250 letters; a total below 38 would wrap round.
        std::string start = "GET /ok HTTP/1.1\r\nHost: h\r\nX-Pad: ";
        return start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n";
    };
    auto fits = roundTrip(request(12288), "ok");
    EXPECT_TRUE(fits.starts_with("HTTP/1.1 200 ")) << fits.substr(0, 100);

    // One byte over, somewhat over and far over: in the last case the answer must reach the client
    // although much of its request was never wanted.
    for (std::size_t size : {12289u, 13000u, 200000u}) {
        auto [got, closed] = untilClosed(request(size));
        EXPECT_TRUE(got.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << size << got;
        EXPECT_TRUE(got.ends_with("\r\n\r\nRequest Header Fields Too Large\n")) << got;
        EXPECT_TRUE(closed);
    }
}

TEST_F(shortTimesTest, HalfARequestLineIsCutOffWithoutStallingOthers) {
    loopbackClient slow(port_);
    ASSERT_TRUE(slow.send("GET /sl"));
    auto started = std::chrono::steady_clock::now();

    // Others are served meanwhile.
    EXPECT_TRUE(roundTrip("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n", "ok").ends_with("ok"));

    auto got = slow.read(15s);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got, "");
    EXPECT_TRUE(slow.eof());
    EXPECT_GT(waited, headTimeout - 50ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(serviceTest, HeadArrivingByteByByteIsJudgedWhole) {
    struct row {
        std::string request, status, until;
    };
    // In the second row the line break and the blank that continues the header arrive in separate
    // reads, and the fold must still be refused.
    const std::vector<row> rows = {
        {"GET /echo HTTP/1.1\r\nHost: h\r\nX-Probe: drip\r\n\r\n", "HTTP/1.1 200 ", "drip"},
        {"GET /echo HTTP/1.1\r\nHost: h\r\nX-Probe: a\r\n b\r\n\r\n", "HTTP/1.1 400 ", "Bad Request\n"},
    };
    for (auto& r : rows) {
        loopbackClient c(port_);
        for (char ch : r.request) {
            c.send(std::string_view(&ch, 1));
            // At 2 ms a byte the first request of 46 bytes takes about a tenth of a second, well
            // inside the head time-out.
            std::this_thread::sleep_for(2ms);
        }
        auto got = c.read(5s, r.until);
        EXPECT_TRUE(got.starts_with(r.status)) << got;
    }
}

TEST_F(shortTimesTest, IdleKeepAliveConnectionIsClosed) {
    loopbackClient c(port_);
    ASSERT_TRUE(c.send("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(c.read(5s, "ok").ends_with("ok"));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.read(60s), "");
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(c.eof());
    EXPECT_GT(waited, idleTimeout - 50ms);
    EXPECT_LT(waited, 10s);
}

TEST_F(serviceTest, StreamedLinesArriveOneByOne) {
    loopbackClient c(port_);
    ASSERT_TRUE(c.send("GET /lines HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto first = c.read(5s, "first\n");
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
    EXPECT_NE(first.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << first;
    // The chunk size 6 covers the five letters and the newline, so the line went out as a chunk of
    // its own.
    EXPECT_TRUE(first.ends_with("\r\n\r\n6\r\nfirst\n\r\n")) << first;
    // Lets the handler go on to the second line. It is set after the first has been read, so the
    // first cannot have been waiting for the second.
    handler_.lineSeen = true;
    EXPECT_EQ(c.read(5s, "0\r\n\r\n"), "7\r\nsecond\n\r\n0\r\n\r\n");
}

TEST_F(serviceTest, BigFileArrivesWhole) {
    loopbackClient c(port_);
    ASSERT_TRUE(c.send("GET /big HTTP/1.1\r\nHost: h\r\n\r\nGET /big HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto& file = bigFile();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n";
    std::string one = head + std::string(file.begin(), file.end());
    std::string got;
    // At most 100 reads of 100 ms, so about 10 s in all; the loop ends early once both responses
    // are in or the connection closes.
    for (int i = 0; i < 100 && got.size() < 2 * one.size() && !c.eof(); ++i) got += c.read(100ms);
    // Compared inside EXPECT_TRUE so that a failure prints the size received and not some 2.5
    // million bytes.
    EXPECT_TRUE(got == one + one) << got.size();
}

TEST_F(serviceTest, ClientDisconnectCancelsTheRequest) {
    {
        // The inner scope ends the client's connection while the handler is still in its 60 s
        // sleep.
        loopbackClient c(port_);
        ASSERT_TRUE(c.send("GET /hold HTTP/1.1\r\nHost: h\r\n\r\n"));
        EXPECT_NE(c.read(5s, "\r\n\r\n").find("Transfer-Encoding: chunked"), std::string::npos);
    }
    // The wait lasts at most 5 s, far less than the handler's sleep, so only cancellation can have
    // ended it in time.
    EXPECT_TRUE(becomes(handler_.holdEnded));
    EXPECT_TRUE(handler_.holdCancelled);
}

TEST_F(serviceTest, CloseEndsBusyConnectionsAndServing) {
    // The second client connects but sends nothing, so close must also end a connection that has
    // no request under way.
    loopbackClient busy(port_), idle(port_);
    ASSERT_TRUE(busy.send("GET /hold HTTP/1.1\r\nHost: h\r\n\r\n"));
    busy.read(5s, "\r\n\r\n");
    // Closing earlier could catch the request before the handler has it, and the test would no
    // longer cover a busy connection.
    ASSERT_TRUE(becomes(handler_.holding));
    closeAndExpectClosed();
    busy.read(5s);
    idle.read(5s);
    EXPECT_TRUE(busy.eof());
    EXPECT_TRUE(idle.eof());
    // The result needs no check: if the handler never ended, holdCancelled is still false and the
    // next line fails.
    becomes(handler_.holdEnded);
    EXPECT_TRUE(handler_.holdCancelled);
    // The listener must be closed too, so a new connection attempt is turned away.
    loopbackClient late(port_);
    EXPECT_FALSE(late.connected());
}

// Connections wait in the backlog while the process has no descriptor left for
// them; serving goes on and takes them once others have closed.
TEST_F(descriptorLimitTest, RunningOutOfDescriptorsDoesNotEndServing) {
#ifndef _WIN32
    std::vector<std::unique_ptr<loopbackClient>> clients;
    clients.reserve(40);
    // The clients connect before the limit is lowered, so their own sockets count as already open
    // and the spare descriptors are left to the service.
    for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<loopbackClient>(port_));
    startWithSpare(4);  // room for four accepted connections at a time
    // Taken here because the loop polls it; this is also why the test closes by hand instead of
    // calling closeAndExpectClosed.
    auto ended = served_.get_future();

    int answered = 0;
    for (auto& c : clients) {
        // If serving has ended, the remaining clients would each wait for nothing, so stop and let
        // the count below report it.
        if (ended.wait_for(0s) == std::future_status::ready) break;
        c->send("GET /ok HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        answered += c->readToClose(10s).ends_with("\r\n\r\nok");
        // Client and service share one process, so closing this end gives back a descriptor under
        // the limit as well.
        c->close();
    }
    EXPECT_EQ(answered, 40);
    EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);

    restoreLimit();
    close();
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ended.get(), serviceClosed());
#endif
}

class refusalHeadersTest : public serviceTest {
protected:
    void SetUp() override {
        httpSettings s;
        s.refusalHeaders = {{"X-Frame-Options", "DENY"}, {"Cache-Control", "no-store"}};
        start(s);
    }
};

TEST_F(refusalHeadersTest, TheServicesOwnRefusalsCarryThem) {
    for (const std::string& request :
         {std::string("GET /ok HTTP/1.1\r\nHost: h\r\nX-Pad: ") + std::string(13000, 'p') + "\r\n\r\n",
          std::string("GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n")}) {
        auto got = untilClosed(request).got;
        // Keeps the line break after the last header, so the searches for a header framed by line
        // breaks also match the last one.
        auto head = got.substr(0, got.find("\r\n\r\n") + 2);
        EXPECT_NE(head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << got;
        EXPECT_NE(head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << got;
    }
}

// A handler that fails is answered like a refusal: the same headers, and no
// body for HEAD.
TEST_F(refusalHeadersTest, AHandlerThatThrowsGets500) {
    for (std::string method : {"GET", "HEAD"}) {
        auto [got, closed] = untilClosed(method + " /throw HTTP/1.1\r\nHost: h\r\n\r\n");
        auto end = got.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << method << got;
        auto head = got.substr(0, end + 2);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << method << got;
        for (auto line : {"X-Frame-Options: DENY", "Cache-Control: no-store", "Content-Type: text/plain; charset=utf-8",
                          "X-Content-Type-Options: nosniff", "Connection: close"})
            EXPECT_NE(head.find("\r\n" + std::string(line) + "\r\n"), std::string::npos) << method << " " << line;
        // The response the handler had begun is thrown away whole, not patched with a new status.
        EXPECT_EQ(head.find("X-Half"), std::string::npos) << head;
        EXPECT_EQ(got.substr(end + 4), method == "HEAD" ? "" : "Internal Server Error\n") << method;
        EXPECT_TRUE(closed) << method;
    }
}

// A handler may answer from the head: it is called before any body arrives,
// the service's body limits do not apply, and since the body stays unread
// the connection ends after the response.
TEST_F(serviceTest, HandlerAnswersFromTheHead) {
    struct row {
        std::string label, request, body;
        bool closes;
    };
    // The last closing row declares 29 bytes that spell out a complete request. The reply must
    // hold one response only; a second one would mean that the unread body was taken for the next
    // request.
    const std::vector<row> rows = {
        {"declared body that never comes", "POST /early HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n",
         "POST||h|/early||10||-", true},
        {"body over the limit", "POST /early HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n",
         "POST||h|/early||100000||-", true},
        {"unknown coding", "POST /early HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "POST||h|/early||-1|gzip,chunked,|-", true},
        {"coding without chunked", "POST /early HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n",
         "POST||h|/early||-1|gzip,|-", true},
        {"unread body that looks like a request",
         "POST /early HTTP/1.1\r\nHost: h\r\nContent-Length: 29\r\n\r\nGET /ok HTTP/1.1\r\nHost: h\r\n\r\n",
         "POST||h|/early||29||-", true},
        {"no body: kept alive", "GET /early HTTP/1.1\r\nHost: h\r\n\r\n", "GET||h|/early||0||-", false},
    };
    for (auto& r : rows) {
        loopbackClient c(port_);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send(r.request));
        // The closing rows read until the connection ends, with 8 s as a ceiling above the 5 s
        // checked below. The kept-alive row has no end to wait for, so it reads for a second and
        // then finds the connection open.
        auto got = c.read(r.closes ? 8s : 1s);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << r.label << got;
        EXPECT_EQ(bodyOf(got), r.body) << r.label;
        EXPECT_EQ(c.eof(), r.closes) << r.label;
        EXPECT_EQ(got.find("Connection: close\r\n") != std::string::npos, r.closes) << r.label;
        if (r.closes) {
            EXPECT_LT(took, 5s) << r.label;  // not the 10 s request time-out
        }
    }
    // The head's own faults are still the service's.
    auto twoHosts = roundTrip("POST /early HTTP/1.1\r\nHost: h\r\nHost: i\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_TRUE(twoHosts.starts_with("HTTP/1.1 400 ")) << twoHosts;
}

class writeLimitTest : public serviceTest {
protected:
    void SetUp() override {
        httpSettings s;
        s.writeTimeout = 1s;
        start(s);
    }
};

// The write limit counts from the end of the request: a stream that would
// run forever is cut off there, the handler learns of it and the connection
// is given back.
TEST_F(writeLimitTest, EndsAStreamThatRunsOn) {
#ifndef _WIN32
    // Taken with the service up and no client connected. Both ends of the later connection live in
    // this process, so the count returns to this value only when each has been closed.
    const auto before = openDescriptors();
#endif
    {
        loopbackClient c(port_);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send("GET /endless HTTP/1.1\r\nHost: h\r\n\r\n"));
        auto got = c.readToClose(15s);
        auto took = std::chrono::steady_clock::now() - started;
        std::cout << "[ write limit 1 s ] stream cut off after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
                  << handler_.endlessLines.load() << " lines\n";
        EXPECT_TRUE(c.eof());
        // The head had gone out long before the limit struck, so the status stays 200 and the
        // missing final chunk is what tells the client that the stream is incomplete.
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 200);
        EXPECT_NE(got.find("5\r\nline\n\r\n"), std::string::npos);
        EXPECT_FALSE(got.ends_with("0\r\n\r\n"));  // cut off, not ended
        // Slightly less than the 1 s limit, to leave room for timer and clock differences.
        EXPECT_GE(took, 900ms);
        EXPECT_LT(took, 10s);
    }
    EXPECT_TRUE(becomes(handler_.endlessEnded));
    EXPECT_TRUE(handler_.endlessCancelled);
    // With 10 ms between lines, 1 s allows about 100; the handler left to itself would reach 6000.
    EXPECT_LT(handler_.endlessLines.load(), 1000);
#ifndef _WIN32
    auto after = openDescriptors();
    // The service closes its end on the io thread, possibly after the client has gone, so the
    // count is polled for up to 5 s.
    for (int i = 0; i < 500 && after > before; ++i) {
        std::this_thread::sleep_for(10ms);
        after = openDescriptors();
    }
    EXPECT_EQ(after, before);
#endif
    // The service itself goes on.
    EXPECT_TRUE(roundTrip("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n", "ok").ends_with("ok"));
}

// Kept-alive connections that wait for a next request would hold every
// descriptor for the whole idle time-out; out of descriptors they are closed
// first, so a new client is served at once.
TEST_F(descriptorLimitTest, IdleConnectionsMakeRoomForANewClient) {
#ifndef _WIN32
    std::vector<std::unique_ptr<loopbackClient>> kept;
    kept.reserve(4);
    for (int i = 0; i < 4; ++i) kept.push_back(std::make_unique<loopbackClient>(port_));
    loopbackClient late(port_);
    startWithSpare(4);  // room for the four kept-alive connections only

    for (auto& c : kept) {
        c->send("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_TRUE(c->read(5s, "\r\n\r\nok").ends_with("\r\n\r\nok"));
    }
    late.send("GET /ok HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(late.readToClose(10s).ends_with("\r\n\r\nok"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 30 s idle time-out
    // The service closed a kept one before it took the late client, so that
    // one's end has arrived already; the others stay open.
    int dropped = 0;
    for (auto& c : kept) {
        c->read(250ms);
        dropped += c->eof();
    }
    EXPECT_GE(dropped, 1);

    restoreLimit();
    closeAndExpectClosed();
#endif
}

// A response that streams is held to the write limit alone: it runs on past
// the head and request time-outs, which count from the start of its request.
// A wide scan streams for many minutes.
TEST_F(shortTimesTest, AStreamRunsOnPastTheRequestTimeOuts) {
    loopbackClient c(port_);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send("GET /endless HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::string got;
    while (std::chrono::steady_clock::now() - started < requestTimeout + 400ms && !c.eof()) got += c.read(100ms);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 200);
    EXPECT_FALSE(c.eof());
    EXPECT_TRUE(c.read(5s, "5\r\nline\n\r\n").ends_with("5\r\nline\n\r\n"));
}

}  // namespace
}  // namespace lf

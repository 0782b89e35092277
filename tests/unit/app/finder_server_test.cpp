/*
 * Drives the finder's request gate through the real HTTP service over loopback. The fixture starts
 * the service on a free port, a coroutine client sends one request per connection, and both run on
 * one io_context that the test's own thread pumps in exchange. What comes back is a reply whose
 * error text is empty when the exchange worked; the tests then compare its status, headers and
 * body. They also read server.lastActive to see whether a request counted as activity: it starts
 * at 1 and the fake clock gives 777. The last tests need no server and check a file tree for
 * missing assets.
 */
#include "app/finder_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <future>
#include <string>
#include <vector>

#include "core/sentences.hpp"
#include "platform/frame_delete_warning.hpp"

namespace lf {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// The values are spelled out here and not taken from the server, so a changed policy or a dropped
// header fails the tests until this list is changed too.
const std::vector<std::pair<std::string, std::string>> securityHeaders = {
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
};

// 48 characters, as many as the "other token" case sends, so that case differs from this run's
// path in the value alone and not in its length.
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string prefix = "/lan-finder/" + token + "/";

// The index and the script have bodies of their own while the other assets hold "x", so serving
// the wrong one of these two shows in the body as well as in the type.
const std::string indexHTML = "<!doctype html><title>t</title>\n";
const std::string finderJS = "'use strict';\n";

// Builds the tree from the server's own asset table, so an asset added to that table appears here
// without a change.
std::vector<embeddedFile> fixtureFiles() {
    // Returns a view over the string's own storage. The string must outlive the files, so a
    // temporary must not be passed.
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // Static because the returned files still point into it after the function ends.
    static const std::string other = "x";
    std::vector<embeddedFile> files;
    for (const auto& [name, type] : assetTypes()) {
        std::string_view n = name;
        files.push_back({n, n == "index.html" ? bytes(indexHTML) : n == "finder.js" ? bytes(finderJS) : bytes(other)});
    }
    // Asked for by the "in tree, not in table" case, which must get 404: being in the tree is not
    // enough to be served.
    files.push_back({"icon.png", bytes(other)});  // in the tree but not servable
    return files;
}

// The tests fill this with designated initialisers, which must follow the order of declaration:
// method, target, host, from.
struct request {
    std::string method = "GET";
    std::string target = "";  // as sent on the request line
    std::string host = "";    // "" for this run's own host
    std::string from = "127.0.0.1";
};

// A status of 0 means no response was parsed; error then says which step failed.
struct reply {
    int status = 0;
    http::fields headers;
    std::string body;
    std::string error;  // how the exchange failed, if it did

    // Gives nullopt for an absent header and "" for an empty one. If a header was sent twice only
    // the first is returned, so duplicates have to be found with headers.count.
    std::optional<std::string> header(std::string_view name) const {
        auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return std::string(it->value());
    }
};

// The finder's gate behind the real HTTP service on a loopback port.
struct gateFixture : ::testing::Test {
    asio::io_context io;
    finderServer server;
    httpService service{httpSettings{}, server};
    // Port 0 lets the system pick a free port, so runs side by side don't collide.
    tcp::acceptor listener{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    // Read while the listener is still here: the constructor moves it into the service.
    std::uint16_t port = listener.local_endpoint().port();

    gateFixture() {
        // The Host value the gate compares with, which can be set only once the port is known.
        server.host = "127.0.0.1:" + std::to_string(port);
        server.prefix = prefix;
        server.site = fileTree(fixtureFiles());
        // A fixed time unlike the starting value of lastActive, so one look at that field tells
        // whether a request marked the server active.
        server.now = [] { return std::int64_t{777}; };
        server.lastActive = 1;
        // Never a real scan: an entry that ends at once with its done event.
        server.scan = server.expand = [](contextPtr, eventSink sink) -> asio::awaitable<maybeError> {
            // The lambda is a coroutine and captures nothing. A capture would be read through the
            // closure object, which would then have to outlive the running scan.
            scanEvent done;
            done.Type = eventType::done;
            co_return co_await sink(done);
        };
        // This only queues the service. Nothing is accepted until exchange or the destructor runs
        // io.
        asio::co_spawn(io, service.serve(std::move(listener)), asio::detached);
    }
    // Runs io once more after close so that the service's coroutines can end while server and
    // service still exist. run_for returns as soon as no work is left; the five seconds are only a
    // ceiling.
    ~gateFixture() override {  // NOLINT(bugprone-exception-escape): terminate fails the test
        service.close();
        io.run_for(std::chrono::seconds(5));
    }

    // Takes the request by value, since the coroutine frame must own it across suspensions.
    // Failures of the socket steps are returned in error and not thrown, so the caller's label is
    // printed with them.
    asio::awaitable<reply> client(request r) {
        reply got;
        beast::tcp_stream stream(io);
        // One deadline for the connect, write and reads together, not twenty seconds for each.
        stream.expires_after(std::chrono::seconds(20));
        boost::system::error_code ec;
        // Opened and bound by hand because connecting alone would let the system choose the source
        // address.
        stream.socket().open(tcp::v4(), ec);
        if (!ec) stream.socket().bind(tcp::endpoint(asio::ip::make_address_v4(r.from), 0), ec);
        if (ec) {
            got.error = "bind: " + ec.message();
            co_return got;
        }
        http::request<http::empty_body> req;
        // Sends the text exactly as given, so "get" and "BREW" reach the service unchanged.
        req.method_string(r.method);
        req.target(r.target);
        req.set(http::field::host, r.host.empty() ? server.host : r.host);
        // Makes the service close after its answer. The extra read after a HEAD reply relies on
        // this: on a kept connection it would wait for the deadline.
        req.set(http::field::connection, "close");
        auto [connectError] = co_await stream.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                                                            asio::as_tuple(asio::use_awaitable));
        if (connectError) {
            got.error = "connect: " + connectError.message();
            co_return got;
        }
        auto [writeError, written] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
        if (writeError) {
            got.error = "write: " + writeError.message();
            co_return got;
        }
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(8 << 20);
        // A HEAD reply announces a length but carries no body. For the index that is 32 bytes, and
        // without this the parser would wait for them.
        if (r.method == "HEAD") parser.skip(true);
        auto [readError, read] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (readError) {
            got.error = "read: " + readError.message();
            co_return got;
        }
        auto res = parser.release();
        got.status = static_cast<int>(res.result_int());
        // insert keeps repeated fields where set would replace them, so a header sent twice can
        // still be counted.
        for (const auto& field : res) got.headers.insert(field.name_string(), field.value());
        got.body = std::move(res.body());
        // HEAD: nothing may follow the head.
        if (r.method == "HEAD") {
            char extra;
            auto [eofError, n] =
                co_await stream.async_read_some(asio::buffer(&extra, 1), asio::as_tuple(asio::use_awaitable));
            if (n != 0) got.error = "bytes after the head of a HEAD reply";
        }
        co_return got;
    }

    // Runs one request to its end. This thread is the only one that runs io, so waiting on the
    // future without pumping would never finish; get also rethrows an exception that escaped the
    // client.
    reply exchange(const request& r) {
        auto done = asio::co_spawn(io, client(r), asio::use_future);
        // Each round runs at most one handler or waits 100 ms, then looks at the future again. The
        // client's own deadline normally ends the loop long before the count does.
        for (int i = 0; i < 100000 && done.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i)
            io.run_one_for(std::chrono::milliseconds(100));
        return done.get();
    }
};

// Checks error first, so a failed connection is reported as such beside the missing headers. The
// count of exactly one matters because header shows only the first of several.
void expectSecurityHeaders(const reply& r, const std::string& label) {
    EXPECT_EQ(r.error, "") << label;
    for (const auto& [name, value] : securityHeaders) {
        EXPECT_EQ(r.headers.count(name), 1u) << label << " " << name;
        EXPECT_EQ(r.header(name), value) << label;
    }
}

void expectNotFound(const reply& r, const std::string& label) {
    EXPECT_EQ(r.status, 404) << label;
    EXPECT_EQ(r.body, "404 page not found\n") << label;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << label;
    // The length may be left out, but if it is sent it must be 19: the 18 characters of the text
    // and its newline.
    EXPECT_FALSE(r.header("Content-Length").has_value() && r.header("Content-Length") != "19") << label;
}

TEST_F(gateFixture, refusesAllButThisRunsPage) {
    const std::string own = "127.0.0.1:" + std::to_string(port);
    // The neighbouring port, or 1 when this run has 65535, so the value stays a valid port.
    const std::string other = "127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1);
    const std::vector<std::pair<std::string, request>> refused = {
        {"root path", {.target = "/"}},
        {"prefix without final slash", {.target = prefix.substr(0, prefix.size() - 1)}},
        {"other token", {.target = "/lan-finder/" + std::string(48, 'a') + "/"}},
        {"prefix in upper case", {.target = "/LAN-FINDER/" + token + "/"}},
        {"dot segment", {.target = prefix + "./finder.js"}},
        {"encoded dot segment", {.target = prefix + "%2e/finder.js"}},
        {"parent segment", {.target = prefix + "assets/../finder.js"}},
        {"double slash", {.target = prefix + "/finder.js"}},
        {"folder", {.target = prefix + "assets/"}},
        {"unknown icon", {.target = prefix + "favicon.ico"}},
        {"in tree, not in table", {.target = prefix + "icon.png"}},
        {"index by another name", {.target = prefix + "index.htm"}},
        {"name with a slash after", {.target = prefix + "finder.js/"}},
        {"localhost host", {.target = prefix, .host = "localhost:" + std::to_string(port)}},
        {"other port", {.target = prefix, .host = other}},
        {"host without port", {.target = prefix, .host = "127.0.0.1"}},
        {"host in other case", {.target = prefix, .host = "LOCALHOST:" + std::to_string(port)}},
        {"host with trailing dot", {.target = prefix, .host = "127.0.0.1.:" + std::to_string(port)}},
        {"rebinding name", {.target = prefix, .host = "find.example.test:" + std::to_string(port)}},
        {"peer 127.0.0.2", {.target = prefix, .from = "127.0.0.2"}},
        {"peer 127.0.0.2 on a scan path", {.target = prefix + "api/find", .from = "127.0.0.2"}},
        {"absolute-form target", {.target = "http://" + own + prefix}},
        {"absolute-form scan path", {.target = "http://" + own + prefix + "api/find"}},
        {"refused before the method is judged", {.method = "POST", .target = prefix, .host = other}},
        {"scan path with a suffix", {.target = prefix + "api/find/"}},
        {"scan path in other case", {.target = prefix + "api/Find"}},
    };
    for (const auto& [label, r] : refused) {
        auto got = exchange(r);
        expectSecurityHeaders(got, label);
        expectNotFound(got, label);
    }
    // Looked at once after all cases: a single refused request that counted as activity would have
    // left 777 here.
    EXPECT_EQ(server.lastActive.load(), 1);
}

TEST_F(gateFixture, servesTableFilesWithTypeAndLength) {
    struct served {
        std::string label;
        std::string target;
        std::string type;
        std::string body;
    };
    // The path is decoded and its query dropped before the lookup: %66 is "f", so "%66inder.js"
    // names finder.js. Dot segments are not resolved, which is why "%2e/finder.js" is among the
    // refused targets above.
    const std::vector<served> cases = {
        {"prefix serves index", prefix, "text/html; charset=utf-8", indexHTML},
        {"index by name", prefix + "index.html", "text/html; charset=utf-8", indexHTML},
        {"script", prefix + "finder.js", "application/javascript; charset=utf-8", finderJS},
        {"query ignored", prefix + "finder.js?v=2&x", "application/javascript; charset=utf-8", finderJS},
        {"compared after decoding", prefix + "%66inder.js", "application/javascript; charset=utf-8", finderJS},
        {"style", prefix + "finder.css", "text/css; charset=utf-8", "x"},
        {"font", prefix + "fonts/outfit-latin.woff2", "font/woff2", "x"},
        {"licence", prefix + "fonts/Outfit-OFL.txt", "text/plain; charset=utf-8", "x"},
        {"picture", prefix + "assets/tarvik-default.webp", "image/webp", "x"},
        {"wordmark", prefix + "assets/tarvik-wordmark.webp", "image/webp", "x"},
        {"icon", prefix + "favicon.svg", "image/svg+xml", "x"},
    };
    for (const auto& c : cases) {
        // Reset for each case; otherwise the 777 left by the first would hide a later one that
        // does not count as activity.
        server.lastActive = 1;
        auto got = exchange({.target = c.target});
        expectSecurityHeaders(got, c.label);
        EXPECT_EQ(got.status, 200) << c.label;
        EXPECT_EQ(got.header("Content-Type"), c.type) << c.label;
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size())) << c.label;
        EXPECT_EQ(got.body, c.body) << c.label;
        EXPECT_EQ(server.lastActive.load(), 777) << c.label;
    }
}

// A HEAD request must announce the length a GET would have, and it counts as activity too.
TEST_F(gateFixture, headSendsLengthWithoutBody) {
    auto got = exchange({.method = "HEAD", .target = prefix});
    expectSecurityHeaders(got, "HEAD");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(got.header("Content-Length"), std::to_string(indexHTML.size()));
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(server.lastActive.load(), 777);
}

// Method names are case-sensitive, so "get" and "Head" are refused like any other. The missing
// file gets 405 and not 404, which shows that an admitted request is judged by its method before
// its name.
TEST_F(gateFixture, otherMethodsOnFilesGet405) {
    for (std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "get", "Head", "BREW"}) {
        for (const std::string& target : {prefix + "finder.js", prefix, prefix + "no-such-file"}) {
            const std::string label = method + " " + target;
            auto got = exchange({.method = method, .target = target});
            expectSecurityHeaders(got, label);
            EXPECT_EQ(got.status, 405) << label;
            EXPECT_EQ(got.header("Allow"), "GET, HEAD") << label;
            EXPECT_EQ(got.body, "Method not allowed\n") << label;
            EXPECT_EQ(got.header("Content-Type"), "text/plain; charset=utf-8") << label;
        }
    }
    EXPECT_EQ(server.lastActive.load(), 1);
}

// Whatever the endpoint answers, the gate itself would have said 404 (GET,
// HEAD) or 405 with "GET, HEAD" (any other method).
TEST_F(gateFixture, scanPathsGoToTheEndpointForEveryMethod) {
    auto stream = exchange({.target = prefix + "api/find"});
    EXPECT_EQ(stream.status, 200);
    // One JSON object and a newline, made from the fake scan's event with its counts left at their
    // defaults.
    EXPECT_EQ(stream.body, "{\"type\":\"done\",\"checked\":0,\"total\":0}\n");

    for (std::string path : {"api/find", "api/find-full"}) {
        for (std::string method : {"GET", "HEAD", "POST", "PUT", "DELETE", "get"}) {
            const std::string label = method + " " + path;
            auto got = exchange({.method = method, .target = prefix + path});
            expectSecurityHeaders(got, label);
            EXPECT_NE(got.status, 0) << label;
            // Status and body are tested together, so the endpoint stays free to send a 404 of its
            // own with another text.
            EXPECT_FALSE(got.status == 404 && got.body == "404 page not found\n") << label;
            EXPECT_NE(got.header("Allow"), "GET, HEAD") << label;
        }
    }
}

TEST(siteCheck, namesTheMissingAsset) {
    auto files = fixtureFiles();
    // The fixture's extra icon.png does no harm: the check asks for missing assets, not for
    // surplus files.
    EXPECT_EQ(checkSiteAssets(fileTree(files)), std::nullopt);
    for (std::string_view gone : {"fonts/Outfit-OFL.txt", "index.html", "assets/tarvik-wordmark.webp"}) {
        // A fresh copy for each name, so exactly one asset is missing and the sentence must name
        // that one.
        auto fewer = files;
        std::erase_if(fewer, [&](const embeddedFile& f) { return f.path == gone; });
        auto err = checkSiteAssets(fileTree(fewer));
        ASSERT_TRUE(err) << gone;
        EXPECT_EQ(sentence(*err), "Finder site asset missing: " + std::string(gone));
    }
    // A name present only as a folder is not a regular file.
    std::vector<embeddedFile> folderOnly;
    for (const auto& f : files)
        if (f.path != "finder.js") folderOnly.push_back(f);
    // Now "finder.js" exists only as the first part of a longer path.
    folderOnly.push_back({"finder.js/inner", {}});
    const maybeError missing = checkSiteAssets(fileTree(folderOnly));
    EXPECT_EQ(missing, (error{errorKind::siteAssetMissing, "finder.js"}));
    // value_or supplies an error of another kind when nothing was reported, so the comparison
    // fails cleanly where a dereference would be undefined.
    EXPECT_EQ(sentence(missing.value_or(error{errorKind::cancelled})), "Finder site asset missing: finder.js");
    EXPECT_TRUE(checkSiteAssets(fileTree()));
}

// Uses the files built into the program, not the fixture, so an asset listed in the table but left
// out of the build fails here. Taking the "site" folder first makes the names relative, as the
// table has them.
TEST(siteCheck, builtInSiteIsComplete) {
    auto site = siteFiles().sub("site");
    ASSERT_TRUE(site);
    EXPECT_EQ(checkSiteAssets(*site), std::nullopt);
    auto index = site->read("index.html");
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->empty());
}

}  // namespace
}  // namespace lf

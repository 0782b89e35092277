#include "app/finder_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <string>
#include <vector>

#include "app/site_check.hpp"

namespace lf {
namespace {

using namespace std::string_literals;

const std::vector<std::pair<std::string, std::string>> securityHeaders = {
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
};

// Records what the handler does; a header keeps the place where it was first set.
struct recordedResponse final : httpResponse {
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;
    std::string body;

    void setHeader(std::string_view name, std::string_view value) override {
        for (auto& h : headers)
            if (h.first == name) {
                h.second = value;
                return;
            }
        headers.emplace_back(name, value);
    }
    void removeHeader(std::string_view name) override {
        std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    }
    asio::awaitable<maybeError> writeHead(int code) override {
        if (status == 0) status = code;
        co_return std::nullopt;
    }
    asio::awaitable<maybeError> write(std::span<const std::uint8_t> bytes) override {
        if (status == 0) status = 200;
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        co_return std::nullopt;
    }
    asio::awaitable<maybeError> flush() override { co_return std::nullopt; }

    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string prefix = "/lan-finder/" + token + "/";
const std::string host = "127.0.0.1:41234";

const std::string indexHtml = "<!doctype html><title>t</title>\n";
const std::string finderJs = "'use strict';\n";

std::vector<embeddedFile> fixtureFiles() {
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    static const std::string other = "x";
    std::vector<embeddedFile> files;
    for (const auto& [name, type] : assetTypes()) {
        std::string_view n = name;
        files.push_back({n, n == "index.html" ? bytes(indexHtml) : n == "finder.js" ? bytes(finderJs) : bytes(other)});
    }
    files.push_back({"icon.png", bytes(other)});  // in the tree but not servable
    return files;
}

struct request {
    std::string method = "GET";
    std::string path = "";  // percent-decoded
    std::string host = lf::host;
    std::string peer = "127.0.0.1:50000";
    std::string scheme = "";
    std::string query = "";
};

struct gateFixture : ::testing::Test {
    finderServer server;
    int scanCalls = 0;

    gateFixture() {
        server.host = host;
        server.prefix = prefix;
        server.site = fileTree(fixtureFiles());
        server.now = [] { return std::int64_t{777}; };
        server.lastActive = 1;
    }

    recordedResponse exchange(const request& r) {
        httpRequest req;
        req.peer = r.peer;
        req.host = r.host;
        req.method = r.method;
        req.scheme = r.scheme;
        req.path = r.path;
        req.rawQuery = r.query;
        req.context = cancelContext::root();
        recordedResponse response;
        asio::io_context io;
        auto done = asio::co_spawn(io, server.ServeHTTP(response, req), asio::use_future);
        io.run();
        done.get();
        return response;
    }
};

void expectSecurityHeadersFirst(const recordedResponse& r, const std::string& label) {
    ASSERT_GE(r.headers.size(), securityHeaders.size()) << label;
    for (std::size_t i = 0; i < securityHeaders.size(); ++i) EXPECT_EQ(r.headers[i], securityHeaders[i]) << label;
}

void expectNotFound(const recordedResponse& r, const std::string& label) {
    EXPECT_EQ(r.status, 404) << label;
    EXPECT_EQ(r.body, "404 page not found\n") << label;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << label;
    EXPECT_FALSE(r.header("Content-Length")) << label;
}

TEST_F(gateFixture, refusesAllButThisRunsPage) {
    const std::vector<std::pair<std::string, request>> refused = {
        {"root path", {.path = "/"}},
        {"prefix without final slash", {.path = prefix.substr(0, prefix.size() - 1)}},
        {"other token", {.path = "/lan-finder/" + std::string(48, 'a') + "/"}},
        {"prefix in upper case", {.path = "/LAN-FINDER/" + token + "/"}},
        {"dot segment", {.path = prefix + "./finder.js"}},
        {"double slash", {.path = prefix + "/finder.js"}},
        {"folder", {.path = prefix + "assets/"}},
        {"unknown icon", {.path = prefix + "favicon.ico"}},
        {"in tree, not in table", {.path = prefix + "icon.png"}},
        {"index by another name", {.path = prefix + "index.htm"}},
        {"name with a slash after", {.path = prefix + "finder.js/"}},
        {"localhost host", {.path = prefix, .host = "localhost:41234"}},
        {"other port", {.path = prefix, .host = "127.0.0.1:41235"}},
        {"host without port", {.path = prefix, .host = "127.0.0.1"}},
        {"host with trailing dot", {.path = prefix, .host = "127.0.0.1.:41234"}},
        {"no host", {.path = prefix, .host = ""}},
        {"peer 127.0.0.2", {.path = prefix, .peer = "127.0.0.2:50000"}},
        {"peer ::1", {.path = prefix, .peer = "[::1]:50000"}},
        {"peer mapped", {.path = prefix, .peer = "[::ffff:127.0.0.1]:50000"}},
        {"peer unsplittable", {.path = prefix, .peer = "127.0.0.1"}},
        {"peer with extra colon", {.path = prefix, .peer = "127.0.0.1:1:2"}},
        {"absolute-form target", {.path = prefix, .scheme = "http"}},
        {"refused before the method is judged", {.method = "POST", .path = prefix, .host = "localhost:41234"}},
        {"scan path for a foreign host", {.path = prefix + "api/find", .host = "localhost:41234"}},
        {"scan path with a suffix", {.path = prefix + "api/find/"}},
        {"scan path case", {.path = prefix + "api/Find"}},
    };
    for (const auto& [label, r] : refused) {
        auto got = exchange(r);
        expectSecurityHeadersFirst(got, label);
        expectNotFound(got, label);
        EXPECT_EQ(server.lastActive.load(), 1) << label;
    }
    EXPECT_EQ(server.lastActive.load(), 1);
}

TEST_F(gateFixture, servesTableFilesWithTypeAndLength) {
    struct served {
        std::string label;
        request r;
        std::string type;
        std::string body;
    };
    const std::vector<served> cases = {
        {"prefix serves index", {.path = prefix}, "text/html; charset=utf-8", indexHtml},
        {"index by name", {.path = prefix + "index.html"}, "text/html; charset=utf-8", indexHtml},
        {"script", {.path = prefix + "finder.js"}, "application/javascript; charset=utf-8", finderJs},
        {"query ignored", {.path = prefix + "finder.js", .query = "v=2"}, "application/javascript; charset=utf-8",
         finderJs},
        {"font", {.path = prefix + "fonts/outfit-latin.woff2"}, "font/woff2", "x"},
        {"licence", {.path = prefix + "fonts/Outfit-OFL.txt"}, "text/plain; charset=utf-8", "x"},
        {"picture", {.path = prefix + "assets/tarvik-default.webp"}, "image/webp", "x"},
        {"icon", {.path = prefix + "favicon.svg"}, "image/svg+xml", "x"},
    };
    for (const auto& c : cases) {
        server.lastActive = 1;
        auto got = exchange(c.r);
        expectSecurityHeadersFirst(got, c.label);
        EXPECT_EQ(got.status, 200) << c.label;
        EXPECT_EQ(got.header("Content-Type"), c.type) << c.label;
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size())) << c.label;
        EXPECT_EQ(got.body, c.body) << c.label;
        EXPECT_EQ(server.lastActive.load(), 777) << c.label;
    }
}

TEST_F(gateFixture, headSendsLengthWithoutBody) {
    auto got = exchange({.method = "HEAD", .path = prefix});
    expectSecurityHeadersFirst(got, "HEAD");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(got.header("Content-Length"), std::to_string(indexHtml.size()));
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(server.lastActive.load(), 777);
}

TEST_F(gateFixture, otherMethodsOnFilesGet405) {
    for (std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "get", "Head", "BREW"}) {
        for (std::string path : {prefix + "finder.js", prefix, prefix + "no-such-file"}) {
            auto got = exchange({.method = method, .path = path});
            expectSecurityHeadersFirst(got, method);
            EXPECT_EQ(got.status, 405) << method << " " << path;
            EXPECT_EQ(got.header("Allow"), "GET, HEAD") << method;
            EXPECT_EQ(got.body, "Method not allowed\n") << method;
            EXPECT_EQ(got.header("Content-Type"), "text/plain; charset=utf-8") << method;
        }
    }
    EXPECT_EQ(server.lastActive.load(), 1);
}

// Whatever the endpoint answers, the gate itself would have said 404 (GET,
// HEAD) or 405 with "GET, HEAD" (any other method).
TEST_F(gateFixture, scanPathsGoToTheEndpointForEveryMethod) {
    for (std::string path : {"api/find", "api/find-full"}) {
        for (std::string method : {"GET", "HEAD", "POST", "PUT", "DELETE", "get"}) {
            auto got = exchange({.method = method, .path = prefix + path});
            const std::string label = method + " " + path;
            expectSecurityHeadersFirst(got, label);
            EXPECT_FALSE(got.status == 404 && got.body == "404 page not found\n") << label;
            EXPECT_NE(got.header("Allow"), "GET, HEAD") << label;
        }
    }
}

TEST(siteCheck, namesTheMissingAsset) {
    auto files = fixtureFiles();
    EXPECT_EQ(checkSiteAssets(fileTree(files)), std::nullopt);
    for (std::string_view gone : {"fonts/Outfit-OFL.txt", "index.html", "assets/tarvik-wordmark.webp"}) {
        auto fewer = files;
        std::erase_if(fewer, [&](const embeddedFile& f) { return f.path == gone; });
        auto err = checkSiteAssets(fileTree(fewer));
        ASSERT_TRUE(err) << gone;
        EXPECT_EQ(err->text, "Finder site asset missing: " + std::string(gone));
    }
    // A name present only as a folder is not a regular file.
    std::vector<embeddedFile> folderOnly;
    for (const auto& f : files)
        if (f.path != "finder.js") folderOnly.push_back(f);
    folderOnly.push_back({"finder.js/inner", {}});
    EXPECT_EQ(checkSiteAssets(fileTree(folderOnly)), error{"Finder site asset missing: finder.js"});
    EXPECT_TRUE(checkSiteAssets(fileTree()));
}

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

/*
 * Answers the requests of one run's page. Each request first gets the security headers, then must
 * pass admittedRest, which checks peer, Host, scheme and path prefix and yields the rest of the
 * path. That rest selects either the scan stream or a file named in a fixed table. Refused and
 * unknown paths get the same 404, so the reply does not tell them apart.
 */
#include "app/finder_server.hpp"

#include "app/scan_stream.hpp"

#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace lf {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> securityHeaderTable{{
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
}};

constexpr std::string_view notFound = "404 page not found";

// The host part of "host:port", or none when the text does not split.
std::optional<std::string_view> peerHost(std::string_view peer) {
    auto colon = peer.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto host = peer.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos) return std::nullopt;
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (peer.substr(colon + 1).find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return host;
}

// Both paths must match exactly, so a query string or trailing slash left in the path makes it no
// scan path.
bool isScanPath(std::string_view rest) { return rest == scanPath || rest == wideScanPath; }

}  // namespace

std::span<const std::pair<std::string_view, std::string_view>> securityHeaders() { return securityHeaderTable; }

const std::map<std::string_view, std::string_view>& assetTypes() {
    // The views point at string literals, which last for the whole program.
    static const std::map<std::string_view, std::string_view> types{
        {"index.html", "text/html; charset=utf-8"},    {"finder.js", "application/javascript; charset=utf-8"},
        {"finder.css", "text/css; charset=utf-8"},     {"favicon.svg", "image/svg+xml"},
        {"assets/tarvik-wordmark.webp", "image/webp"}, {"assets/tarvik-default.webp", "image/webp"},
        {"fonts/outfit-latin.woff2", "font/woff2"},    {"fonts/Outfit-OFL.txt", "text/plain; charset=utf-8"},
    };
    return types;
}

maybeError checkSiteAssets(const fileTree& site) {
    // The map is sorted by name, so the file reported is the first missing one in that order, not
    // in the order written above.
    for (const auto& [name, type] : assetTypes())
        if (!site.isRegular(name)) return error{errorKind::siteAssetMissing, std::string(name)};
    return std::nullopt;
}

std::int64_t unixNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string_view> finderServer::admittedRest(const httpRequest& request) const {
    // Only this computer's own loopback address, naming this run's host exactly:
    // a foreign name that resolves here (DNS rebinding) fails the Host test.
    auto peer = peerHost(request.peer);
    const bool admitted = peer && *peer == "127.0.0.1" && request.host == host && request.scheme.empty() &&
                          request.path.starts_with(prefix);
    if (!admitted) return std::nullopt;
    // The view points into request.path and is valid only while the request lives and its path is
    // unchanged.
    return std::string_view(request.path).substr(prefix.size());
}

bool finderServer::answersFromHead(const httpRequest& request) const {
    auto rest = admittedRest(request);
    return rest && isScanPath(*rest);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the connection awaits its handler at once
asio::awaitable<void> finderServer::ServeHTTP(httpResponse& response, httpRequest& request) {
    // Set before the first reply of any kind, so the error replies below carry them too.
    for (const auto& [name, value] : securityHeaderTable) response.setHeader(name, value);

    auto admitted = admittedRest(request);
    if (!admitted) {
        co_await replyError(response, 404, notFound);
        co_return;
    }
    const std::string_view rest = *admitted;

    // Comes before the method check, so serveScan sees scan requests of every method and has to
    // decide on them itself.
    if (isScanPath(rest)) {
        co_await serveScan(*this, response, request);
        co_return;
    }

    if (request.method != "GET" && request.method != "HEAD") {
        response.setHeader("Allow", "GET, HEAD");
        co_await replyError(response, 405, "Method not allowed");
        co_return;
    }

    const std::string_view name = rest.empty() ? std::string_view("index.html") : rest;
    auto type = assetTypes().find(name);
    // The tree is read only for names found in the table; any other path, such as "../x", ends in
    // the 404 without a lookup.
    auto bytes = type == assetTypes().end() ? std::nullopt : site.read(name);
    if (!bytes) {
        co_await replyError(response, 404, notFound);
        co_return;
    }

    // Only a request for an existing file gets this far, so refused or mistyped ones do not count
    // as activity here.
    lastActive.store(now());
    response.setHeader("Content-Type", type->second);
    // HEAD gets the length of the full file as well, though no body follows.
    response.setHeader("Content-Length", std::to_string(bytes->size()));
    auto headFailed = co_await response.writeHead(200);
    if (headFailed) co_return;
    // The client may have gone; there is nobody left to tell.
    if (request.method == "GET") (void)co_await response.write(*bytes);
}

}  // namespace lf

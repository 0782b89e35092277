#pragma once
// The one server object: admits only this run's page and serves its files
// and the scan stream.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error.hpp"
#include "platform/embedded_files.hpp"
#include "platform/http_service.hpp"
#include "scan/scan_funcs.hpp"

namespace lf {

// Servable names (relative to the site folder) and their content types.
const std::map<std::string_view, std::string_view>& assetTypes();

// None when every name of assetTypes() is a regular file of `site`; otherwise
// the error naming the first one that is not. Checked once at start-up, so a
// missing file fails the run rather than a page.
maybeError checkSiteAssets(const fileTree& site);

// Set on every response, in this order, before anything else is decided.
std::span<const std::pair<std::string_view, std::string_view>> securityHeaders();

// Wall-clock Unix time in nanoseconds.
std::int64_t unixNanos();

// The scan stream's two paths under the prefix; the page asks for the wide
// scan by its older name, which stays as the page knows it.
inline constexpr std::string_view scanPath = "api/find";
inline constexpr std::string_view wideScanPath = "api/find-full";

struct finderServer final : httpHandler {
    std::string host;    // "127.0.0.1:PORT", the one admitted Host value
    std::string prefix;  // "/lan-finder/" + pathToken + "/"
    fileTree site;
    scanFunc scan;
    scanFunc expand;  // the wide scan; may be empty
    std::atomic<bool> scanning{false};
    std::atomic<std::int64_t> lastActive{0};
    std::function<std::int64_t()> now = unixNanos;  // replaceable in tests

    asio::awaitable<void> ServeHTTP(httpResponse& response, httpRequest& request) override;
    // The scan endpoint refuses every request with a body, so it answers
    // admitted scan requests without waiting for one.
    bool answersFromHead(const httpRequest& request) const override;

private:
    // The path after `prefix` of an admitted request; none for any other.
    std::optional<std::string_view> admittedRest(const httpRequest& request) const;
};

}  // namespace lf

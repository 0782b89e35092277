#pragma once
// The scan stream endpoint behind api/find and api/find-full: one scan at a
// time, its events streamed to the page as JSON lines.

#include <boost/asio/awaitable.hpp>

#include "platform/http_service.hpp"

namespace lf {

struct finderServer;

// Judges the request itself (method, origin, the single-scan flag), then runs
// the server's scan entry for the path and streams every event it sends.
asio::awaitable<void> serveScan(finderServer& server, httpResponse& response, httpRequest& request);

}  // namespace lf

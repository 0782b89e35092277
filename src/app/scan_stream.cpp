// Placeholder until the scan stream endpoint lands: every scan request is
// refused as unavailable. The service helper replaces this file with serveScan.
#include "app/finder_server.hpp"

namespace lf {

asio::awaitable<void> serveScan(finderServer&, httpResponse& response, httpRequest&) {
    co_await replyError(response, 503, "Scanning is not available yet.");
}

}  // namespace lf

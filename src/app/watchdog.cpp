#include "app/watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/finder_server.hpp"

namespace lf {

watchdogSettings finderWatchdog() { return {std::chrono::seconds(20), 600'000'000'000, unixNanos}; }

bool idleExpired(bool scanning, std::int64_t now, std::int64_t lastActive, std::int64_t idleLimit) {
    if (scanning) return false;
    // Wall-clock time can step back past lastActive: that is not idleness. Compare
    // without overflow whatever the two stamps hold.
    if (now <= lastActive) return false;
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(lastActive) >
           static_cast<std::uint64_t>(idleLimit);
}

asio::awaitable<void> idleWatchdog(contextPtr interrupt, std::function<void()> closeService,
                                   std::shared_ptr<const finderServer> server, watchdogSettings settings) {
    asio::steady_timer ticker(co_await asio::this_coro::executor);
    auto wake = interrupt->onCancel([&ticker] { ticker.cancel(); });
    // Ticks keep a fixed cadence from the start rather than drifting by each wake-up's delay.
    auto next = std::chrono::steady_clock::now();
    while (!interrupt->cancelled()) {
        next += settings.tick;
        ticker.expires_at(next);
        (void)co_await ticker.async_wait(asio::as_tuple(asio::use_awaitable));
        if (interrupt->cancelled()) break;
        if (idleExpired(server->scanning.load(), settings.now(), server->lastActive.load(), settings.idleLimit)) break;
    }
    closeService();
}

}  // namespace lf

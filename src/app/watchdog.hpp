#pragma once
// Ends the program on the console interrupt, or once the page has been left
// alone for more than ten minutes while no scan runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/cancel_context.hpp"

namespace lf {

struct finderServer;

struct watchdogSettings {
    std::chrono::steady_clock::duration tick{};
    // Idle only when strictly longer than this, in nanoseconds.
    std::int64_t idleLimit = 0;
    std::function<std::int64_t()> now;  // wall-clock Unix nanoseconds
};

// What the finder runs with: a tick every 20 s, ten minutes, the wall clock.
watchdogSettings finderWatchdog();

// True when a tick should close the service.
bool idleExpired(bool scanning, std::int64_t now, std::int64_t lastActive, std::int64_t idleLimit);

// Runs until the interrupt context is cancelled or the idle limit has passed at
// a tick, then calls `closeService` once and ends. It holds `server`, whose
// two activity fields it reads, for as long as it runs.
boost::asio::awaitable<void> idleWatchdog(contextPtr interrupt, std::function<void()> closeService,
                                          std::shared_ptr<const finderServer> server, watchdogSettings settings);

}  // namespace lf

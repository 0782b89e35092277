#pragma once
// Runs one target list through at most 64 concurrent probes at a paced rate.

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "scan/scan_event.hpp"
#include "scan/targets.hpp"

namespace lf {

// The feeder's pause between hand-offs; replaceable so tests see the pauses
// without waiting. True when the time ran out, false when cancelled.
using pauseFunc = std::function<asio::awaitable<bool>(contextPtr, std::chrono::milliseconds)>;

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        probeFunc probe, eventSink sink);
// The same with an injected pause and clock (tests).
struct poolClock {
    pauseFunc pause;
    std::function<std::chrono::steady_clock::time_point()> now;
};
asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        probeFunc probe, eventSink sink, poolClock clock);

}  // namespace lf

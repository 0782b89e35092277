#pragma once
// Runs one target list through a bounded number of concurrent probes at a paced rate.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "scan/scan_funcs.hpp"
#include "scan/scan_settings.hpp"
#include "scan/targets.hpp"

namespace lf {

// How long the feeder waits before handing over target `index` of a list
// whose first `primary` entries are the near range: by default 25 ms before
// every 64th near target after the first, 100 ms before the first extended
// target and every 20th after it, else nothing.
std::chrono::milliseconds pauseBefore(std::size_t index, std::size_t primary, const pacing& pace = {});

// The feeder's wait before target `index`: true when the time ran out, false
// when the context was cancelled first. Replaceable so tests see the pauses
// without waiting.
using pauseFunc = std::function<asio::awaitable<bool>(contextPtr, std::size_t index, std::chrono::milliseconds)>;

// The pool's sense of time. Empty members mean a real cancellable timer and
// the steady clock.
struct poolClock {
    pauseFunc pause;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Emits progress 0/n, then a device event per device found, progress at most
// once per interval, and done n/n. Returns the sink's first error, or the
// cancellation reason when `ctx` is cancelled before the end. The feeder, the
// workers and the closer are one group that this call awaits: once it has
// returned, however it returned, none of them runs and nothing of the pool is
// left; the sink is never called after it.
// (No default for `clock`: in a co_await expression it would be a
// temporary across the suspension, which g++ 12 mishandles.)
asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink);
asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink, poolClock clock);

// The same with probes that also name neighbours. The addresses of `known`
// that are in the list are handed over first, in list order; after that,
// addresses that answers name go before the next list entry, in the order
// they arrived. Each address of the list is handed over once, nothing else
// at all, and the n-th hand-off waits what pauseBefore gives for index n.
asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        hintedProbeFunc probe, std::vector<ipv4> known, eventSink sink,
                                        poolSettings settings, poolClock clock);

}  // namespace lf

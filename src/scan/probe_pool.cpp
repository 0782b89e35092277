#include "scan/probe_pool.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "platform/async.hpp"
#include "platform/frame_delete_warning.hpp"
#include "scan/feed_order.hpp"

namespace lf {

std::chrono::milliseconds pauseBefore(std::size_t index, std::size_t primary, const pacing& pace) {
    using std::chrono::milliseconds;
    if (index < primary) {
        const bool due = pace.nearBurst > 0 && index >= 1 && index % pace.nearBurst == 0;
        return due ? pace.nearPause : milliseconds(0);
    }
    const bool due = pace.wideBurst > 0 && (index - primary) % pace.wideBurst == 0;
    return due ? pace.widePause : milliseconds(0);
}

namespace {

using boost::system::error_code;
using std::chrono::steady_clock;
namespace experimental = asio::experimental;

using outcome = std::shared_ptr<const pylo>;  // null: no device at that address
// Capacity 0: a hand-off completes only when the other side takes it.
using addressQueue = experimental::channel<void(error_code, ipv4)>;
using resultQueue = experimental::channel<void(error_code, outcome)>;

// What the feeder, the workers and the collector share. It lives in the frame
// of runPool, which awaits all of them, so each takes it by reference.
// All of them run on one thread.
struct pool {
    pool(const asio::any_io_executor& ex, contextPtr scanCtx, const targetList& list, hintedProbeFunc probeFn,
         poolSettings s, poolClock c)
        : ctx(std::move(scanCtx)),
          targets(list),
          order(list),
          probe(std::move(probeFn)),
          settings(s),
          clock(std::move(c)),
          addresses(ex, 0),
          results(ex, 0) {
        // cancel() aborts pending hand-offs on both sides; close() would leave a
        // waiting sender stuck.
        stop = ctx->onCancel([this] {
            addresses.cancel();
            results.cancel();
        });
    }
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;

    // Hints go before the list entry that the feeder is offering, so a new
    // one takes that entry's place at once rather than one hand-off later.
    void offer(const std::vector<ipv4>& hints) {
        if (!order.offer(hints) || !offeringListEntry) return;
        offeringListEntry = false;
        displace.emit(asio::cancellation_type::terminal);
    }

    contextPtr ctx;
    const targetList& targets;
    feedOrder order;  // refers to `targets`
    hintedProbeFunc probe;
    poolSettings settings;
    poolClock clock;
    addressQueue addresses;
    resultQueue results;
    asio::cancellation_signal displace;  // withdraws the feeder's offer of a list entry
    bool offeringListEntry = false;
    cancelContext::subscription stop;  // last, so it goes before the queues it touches
};

// A task of the group that failed by throwing, which none of ours does: the
// fault surfaces from the scan rather than vanishing.
void rethrow(const std::exception_ptr& e) {
    if (e) std::rethrow_exception(e);
}

// The feeder: hands the addresses over in the order feedOrder gives, the
// n-th after the pause of index n, and closes the address queue on every way out.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): runPool awaits its group, with `p`
asio::awaitable<void> scheduleTargets(pool& p) {
    struct closeOnExit {
        addressQueue& queue;
        ~closeOnExit() { queue.close(); }
    } closer{p.addresses};

    // Every position hands over one address of the list, so there are as many as entries.
    for (std::size_t n = 0; n < p.targets.addresses.size(); ++n) {
        if (auto wait = pauseBefore(n, p.targets.primary, p.settings.pace); wait.count() > 0) {
            const bool waited = co_await p.clock.pause(p.ctx, n, wait);
            if (!waited) co_return;
        }
        // One position, offered again when a hint displaces the list entry.
        for (;;) {
            if (p.ctx->cancelled()) co_return;
            const std::optional<feedOrder::pick> chosen = p.order.next();
            if (!chosen) co_return;  // every address handed over
            p.offeringListEntry = !chosen->queued;
            auto [sendErr] = co_await p.addresses.async_send(
                error_code{}, p.order.at(chosen->index),
                asio::bind_cancellation_slot(p.displace.slot(), asio::as_tuple(asio::use_awaitable)));
            p.offeringListEntry = false;
            if (!sendErr) {
                p.order.handedOver(chosen->index);
                break;
            }
            // The queue is cancelled as a whole only when the scan is.
            if (p.ctx->cancelled() || sendErr != experimental::error::channel_cancelled) co_return;
        }
    }
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a task of the group that runWorkers awaits
asio::awaitable<void> probeWorker(pool& p) {
    while (!p.ctx->cancelled()) {
        auto [receiveErr, address] = co_await p.addresses.async_receive(asio::as_tuple(asio::use_awaitable));
        if (receiveErr) co_return;  // closed and drained, or cancelled
        probeOutcome answer;
        try {
            answer = co_await p.probe(p.ctx, address);
        } catch (const std::exception&) {
            // A probe that fails in any way means no device there; the
            // address still counts, so done stays equal to the total.
            answer = {};
        }
        if (p.ctx->cancelled()) co_return;
        if (!answer.hints.empty()) p.offer(answer.hints);
        outcome reported = answer.device ? std::make_shared<const pylo>(std::move(*answer.device)) : nullptr;
        auto [sendErr] =
            co_await p.results.async_send(error_code{}, std::move(reported), asio::as_tuple(asio::use_awaitable));
        if (sendErr) co_return;
    }
}

// The workers as one group, then the closer: once the last worker has ended,
// no outcome can follow, so the result queue closes.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): runPool awaits its group, with `p`
asio::awaitable<void> runWorkers(pool& p, std::size_t count) {
    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    using workerOp = decltype(asio::co_spawn(ex, probeWorker(p), asio::deferred));
    std::vector<workerOp> workers;
    workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) workers.push_back(asio::co_spawn(ex, probeWorker(p), asio::deferred));
    auto [order, faults] = co_await experimental::make_parallel_group(std::move(workers))
                               .async_wait(experimental::wait_for_all(), asio::use_awaitable);
    p.results.close();
    for (const std::exception_ptr& e : faults) rethrow(e);
}

scanEvent progressEvent(std::int64_t checked, std::int64_t total) {
    return scanEvent{eventType::progress, checked, total, {}, {}};
}

// The caller's side: counts the outcomes and makes every sink call after the
// first. However it ends, the scan context is cancelled, so the feeder and
// the workers stop too.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): runPool awaits it and holds `p` and `sink`
asio::awaitable<maybeError> collectOutcomes(pool& p, eventSink& sink) {
    struct cancelOnExit {
        cancelContext& ctx;
        ~cancelOnExit() { ctx.cancel(); }
    } stopOthers{*p.ctx};

    const auto total = static_cast<std::int64_t>(p.targets.addresses.size());
    auto nextProgress = p.clock.now() + p.settings.progressInterval;
    std::int64_t checked = 0;
    for (;;) {
        auto [ec, found] = co_await p.results.async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) break;  // closed, or aborted by cancellation
        ++checked;
        if (found) {
            const scanEvent device{eventType::device, checked, total, std::move(found), {}};
            if (auto err = co_await sink(device)) co_return err;
        }
        const auto now = p.clock.now();
        if (now < nextProgress) continue;
        const scanEvent progress = progressEvent(checked, total);
        if (auto err = co_await sink(progress)) co_return err;
        nextProgress = now + p.settings.progressInterval;
    }
    if (p.ctx->cancelled()) co_return p.ctx->err();
    const scanEvent done{eventType::done, checked, total, {}, {}};
    co_return co_await sink(done);
}

asio::awaitable<bool> timedPause(contextPtr ctx, std::size_t, std::chrono::milliseconds d) {
    return sleepFor(std::move(ctx), d);
}

// A probe that names no neighbours, in the pool's shape. The pool holds the
// function that forwards here; each call holds the probe itself.
asio::awaitable<probeOutcome> withoutHints(std::shared_ptr<const probeFunc> probe, contextPtr ctx, ipv4 address) {
    std::optional<pylo> found = co_await (*probe)(std::move(ctx), address);
    co_return probeOutcome{.device = std::move(found), .hints = {}};
}

// The whole run of scanTargets. Its callers are plain functions, so every
// argument arrives here named: g++ 12 destroys a braced temporary passed
// straight to a coroutine's parameter twice.
asio::awaitable<maybeError> runPool(contextPtr ctx, std::shared_ptr<const targetList> targets, hintedProbeFunc probe,
                                    std::vector<ipv4> known, eventSink sink, poolSettings settings, poolClock clock) {
    // The pool's tasks stop when this call ends, however it ends.
    struct cancelOnExit {
        contextPtr ctx;
        ~cancelOnExit() { ctx->cancel(); }
    } scan{ctx->child()};

    const auto total = static_cast<std::int64_t>(targets->addresses.size());
    // Events are named before they are awaited: g++ 12 mishandles temporaries
    // that live across a co_await.
    const scanEvent first = progressEvent(0, total);
    if (auto err = co_await sink(first)) co_return err;

    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    const std::size_t workerCount = std::min(settings.workers, targets->addresses.size());
    pool p(ex, scan.ctx, *targets, std::move(probe), settings, std::move(clock));
    p.order.lead(known);
    auto [order, feederFault, workersFault, collectorFault, err] =
        co_await experimental::make_parallel_group(asio::co_spawn(ex, scheduleTargets(p), asio::deferred),
                                                   asio::co_spawn(ex, runWorkers(p, workerCount), asio::deferred),
                                                   asio::co_spawn(ex, collectOutcomes(p, sink), asio::deferred))
            .async_wait(experimental::wait_for_all(), asio::use_awaitable);
    for (const std::exception_ptr& e : {feederFault, workersFault, collectorFault}) rethrow(e);
    co_return err;
}

}  // namespace

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink) {
    return scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(sink), poolClock{});
}

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink, poolClock clock) {
    auto shared = std::make_shared<const probeFunc>(std::move(probe));
    hintedProbeFunc hinted = [shared](contextPtr c, ipv4 a) { return withoutHints(shared, std::move(c), a); };
    return scanTargets(std::move(ctx), std::move(targets), std::move(hinted), {}, std::move(sink), poolSettings{},
                       std::move(clock));
}

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        hintedProbeFunc probe, std::vector<ipv4> known, eventSink sink,
                                        poolSettings settings, poolClock clock) {
    if (!clock.pause) clock.pause = timedPause;
    if (!clock.now) clock.now = [] { return steady_clock::now(); };
    return runPool(std::move(ctx), std::move(targets), std::move(probe), std::move(known), std::move(sink), settings,
                   std::move(clock));
}

}  // namespace lf

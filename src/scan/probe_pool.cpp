#include "scan/probe_pool.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>

#include "platform/async.hpp"
#include "platform/frame_delete_warning.hpp"
#include "scan/feed_order.hpp"

namespace lf {

std::chrono::milliseconds pauseBefore(std::size_t index, std::size_t primary) {
    using std::chrono::milliseconds;
    if (index < primary) return index >= 1 && index % 64 == 0 ? milliseconds(25) : milliseconds(0);
    return (index - primary) % 20 == 0 ? milliseconds(100) : milliseconds(0);
}

namespace {

using boost::system::error_code;
using std::chrono::steady_clock;

using outcome = std::shared_ptr<const pylo>;  // null: no device at that address
// Capacity 0: a hand-off completes only when the other side takes it.
using addressQueue = asio::experimental::channel<void(error_code, ipv4)>;
using resultQueue = asio::experimental::channel<void(error_code, outcome)>;

// What the feeder, the workers and the closer share. Each of them and the
// caller hold it, so it lives until the last of them ends, also when the
// caller has returned early with an error. All of them run on one thread.
struct pool {
    pool(const asio::any_io_executor& ex, contextPtr scanCtx, std::shared_ptr<const targetList> list,
         hintedProbeFunc probeFn, pauseFunc pauseFn)
        : ctx(std::move(scanCtx)),
          targets(std::move(list)),
          order(*targets),
          probe(std::move(probeFn)),
          pause(std::move(pauseFn)),
          addresses(ex, 0),
          results(ex, 0),
          workers(ex) {
        // cancel() aborts pending hand-offs on both sides; close() would leave a
        // waiting sender stuck.
        stop = ctx->onCancel([this] {
            addresses.cancel();
            results.cancel();
        });
    }

    // Hints go before the list entry that the feeder is offering, so a new
    // one takes that entry's place at once rather than one hand-off later.
    void offer(const std::vector<ipv4>& hints) {
        if (!order.offer(hints) || !offeringListEntry) return;
        offeringListEntry = false;
        displace.emit(asio::cancellation_type::terminal);
    }

    contextPtr ctx;
    std::shared_ptr<const targetList> targets;
    feedOrder order;  // refers to *targets
    hintedProbeFunc probe;
    pauseFunc pause;
    addressQueue addresses;
    resultQueue results;
    waitGroup workers;
    asio::cancellation_signal displace;  // withdraws the feeder's offer of a list entry
    bool offeringListEntry = false;
    cancelContext::subscription stop;  // last, so it goes before the queues it touches
};

// The pool's own tasks never throw; if one ever did, the fault surfaces from
// io_context::run rather than vanishing into a detached task.
void rethrow(std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
}

// The feeder: hands the addresses over in the order feedOrder gives, the
// n-th after the pause of index n, and closes the address queue on every way out.
asio::awaitable<void> scheduleTargets(std::shared_ptr<pool> p) {
    struct closeOnExit {
        addressQueue& queue;
        ~closeOnExit() { queue.close(); }
    } closer{p->addresses};

    // Every position hands over one address of the list, so there are as many as entries.
    for (std::size_t n = 0; n < p->targets->addresses.size(); ++n) {
        if (auto wait = pauseBefore(n, p->targets->primary); wait.count() > 0) {
            const bool waited = co_await p->pause(p->ctx, n, wait);
            if (!waited) co_return;
        }
        // One position, offered again when a hint displaces the list entry.
        for (;;) {
            if (p->ctx->cancelled()) co_return;
            const auto pick = p->order.next();
            if (!pick) co_return;  // every address handed over
            p->offeringListEntry = !pick->queued;
            auto [sendErr] = co_await p->addresses.async_send(
                error_code{}, p->order.at(pick->index),
                asio::bind_cancellation_slot(p->displace.slot(), asio::as_tuple(asio::use_awaitable)));
            p->offeringListEntry = false;
            if (!sendErr) {
                p->order.handedOver(pick->index);
                break;
            }
            // The queue is cancelled as a whole only when the scan is.
            if (p->ctx->cancelled() || sendErr != asio::experimental::error::channel_cancelled) co_return;
        }
    }
}

asio::awaitable<void> probeWorker(std::shared_ptr<pool> p) {
    struct countOff {
        waitGroup& group;
        ~countOff() { group.done(); }  // NOLINT(bugprone-exception-escape): only a broken reactor throws here
    } off{p->workers};

    while (!p->ctx->cancelled()) {
        auto [receiveErr, address] = co_await p->addresses.async_receive(asio::as_tuple(asio::use_awaitable));
        if (receiveErr) co_return;  // closed and drained, or cancelled
        probeOutcome answer;
        try {
            answer = co_await p->probe(p->ctx, address);
        } catch (const std::exception&) {
            // A probe that fails in any way means no device there; the
            // address still counts, so done stays equal to the total.
            answer = {};
        }
        if (p->ctx->cancelled()) co_return;
        if (!answer.hints.empty()) p->offer(answer.hints);
        outcome reported = answer.device ? std::make_shared<const pylo>(std::move(*answer.device)) : nullptr;
        auto [sendErr] =
            co_await p->results.async_send(error_code{}, std::move(reported), asio::as_tuple(asio::use_awaitable));
        if (sendErr) co_return;
    }
}

// A probe that names no neighbours, in the pool's shape. The pool holds the
// function, so the coroutine may refer to it while a worker runs it.
hintedProbeFunc withoutHints(probeFunc probe) {
    return [probe = std::move(probe)](contextPtr ctx, ipv4 address) -> asio::awaitable<probeOutcome> {
        std::optional<pylo> found = co_await probe(std::move(ctx), address);
        probeOutcome out;
        out.device = std::move(found);
        co_return out;
    };
}

asio::awaitable<void> closeWhenWorkersEnd(std::shared_ptr<pool> p) {
    co_await p->workers.wait();
    p->results.close();
}

asio::awaitable<bool> timedPause(contextPtr ctx, std::size_t, std::chrono::milliseconds d) {
    return sleepFor(std::move(ctx), d);
}

scanEvent progressEvent(std::int64_t checked, std::int64_t total) {
    return scanEvent{eventType::progress, checked, total, {}, {}};
}

}  // namespace

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink) {
    return scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(sink), poolClock{});
}

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets, probeFunc probe,
                                        eventSink sink, poolClock clock) {
    return scanTargets(std::move(ctx), std::move(targets), withoutHints(std::move(probe)), {}, std::move(sink),
                       std::move(clock));
}

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        hintedProbeFunc probe, std::vector<ipv4> known, eventSink sink,
                                        poolClock clock) {
    if (!clock.pause) clock.pause = timedPause;
    if (!clock.now) clock.now = [] { return steady_clock::now(); };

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

    auto ex = co_await asio::this_coro::executor;
    const auto workerCount = std::min(maxProbeWorkers, targets->addresses.size());
    auto p = std::make_shared<pool>(ex, scan.ctx, std::move(targets), std::move(probe), std::move(clock.pause));
    p->order.lead(known);
    asio::co_spawn(ex, scheduleTargets(p), rethrow);
    for (std::size_t i = 0; i < workerCount; ++i) {
        p->workers.add();
        asio::co_spawn(ex, probeWorker(p), rethrow);
    }
    asio::co_spawn(ex, closeWhenWorkersEnd(p), rethrow);

    auto nextProgress = clock.now() + std::chrono::seconds(1);
    std::int64_t checked = 0;
    for (;;) {
        auto [ec, found] = co_await p->results.async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) break;  // closed, or aborted by cancellation
        ++checked;
        if (found) {
            const scanEvent device{eventType::device, checked, total, std::move(found), {}};
            if (auto err = co_await sink(device)) co_return err;
        }
        const auto now = clock.now();
        if (now < nextProgress) continue;
        const scanEvent progress = progressEvent(checked, total);
        if (auto err = co_await sink(progress)) co_return err;
        nextProgress = now + std::chrono::seconds(1);
    }
    if (scan.ctx->cancelled()) co_return scan.ctx->err();
    const scanEvent done{eventType::done, checked, total, {}, {}};
    co_return co_await sink(done);
}

}  // namespace lf

#include "scan/probe_pool.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>

#include "platform/async.hpp"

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
// caller has returned early with an error.
struct pool {
    pool(const asio::any_io_executor& ex, contextPtr scanCtx, std::shared_ptr<const targetList> list,
         probeFunc probeFn, pauseFunc pauseFn)
        : ctx(std::move(scanCtx)),
          targets(std::move(list)),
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

    contextPtr ctx;
    std::shared_ptr<const targetList> targets;
    probeFunc probe;
    pauseFunc pause;
    addressQueue addresses;
    resultQueue results;
    waitGroup workers;
    cancelContext::subscription stop;  // last, so it goes before the queues it touches
};

// The pool's own tasks never throw; if one ever did, the fault surfaces from
// io_context::run rather than vanishing into a detached task.
void rethrow(std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
}

// The feeder: hands the targets over in list order at the paced rate, and
// closes the address queue on every way out.
asio::awaitable<void> scheduleTargets(std::shared_ptr<pool> p) {
    struct closeOnExit {
        addressQueue& queue;
        ~closeOnExit() { queue.close(); }
    } closer{p->addresses};

    const auto& list = p->targets->addresses;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto wait = pauseBefore(i, p->targets->primary); wait.count() > 0) {
            const bool waited = co_await p->pause(p->ctx, i, wait);
            if (!waited) co_return;
        }
        if (p->ctx->cancelled()) co_return;
        auto [ec] = co_await p->addresses.async_send(error_code{}, list[i], asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
    }
}

asio::awaitable<void> probeWorker(std::shared_ptr<pool> p) {
    struct countOff {
        waitGroup& group;
        ~countOff() { group.done(); }
    } off{p->workers};

    while (!p->ctx->cancelled()) {
        auto [receiveErr, address] = co_await p->addresses.async_receive(asio::as_tuple(asio::use_awaitable));
        if (receiveErr) co_return;  // closed and drained, or cancelled
        std::optional<pylo> found;
        try {
            found = co_await p->probe(p->ctx, address);
        } catch (const std::exception&) {
            // A probe that fails in any way means no device there; the
            // address still counts, so done stays equal to the total.
        }
        if (p->ctx->cancelled()) co_return;
        outcome reported = found ? std::make_shared<const pylo>(std::move(*found)) : nullptr;
        auto [sendErr] =
            co_await p->results.async_send(error_code{}, std::move(reported), asio::as_tuple(asio::use_awaitable));
        if (sendErr) co_return;
    }
}

asio::awaitable<void> closeWhenWorkersEnd(std::shared_ptr<pool> p) {
    co_await p->workers.wait();
    p->results.close();
}

asio::awaitable<bool> timedPause(contextPtr ctx, std::size_t, std::chrono::milliseconds d) {
    return sleepFor(std::move(ctx), d);
}

scanEvent progressEvent(std::int64_t checked, std::int64_t total) { return scanEvent{"progress", checked, total, {}, {}}; }

}  // namespace

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        probeFunc probe, eventSink sink) {
    return scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(sink), poolClock{});
}

asio::awaitable<maybeError> scanTargets(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                        probeFunc probe, eventSink sink, poolClock clock) {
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
            const scanEvent device{"device", checked, total, std::move(found), {}};
            if (auto err = co_await sink(device)) co_return err;
        }
        const auto now = clock.now();
        if (now < nextProgress) continue;
        const scanEvent progress = progressEvent(checked, total);
        if (auto err = co_await sink(progress)) co_return err;
        nextProgress = now + std::chrono::seconds(1);
    }
    if (scan.ctx->cancelled()) co_return scan.ctx->err();
    const scanEvent done{"done", checked, total, {}, {}};
    co_return co_await sink(done);
}

}  // namespace lf

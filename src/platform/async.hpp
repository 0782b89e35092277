#pragma once
// Small bridges between our cancellation context and Asio.

#include <chrono>
#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include "core/cancel_context.hpp"

namespace lf {

namespace asio = boost::asio;

// Waits `d` or until `ctx` is cancelled. True when the time ran out.
inline asio::awaitable<bool> sleepFor(contextPtr ctx, std::chrono::steady_clock::duration d) {
    if (ctx->cancelled()) co_return false;
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    auto sub = ctx->onCancel([&timer] { timer.cancel(); });
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec && !ctx->cancelled();
}

// A counter of running tasks with a wait for the last one to end. Every
// task that is counted with add() must call done() exactly once.
class waitGroup {
public:
    explicit waitGroup(const asio::any_io_executor& ex) : idle_(ex, std::chrono::steady_clock::time_point::max()) {}
    waitGroup(const waitGroup&) = delete;
    waitGroup& operator=(const waitGroup&) = delete;

    void add() { ++running_; }
    void done() {
        if (running_ == 0) return;
        --running_;
        if (running_ == 0) idle_.cancel();
    }

    asio::awaitable<void> wait() {
        while (running_ > 0) co_await idle_.async_wait(asio::as_tuple(asio::use_awaitable));
    }

private:
    asio::steady_timer idle_;  // never expires; done() cancels it to wake the waiter
    std::size_t running_ = 0;
};

}  // namespace lf

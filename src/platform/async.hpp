#pragma once
// Small bridges between our cancellation context and Asio.

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include "core/cancel_context.hpp"

namespace lf {

namespace asio = boost::asio;

// A cancellation signal fired (terminal) when the context is cancelled.
// Bind one operation at a time to slot(): asio::bind_cancellation_slot(b.slot(), token).
class cancelBinding {
public:
    explicit cancelBinding(const contextPtr& ctx)
        : sub_(ctx->onCancel([this] { signal_.emit(asio::cancellation_type::terminal); })) {}
    cancelBinding(const cancelBinding&) = delete;
    cancelBinding& operator=(const cancelBinding&) = delete;
    asio::cancellation_slot slot() { return signal_.slot(); }

private:
    asio::cancellation_signal signal_;
    cancelContext::subscription sub_;
};

// Waits `d` or until `ctx` is cancelled. True when the time ran out.
inline asio::awaitable<bool> sleepFor(contextPtr ctx, std::chrono::steady_clock::duration d) {
    if (ctx->cancelled()) co_return false;
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    auto sub = ctx->onCancel([&timer] { timer.cancel(); });
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec && !ctx->cancelled();
}

}  // namespace lf

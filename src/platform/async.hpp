#pragma once
// Small bridges between our cancellation context and Asio.

#include <chrono>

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

}  // namespace lf

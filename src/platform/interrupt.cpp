#include "platform/interrupt.hpp"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace lf {

struct interruptSubscription::state {
    state(boost::asio::io_context& io, watchedSignals w) : signals(io), watched(w) {}
    boost::asio::signal_set signals;
    const watchedSignals watched;
    int arrived = 0;
};

interruptSubscription::interruptSubscription(boost::asio::io_context& io, const contextPtr& parent,
                                             watchedSignals watched)
    : state_(std::make_shared<state>(io, watched)), context_(parent->child()) {}

interruptSubscription::~interruptSubscription() { release(); }

maybeError interruptSubscription::start() {
    boost::system::error_code ec;
    state_->signals.add(SIGINT, ec);
#ifdef SIGBREAK
    if (!ec) state_->signals.add(SIGBREAK, ec);
#endif
#ifndef _WIN32
    // Windows raises neither: closing its console ends the process, and every probe with it.
    if (state_->watched == watchedSignals::interruptAndEnd) {
        if (!ec) state_->signals.add(SIGTERM, ec);
        if (!ec) state_->signals.add(SIGHUP, ec);
    }
#endif
    if (ec) {
        release();
        return error{errorKind::interruptUnwatchable, ec.message()};
    }
    // Weak, so a wait still pending at release time can never touch a freed context.
    std::weak_ptr<cancelContext> target = context_;
    std::weak_ptr<state> noted = state_;
    state_->signals.async_wait([target, noted](const boost::system::error_code& error, int number) {
        if (error) return;
        if (auto s = noted.lock()) {
#ifdef SIGBREAK
            if (number == SIGBREAK) number = SIGINT;  // the same interrupt
#endif
            s->arrived = number;
        }
        if (auto ctx = target.lock()) ctx->cancel();
    });
    return std::nullopt;
}

int interruptSubscription::signalled() const { return state_->arrived; }

void interruptSubscription::release() {
    boost::system::error_code ignored;
    // Removing the last registration restores the signal's default disposition.
    state_->signals.clear(ignored);
    state_->signals.cancel(ignored);
}

}  // namespace lf

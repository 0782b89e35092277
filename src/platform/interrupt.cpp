#include "platform/interrupt.hpp"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace lf {

namespace {

// Whether the signal was set to be ignored before this process ran: nohup
// ignores SIGHUP, a shell without job control SIGINT for a job it runs in the
// background. Such a signal stays ignored, as the caller asked.
bool ignoredAtStart(int number) {
#ifdef _WIN32
    (void)number;
    return false;
#else
    struct sigaction old{};
    return sigaction(number, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
#endif
}

}  // namespace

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
    const bool asTool = state_->watched == watchedSignals::interruptAndEnd;
    // Read before the first add, which installs Asio's handler in place of what was there.
    const bool keepInterruptIgnored = asTool && ignoredAtStart(SIGINT);
    if (!keepInterruptIgnored) state_->signals.add(SIGINT, ec);
#ifdef SIGBREAK
    if (!ec) state_->signals.add(SIGBREAK, ec);
#endif
#ifndef _WIN32
    // Windows raises neither: closing its console ends the process, and every probe with it.
    if (asTool) {
        for (int number : {SIGTERM, SIGHUP})
            if (!ec && !ignoredAtStart(number)) state_->signals.add(number, ec);
    }
#endif
    if (ec) {
        release();
        return error{errorKind::interruptUnwatchable, ec.message()};
    }
    // Weak, so a wait still pending at release time can never touch a freed context.
    std::weak_ptr<cancelContext> target = context_;
    std::weak_ptr<state> noted = state_;
    state_->signals.async_wait([target, noted](const boost::system::error_code& failed, int number) {
        if (failed) return;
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

#include "platform/interrupt.hpp"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace lf {

struct interruptSubscription::state {
    explicit state(boost::asio::io_context& io) : signals(io) {}
    boost::asio::signal_set signals;
};

interruptSubscription::interruptSubscription(boost::asio::io_context& io, const contextPtr& parent)
    : state_(std::make_unique<state>(io)), context_(parent->child()) {}

interruptSubscription::~interruptSubscription() { release(); }

maybeError interruptSubscription::start() {
    boost::system::error_code ec;
    state_->signals.add(SIGINT, ec);
#ifdef SIGBREAK
    if (!ec) state_->signals.add(SIGBREAK, ec);
#endif
    if (ec) {
        release();
        return error{"The console interrupt cannot be watched: " + ec.message() + "."};
    }
    // Weak, so a wait still pending at release time can never touch a freed context.
    std::weak_ptr<cancelContext> target = context_;
    state_->signals.async_wait([target](const boost::system::error_code& error, int) {
        if (error) return;
        if (auto ctx = target.lock()) ctx->cancel();
    });
    return std::nullopt;
}

void interruptSubscription::release() {
    boost::system::error_code ignored;
    // Removing the last registration restores the signal's default disposition.
    state_->signals.clear(ignored);
    state_->signals.cancel(ignored);
}

}  // namespace lf

#pragma once
// The console interrupt (Ctrl+C, and Ctrl+Break on Windows) as a cancellation
// context. While subscribed, an interrupt does not end the process.

#include <memory>

#include <boost/asio/io_context.hpp>

#include "core/cancel_context.hpp"
#include "core/error.hpp"

namespace lf {

class interruptSubscription {
public:
    // A context derived from `parent`, cancelled by the first interrupt.
    interruptSubscription(boost::asio::io_context& io, const contextPtr& parent);
    ~interruptSubscription();
    interruptSubscription(const interruptSubscription&) = delete;
    interruptSubscription& operator=(const interruptSubscription&) = delete;

    // Fails when the signals cannot be watched.
    maybeError start();
    const contextPtr& context() const { return context_; }
    // Gives the interrupt back its default effect. Safe to call more than once.
    void release();

private:
    struct state;
    std::unique_ptr<state> state_;
    contextPtr context_;
};

}  // namespace lf

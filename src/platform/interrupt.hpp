#pragma once
// The console interrupt (Ctrl+C, and Ctrl+Break on Windows) as a cancellation
// context, and, where asked for, the requests to end (SIGTERM, SIGHUP) as
// well. While subscribed, none of them ends the process.

#include <memory>

#include <boost/asio/io_context.hpp>

#include "core/cancel_context.hpp"
#include "core/error.hpp"

namespace lf {

enum class watchedSignals {
    interrupt,
    // As a command-line tool watches them: also SIGTERM and SIGHUP (a
    // timeout, a closed session, a service manager), where the platform has
    // them, and none of the three that was ignored when the process started
    // (nohup, a background job), which stays ignored.
    interruptAndEnd,
};

class interruptSubscription {
public:
    // A context derived from `parent`, cancelled by the first signal watched.
    interruptSubscription(boost::asio::io_context& io, const contextPtr& parent,
                          watchedSignals watched = watchedSignals::interrupt);
    ~interruptSubscription();
    interruptSubscription(const interruptSubscription&) = delete;
    interruptSubscription& operator=(const interruptSubscription&) = delete;

    // Fails when the signals cannot be watched.
    maybeError start();
    const contextPtr& context() const { return context_; }
    // The signal that cancelled the context, SIGINT for Ctrl+Break too; 0 before one.
    int signalled() const;
    // Gives the signals back their default effect. Safe to call more than once.
    void release();

private:
    struct state;
    std::shared_ptr<state> state_;
    contextPtr context_;
};

}  // namespace lf

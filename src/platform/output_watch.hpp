#pragma once
// Noticing at once that standard output's reader has gone, rather than at
// the next line written, which on a sparse scan can be minutes away.

#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

namespace lf {

class outputWatch {
public:
    // Calls `gone` once, on the I/O thread, when standard output is a pipe
    // whose reading end has been closed. On Linux; elsewhere it never calls.
    outputWatch(boost::asio::io_context& io, std::function<void()> gone);
    ~outputWatch();
    outputWatch(const outputWatch&) = delete;
    outputWatch& operator=(const outputWatch&) = delete;

private:
    struct state;
    std::unique_ptr<state> state_;
};

// Ends the process as a write to a pipe without a reader ends it (SIGPIPE,
// unless that is ignored: then it returns, and the write failure is the
// caller's to report).
void endAsBrokenPipe();

}  // namespace lf

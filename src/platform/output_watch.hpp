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

}  // namespace lf

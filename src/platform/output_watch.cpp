#include "platform/output_watch.hpp"

#ifdef __linux__
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#endif

namespace lf {

#ifdef __linux__

// A pipe's writing end reports an error condition once no reader is left.
// Standard output itself is not handed to Asio, which would make it
// non-blocking for every process sharing it: an epoll set of our own
// watches it, and Asio waits for that set to become readable.
struct outputWatch::state {
    explicit state(boost::asio::io_context& io) : watcher(io) {}
    boost::asio::posix::stream_descriptor watcher;
};

outputWatch::outputWatch(boost::asio::io_context& io, std::function<void()> gone)
    : state_(std::make_unique<state>(io)) {
    struct stat out{};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return;
    const int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return;
    epoll_event wanted{};
    wanted.events = 0;  // the error and hang-up conditions are always reported
    if (epoll_ctl(set, EPOLL_CTL_ADD, STDOUT_FILENO, &wanted) != 0) {
        ::close(set);
        return;
    }
    boost::system::error_code failed;
    state_->watcher.assign(set, failed);
    if (failed) {
        ::close(set);
        return;
    }
    state_->watcher.async_wait(boost::asio::posix::descriptor_base::wait_read,
                               [gone = std::move(gone)](const boost::system::error_code& ec) {
                                   if (!ec) gone();
                               });
}

outputWatch::~outputWatch() {
    boost::system::error_code ignored;
    state_->watcher.close(ignored);
}

#else

struct outputWatch::state {};

outputWatch::outputWatch(boost::asio::io_context&, std::function<void()>) : state_(std::make_unique<state>()) {}
outputWatch::~outputWatch() = default;

#endif

}  // namespace lf

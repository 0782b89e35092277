#include "platform/browser_launch.hpp"
#include "platform/interrupt.hpp"
#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lf {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;

// The process whose command line holds `marker`, or 0.
pid_t findByMarker(const std::string& marker) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.find(marker) != std::string::npos && text.find("sleep") != std::string::npos) {
            try {
                return pid_t(std::stoi(entry.path().filename()));
            } catch (...) {
                continue;  // not a process folder
            }
        }
    }
    return 0;
}

TEST(launchDetached, startsInASessionOfItsOwnWithNullStdioAndNoOtherDescriptorAndIsReaped) {
    boost::asio::io_context io;
    // A descriptor of ours that the started program must not inherit.
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    // The shell takes the argument after the script as $0, so the marker shows in its command line
    // without changing what runs. The pid keeps parallel test runs apart.
    const std::string marker = "lf-launch-test-" + std::to_string(::getpid());
    ASSERT_EQ(launchDetached(io.get_executor(), {"sh", "-c", "sleep 30", marker}), std::nullopt);

    pid_t child = 0;
    // At most 500 pauses of 10 ms, about five seconds.
    for (int i = 0; i < 500 && child == 0; ++i) {
        child = findByMarker(marker);
        if (!child) ::usleep(10'000);
    }
    ASSERT_NE(child, 0);
    std::set<std::string> fds;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
        fds.insert(fd.path().filename());
        EXPECT_EQ(fs::read_symlink(fd.path()), "/dev/null") << fd.path();
    }
    // Equality catches both a missing standard descriptor and an extra one, such as the
    // listener's.
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    // Neither our session nor our group: a terminal's Ctrl+C to us never reaches it.
    EXPECT_NE(::getsid(child), ::getsid(0));
    EXPECT_NE(::getpgid(child), ::getpgrp());

    ::kill(child, SIGKILL);
    // A process stays listed until it is reaped: the background wait does that.
    const auto proc = fs::path("/proc") / std::to_string(child);
    // poll never blocks, so it can alternate with the look at /proc, for about 30 seconds at most.
    for (int i = 0; i < 3000 && fs::exists(proc); ++i) {
        io.poll();
        ::usleep(10'000);
    }
    EXPECT_FALSE(fs::exists(proc));
    // Cleared first, so that a stale ECHILD cannot satisfy the check. ECHILD means that no child
    // is left, running or dead.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(launchDetached, exitStatusIsIgnoredAndAMissingProgramIsAnError) {
    boost::asio::io_context io;
    EXPECT_EQ(launchDetached(io.get_executor(), {"sh", "-c", "exit 3"}), std::nullopt);
    io.run();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);

    auto missing = launchDetached(io.get_executor(), {"lf-no-such-program-here"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, errorKind::browserFailed);
    EXPECT_FALSE(missing->detail.empty());
}

#endif

TEST(interruptSubscription, anInterruptCancelsTheContextAndReleaseRestoresTheDefault) {
    boost::asio::io_context io;
    auto root = cancelContext::root();
    interruptSubscription interrupt(io, root);
    ASSERT_EQ(interrupt.start(), std::nullopt);
    EXPECT_FALSE(interrupt.context()->cancelled());
    ::raise(SIGINT);  // would end the process without the subscription
    for (int i = 0; i < 3000 && !interrupt.context()->cancelled(); ++i) {
        io.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(interrupt.context()->cancelled());
    // Cancelling the subscription's context must not spread up to its parent.
    EXPECT_FALSE(root->cancelled());

    interrupt.release();
    // signal returns the previous disposition, so this one call reads what release left behind.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
}

TEST(randomBytes24, drawsFreshBytes) {
    auto a = randomBytes24();
    auto b = randomBytes24();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace lf

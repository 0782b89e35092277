#include "app/watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/finder_server.hpp"

namespace lf {
namespace {

constexpr std::int64_t limit = 600'000'000'000;

TEST(idleExpired, strictlyOverTenMinutesAndNeverWhileScanning) {
    struct idleCase {
        bool scanning;
        std::int64_t now, lastActive;
        bool want;
    };
    const std::int64_t t = 1'700'000'000'000'000'000;
    const idleCase cases[] = {
        {false, t, t, false},
        {false, t + limit, t, false},  // exactly ten minutes is not over
        {false, t + limit + 1, t, true},
        {true, t + limit + 1, t, false},
        {true, t + 100 * limit, t, false},
        {false, t - limit * 2, t, false},  // the clock was set back
        {false, t + limit * 2, t, true},   // the clock was set forward
        {false, INT64_MAX, INT64_MIN, true},
        {false, INT64_MIN, INT64_MAX, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idleExpired(c.scanning, c.now, c.lastActive, limit), c.want)
            << c.scanning << " " << c.now << " " << c.lastActive;
}

TEST(finderWatchdog, ticksEveryTwentySecondsAndReadsTheWallClock) {
    const auto settings = finderWatchdog();  // what run() starts the watchdog with
    EXPECT_EQ(settings.tick, std::chrono::seconds(20));
    EXPECT_EQ(settings.idleLimit, limit);
    ASSERT_TRUE(settings.now);
    // Unix time, not a monotonic clock that counts from boot.
    const auto wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LT(std::abs(settings.now() - wall), std::int64_t(60'000'000'000));
}

// Runs the watchdog with a fast tick and a clock that the test moves; `script`
// runs once per real millisecond until the service is closed.
struct watchdogRun {
    asio::io_context io;
    std::shared_ptr<finderServer> server = std::make_shared<finderServer>();
    contextPtr interrupt = cancelContext::root();
    std::int64_t clock = 1'000;
    int closed = 0;

    void start() {
        server->lastActive = 1'000;
        // The finder's own settings, with a fast tick and the test's clock.
        auto settings = finderWatchdog();
        settings.tick = std::chrono::milliseconds(1);
        settings.now = [this] { return clock; };
        asio::co_spawn(io, idleWatchdog(interrupt, [this] { ++closed; }, server, settings), asio::detached);
    }

    // Drives the loop for at most `rounds` real milliseconds, calling `step` before each.
    void drive(int rounds, const std::function<void(int)>& step) {
        asio::steady_timer pause(io);
        for (int i = 0; i < rounds && closed == 0; ++i) {
            step(i);
            pause.expires_after(std::chrono::milliseconds(1));
            pause.wait();
            io.poll();
        }
        io.poll();
    }
};

TEST(idleWatchdog, closesOnInterruptEvenWhileScanning) {
    watchdogRun run;
    run.server->scanning = true;
    run.start();
    run.drive(20, [](int) {});
    EXPECT_EQ(run.closed, 0);
    run.interrupt->cancel();
    run.drive(2000, [](int) {});
    EXPECT_EQ(run.closed, 1);
    EXPECT_TRUE(run.io.stopped());  // the task has ended
}

TEST(idleWatchdog, closesOnlyAfterTheLimitHasPassed) {
    watchdogRun run;
    run.start();
    run.clock += limit;  // exactly at the limit: stays open
    run.drive(30, [](int) {});
    EXPECT_EQ(run.closed, 0);
    run.clock += 1;
    run.drive(2000, [](int) {});
    EXPECT_EQ(run.closed, 1);
    EXPECT_TRUE(run.io.stopped());
}

TEST(idleWatchdog, aLongScanIsNeverCutOffAndTheCountRestartsAfterIt) {
    watchdogRun run;
    run.server->scanning = true;
    run.start();
    run.clock += 50 * limit;
    run.drive(30, [](int) {});
    EXPECT_EQ(run.closed, 0);
    // The scan's last event stamped lastActive, then the scan ended.
    run.server->lastActive = run.clock;
    run.server->scanning = false;
    run.drive(30, [](int) {});
    EXPECT_EQ(run.closed, 0);
    run.clock += limit + 1;
    run.drive(2000, [](int) {});
    EXPECT_EQ(run.closed, 1);
}

}  // namespace
}  // namespace lf

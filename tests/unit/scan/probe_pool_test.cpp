#include "scan/probe_pool.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine_fixture.hpp"
#include "platform/async.hpp"

namespace lf {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::ev;

constexpr std::uint32_t base = ipv4(10, 0, 0, 1).value();

std::shared_ptr<const targetList> makeList(std::size_t n, std::size_t primary) {
    auto list = std::make_shared<targetList>();
    for (std::size_t i = 0; i < n; ++i) list->addresses.push_back(ipv4(base + static_cast<std::uint32_t>(i)));
    list->primary = primary;
    return list;
}
std::size_t indexOf(ipv4 a) { return a.value() - base; }

// Lets the scan's other tasks run until `ready` holds, without waiting in real
// time: the test's premise is then in place. One that never comes about
// fails the test rather than letting it go on without it.
asio::awaitable<void> until(std::function<bool()> ready, std::string what) {
    for (int turn = 0; turn < 100000; ++turn) {
        if (ready()) co_return;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    ADD_FAILURE() << "never came about: " << what;
}

asio::awaitable<probeOutcome> answerAtOnce(probeOutcome out) { co_return out; }

pylo deviceAt(ipv4 a) {
    pylo d;
    d.ID = "dev-" + a.text();
    d.Addresses = {a.text()};
    d.HTTPPort = 80;
    return d;
}

struct poolTest : ::testing::Test {
    asio::io_context io;
    contextPtr root = cancelContext::root();
    test::recorder rec;
    std::vector<std::pair<std::size_t, milliseconds>> pauses;
    std::chrono::steady_clock::time_point now{};                 // frozen unless a probe or `tick` moves it
    std::chrono::steady_clock::duration tick{};                  // added after every reading
    int clockReads = 0;                                          // one at the start, then one per outcome
    std::function<asio::awaitable<bool>(contextPtr)> pauseBody;  // default: no wait at all
    int inFlight = 0;
    int maxInFlight = 0;
    int probesStarted = 0;

    // The pool's function objects forward to the fixture's own coroutines,
    // whose frames hold the fixture and the call's arguments.
    poolClock clock() {
        return poolClock{
            [this](contextPtr ctx, std::size_t i, milliseconds d) { return pause(std::move(ctx), i, d); },
            [this] {
                ++clockReads;
                auto t = now;
                now += tick;
                return t;
            },
        };
    }
    asio::awaitable<bool> pause(contextPtr ctx, std::size_t i, milliseconds d) {
        pauses.emplace_back(i, d);
        if (pauseBody) co_return co_await pauseBody(ctx);
        co_return true;
    }

    using probeBody = std::function<asio::awaitable<std::optional<pylo>>(contextPtr, ipv4)>;
    // A probe that counts itself in flight around `body`.
    probeFunc counted(probeBody body) {
        return [this, body](contextPtr ctx, ipv4 a) { return countedProbe(body, std::move(ctx), a); };
    }
    asio::awaitable<std::optional<pylo>> countedProbe(probeBody body, contextPtr ctx, ipv4 a) {
        ++probesStarted;
        maxInFlight = std::max(maxInFlight, ++inFlight);
        auto found = co_await body(std::move(ctx), a);
        --inFlight;
        co_return found;
    }

    // Each probe holds until 64 are in flight or all `n` targets have started,
    // so the pool shows its full width whatever the machine's speed.
    probeFunc widest(int n) {
        return counted([this, n](contextPtr, ipv4) { return untilWide(n); });
    }
    asio::awaitable<std::optional<pylo>> untilWide(int n) {
        co_await until([this, n] { return inFlight >= 64 || probesStarted >= n; }, "64 probes in flight");
        co_return std::nullopt;
    }

    std::vector<std::size_t> started;  // list indices in the order their probes began

    // A probe that names neighbours, recorded like `counted`.
    using hintedBody = std::function<asio::awaitable<probeOutcome>(contextPtr, ipv4)>;
    hintedProbeFunc hinting(hintedBody body) {
        return [this, body](contextPtr ctx, ipv4 a) { return hintingProbe(body, std::move(ctx), a); };
    }
    asio::awaitable<probeOutcome> hintingProbe(hintedBody body, contextPtr ctx, ipv4 a) {
        started.push_back(indexOf(a));
        ++probesStarted;
        maxInFlight = std::max(maxInFlight, ++inFlight);
        auto answer = co_await body(std::move(ctx), a);
        --inFlight;
        co_return answer;
    }

    maybeError scan(std::shared_ptr<const targetList> list, hintedProbeFunc probe, std::vector<ipv4> known = {}) {
        return test::runBounded(
            io, scanTargets(root, std::move(list), std::move(probe), std::move(known), rec.sink(), {}, clock()));
    }

    // Where index `i` stands in the order of hand-overs.
    std::size_t positionOf(std::size_t i) const {
        return static_cast<std::size_t>(std::ranges::find(started, i) - started.begin());
    }
    // Every index of a list of `n` began exactly once.
    bool eachOnce(std::size_t n) const {
        auto s = started;
        std::ranges::sort(s);
        std::vector<std::size_t> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = i;
        return s == all;
    }

    maybeError scan(std::shared_ptr<const targetList> list, probeFunc probe) {
        return test::runBounded(io, scanTargets(root, std::move(list), std::move(probe), rec.sink(), clock()));
    }

    // Cancels the scan once the pool is at full width.
    asio::awaitable<void> cancelOnceWide() {
        co_await until([this] { return inFlight >= 64; }, "64 probes in flight");
        root->cancel(error{errorKind::serviceClosed});
    }

    std::vector<std::size_t> pausedAt(milliseconds d) const {
        std::vector<std::size_t> out;
        for (auto [i, dd] : pauses)
            if (dd == d) out.push_back(i);
        return out;
    }
};

asio::awaitable<std::optional<pylo>> none(contextPtr, ipv4) { co_return std::nullopt; }

ipv4 at(std::size_t i) { return ipv4(base + static_cast<std::uint32_t>(i)); }

TEST(pauseBefore, paceTable) {
    struct row {
        std::size_t index, primary;
        int ms;
    };
    for (auto r : std::vector<row>{{0, 254, 0},
                                   {1, 254, 0},
                                   {63, 254, 0},
                                   {64, 254, 25},
                                   {128, 254, 25},
                                   {192, 254, 25},
                                   {253, 254, 0},
                                   {254, 254, 100},
                                   {255, 254, 0},
                                   {273, 254, 0},
                                   {274, 254, 100},
                                   {294, 254, 100},
                                   {0, 2, 0},
                                   {1, 2, 0},
                                   {2, 2, 100},
                                   {0, 0, 100},
                                   {20, 0, 100},
                                   {64, 0, 0}}) {
        EXPECT_EQ(pauseBefore(r.index, r.primary), milliseconds(r.ms)) << r.index << " of primary " << r.primary;
    }
}

TEST_F(poolTest, fullSlash24RunsSixtyFourAtOnceWithThreePauses) {
    auto err = scan(makeList(254, 254), widest(254));
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 254}, {eventType::done, 254, 254}}));
    EXPECT_EQ(pausedAt(25ms), (std::vector<std::size_t>{64, 128, 192}));
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_EQ(maxInFlight, 64);
    EXPECT_EQ(probesStarted, 254);
}

TEST_F(poolTest, twoTargetsTwoWorkersNoPause) {
    auto err = scan(makeList(2, 2), widest(2));
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 2}, {eventType::done, 2, 2}}));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(maxInFlight, 2);
}

TEST_F(poolTest, progressAtMostOncePerSecondAfterAnOutcome) {
    // The clock moves 0.6 s at every reading, so the four outcomes arrive at
    // 0.6, 1.2, 1.8 and 2.4 s after the start: progress is due at or after
    // 1 s, then at or after 2.2 s.
    tick = 600ms;
    auto err = scan(makeList(4, 4), none);
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 4},
                                           {eventType::progress, 2, 4},
                                           {eventType::progress, 4, 4},
                                           {eventType::done, 4, 4}}));
}

TEST_F(poolTest, expandedListPausesBeforeEveryTwentiethExtendedTarget) {
    auto err = scan(makeList(4094, 254), counted(none));
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 4094}, {eventType::done, 4094, 4094}}));
    EXPECT_EQ(pausedAt(25ms), (std::vector<std::size_t>{64, 128, 192}));
    auto wide = pausedAt(100ms);
    ASSERT_EQ(wide.size(), 192u);  // 3840 extended targets, 20 per pause
    for (std::size_t k = 0; k < wide.size(); ++k) EXPECT_EQ(wide[k], 254 + 20 * k);
    EXPECT_EQ(probesStarted, 4094);
    EXPECT_LE(maxInFlight, 64);
}

TEST_F(poolTest, devicesCarryTheCheckedCountIncludingEarlierNones) {
    // The device at index 4 answers once the four none outcomes have been
    // counted, and its outcome also makes progress due: device first, then
    // progress.
    auto err = scan(makeList(5, 5),
                    test::withState(this, [](poolTest* t, contextPtr, ipv4 a) -> asio::awaitable<std::optional<pylo>> {
                        if (indexOf(a) != 4) co_return std::nullopt;
                        co_await until([t] { return t->clockReads >= 5; }, "four outcomes counted");
                        t->now += 2s;
                        co_return deviceAt(a);
                    }));
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 5},
                                           {eventType::device, 5, 5},
                                           {eventType::progress, 5, 5},
                                           {eventType::done, 5, 5}}));
    ASSERT_TRUE(rec.events[1].Device);
    EXPECT_EQ(*rec.events[1].Device, deviceAt(ipv4(base + 4)));
    for (const auto& e : rec.events) {
        EXPECT_TRUE(e.Message.empty());
        if (e.Type != eventType::device) {
            EXPECT_FALSE(e.Device);
        }
    }
}

TEST_F(poolTest, sinkFailingOnFirstProgressStartsNothing) {
    rec.answer = [](const scanEvent&) { return error{errorKind::connectionLost}; };
    auto err = scan(makeList(254, 254), counted(none));
    EXPECT_EQ(err, error{errorKind::connectionLost});
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 254}}));
    EXPECT_EQ(probesStarted, 0);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(poolTest, sinkFailingOnDeviceStopsEverythingAtOnce) {
    // One device answers at once; every other probe would hang until cancelled.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldByProbe = held;
    auto probe = counted(test::withState(
        std::move(held), [](std::shared_ptr<int>, contextPtr ctx, ipv4 a) -> asio::awaitable<std::optional<pylo>> {
            if (indexOf(a) == 40) co_return deviceAt(a);
            co_await sleepFor(ctx, 1h);
            co_return std::nullopt;
        }));
    rec.answer = [](const scanEvent& e) {
        return e.Type == eventType::device ? maybeError{error{errorKind::connectionLost}} : maybeError{};
    };
    auto err = scan(makeList(254, 254), std::move(probe));
    EXPECT_EQ(err, error{errorKind::connectionLost});
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 254}, {eventType::device, 1, 254}}));
    // The run ended (runBounded), no probe is left in flight, and the pool
    // let go of the probe and what it holds.
    EXPECT_EQ(inFlight, 0);
    EXPECT_TRUE(heldByProbe.expired());
}

TEST_F(poolTest, cancelDuringPauseEndsWithoutDone) {
    pauseBody = [this](contextPtr ctx) {
        asio::post(io, [this] { root->cancel(error{errorKind::serviceClosed}); });
        return sleepFor(std::move(ctx), 1h);
    };
    auto err = scan(makeList(254, 254), counted(none));
    EXPECT_EQ(err, error{errorKind::serviceClosed});
    EXPECT_EQ(pausedAt(25ms), (std::vector<std::size_t>{64}));
    EXPECT_EQ(probesStarted, 64);
    for (const auto& e : rec.events) EXPECT_NE(e.Type, eventType::done);
}

TEST_F(poolTest, cancelWhileProbesHangReturnsTheReason) {
    // Cancels once the pool is at full width (or after 5 s), so a slow machine
    // or Wine cannot cut it off before the 64th probe has started.
    asio::co_spawn(io, cancelOnceWide(), asio::detached);
    auto err = scan(makeList(100, 100), counted([](contextPtr ctx, ipv4) -> asio::awaitable<std::optional<pylo>> {
                        co_await sleepFor(ctx, 1h);
                        co_return std::nullopt;
                    }));
    EXPECT_EQ(err, error{errorKind::serviceClosed});
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 100}}));
    EXPECT_EQ(maxInFlight, 64);
    EXPECT_EQ(inFlight, 0);
}

TEST_F(poolTest, alreadyCancelledContextProbesNothing) {
    root->cancel(error{errorKind::serviceClosed});
    auto err = scan(makeList(10, 10), counted(none));
    EXPECT_EQ(err, error{errorKind::serviceClosed});
    EXPECT_EQ(probesStarted, 0);
    for (const auto& e : rec.events) EXPECT_NE(e.Type, eventType::done);
}

TEST_F(poolTest, aThrowingProbeCountsAsNoDevice) {
    auto err = scan(makeList(10, 10), [](contextPtr, ipv4 a) -> asio::awaitable<std::optional<pylo>> {
        if (indexOf(a) % 2 == 0) throw std::runtime_error("connection refused");
        co_return std::nullopt;
    });
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 10}, {eventType::done, 10, 10}}));
}

TEST_F(poolTest, doneSinkErrorIsTheResult) {
    rec.answer = [](const scanEvent& e) {
        return e.Type == eventType::done ? maybeError{error{errorKind::connectionLost}} : maybeError{};
    };
    EXPECT_EQ(scan(makeList(3, 3), none), error{errorKind::connectionLost});
}

TEST_F(poolTest, aHintedAddressGoesNextAndDroppedHintsCostNothing) {
    // Index 0 answers once 64 probes are in flight, so the feeder is offering
    // index 64 when its hints arrive: 150 and 199 take that place, then the
    // list goes on. 10 is in flight, 0 is the lister, 150 comes twice, and two
    // addresses are outside the list: all of those are dropped.
    auto probe = hinting(test::withState(this, [](poolTest* t, contextPtr, ipv4 a) -> asio::awaitable<probeOutcome> {
        probeOutcome out;
        if (indexOf(a) == 0) {
            co_await until([t] { return t->inFlight >= 64; }, "64 probes in flight");
            out.device = deviceAt(a);
            out.hints = {at(150), at(10), at(0), at(199), at(150), ipv4(10, 0, 9, 9), ipv4(127, 0, 0, 1)};
        } else {
            co_await until([t] { return t->probesStarted >= 65; }, "the 65th probe started");
        }
        co_return out;
    }));
    auto err = scan(makeList(200, 200), std::move(probe));
    EXPECT_FALSE(err);
    EXPECT_EQ(
        rec.seen(),
        (std::vector<ev>{{eventType::progress, 0, 200}, {eventType::device, 1, 200}, {eventType::done, 200, 200}}));
    ASSERT_GE(started.size(), 67u);
    EXPECT_EQ(started[64], 150u);
    EXPECT_EQ(started[65], 199u);
    EXPECT_EQ(started[66], 64u);
    EXPECT_TRUE(eachOnce(200));
    // Pauses go by position, whichever address stands there.
    EXPECT_EQ(pausedAt(25ms), (std::vector<std::size_t>{64, 128, 192}));
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_LE(maxInFlight, 64);
}

TEST_F(poolTest, hintsChainThroughTheDevicesTheyFind) {
    // 0 names 400, which names 450, which names 10 (long gone) and 499.
    std::vector<std::size_t> handedWhenHinted;
    auto probe = hinting([this, &handedWhenHinted](contextPtr, ipv4 a) {
        probeOutcome out;
        const std::size_t i = indexOf(a);
        const std::vector<std::size_t> next = i == 0     ? std::vector<std::size_t>{400}
                                              : i == 400 ? std::vector<std::size_t>{450}
                                              : i == 450 ? std::vector<std::size_t>{10, 499}
                                                         : std::vector<std::size_t>{};
        if (!next.empty()) {
            out.device = deviceAt(a);
            for (auto n : next) out.hints.push_back(at(n));
            handedWhenHinted.push_back(started.size());
        }
        return answerAtOnce(std::move(out));
    });
    auto err = scan(makeList(500, 254), std::move(probe));
    EXPECT_FALSE(err);
    ASSERT_EQ(handedWhenHinted.size(), 3u);
    // Each hint goes out with the next hand-over, or the one after when a
    // worker had already taken the feeder's offer as the hint arrived.
    EXPECT_LE(positionOf(400), handedWhenHinted[0] + 1);
    EXPECT_LE(positionOf(450), handedWhenHinted[1] + 1);
    EXPECT_LE(positionOf(499), handedWhenHinted[2] + 1);
    EXPECT_TRUE(eachOnce(500));
    EXPECT_EQ(rec.events.back().Type, eventType::done);
    EXPECT_EQ(rec.events.back().Checked, 500);
    auto wide = pausedAt(100ms);
    ASSERT_EQ(wide.size(), 13u);  // 246 extended positions, 20 per pause
    for (std::size_t k = 0; k < wide.size(); ++k) EXPECT_EQ(wide[k], 254 + 20 * k);
}

TEST_F(poolTest, knownNeighboursGoFirstInListOrder) {
    const std::vector<ipv4> known{at(300), ipv4(10, 0, 9, 9), at(5), at(300), at(1000), ipv4(127, 0, 0, 1)};
    auto probe = hinting([](contextPtr, ipv4) -> asio::awaitable<probeOutcome> { co_return probeOutcome{}; });
    auto err = scan(makeList(400, 254), std::move(probe), known);
    EXPECT_FALSE(err);
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ((std::vector<std::size_t>(started.begin(), started.begin() + 4)),
              (std::vector<std::size_t>{5, 300, 0, 1}));
    EXPECT_TRUE(eachOnce(400));
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 400}, {eventType::done, 400, 400}}));
    EXPECT_EQ(pausedAt(25ms), (std::vector<std::size_t>{64, 128, 192}));
}

TEST_F(poolTest, cancelWhileHintsWaitEndsCleanly) {
    // Index 0 names three addresses and the scan is cancelled as it answers;
    // every other probe hangs until then.
    auto probe =
        hinting(test::withState(this, [](poolTest* t, contextPtr ctx, ipv4 a) -> asio::awaitable<probeOutcome> {
            probeOutcome out;
            if (indexOf(a) == 0) {
                co_await until([t] { return t->inFlight >= 64; }, "64 probes in flight");
                out.hints = {at(150), at(151), at(152)};
                out.device = deviceAt(a);
                asio::post(t->io, [t] { t->root->cancel(error{errorKind::serviceClosed}); });
                co_return out;
            }
            co_await sleepFor(ctx, 1h);
            co_return out;
        }));
    auto err = scan(makeList(254, 254), std::move(probe));
    EXPECT_EQ(err, error{errorKind::serviceClosed});
    for (const auto& e : rec.events) EXPECT_NE(e.Type, eventType::done);
    EXPECT_EQ(inFlight, 0);
    EXPECT_LE(probesStarted, 65);
}

TEST(poolRealTime, theRealTimerPausesBeforeTargets64And128) {
    // Instant probes on the real clock: only the two 25 ms pauses take time.
    // A lower bound only, so a busy machine cannot fail it.
    asio::io_context io;
    test::recorder rec;
    const auto start = std::chrono::steady_clock::now();
    auto err = test::runBounded(io, scanTargets(cancelContext::root(), makeList(129, 129), none, rec.sink()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(err);
    EXPECT_EQ(rec.events.back().Type, eventType::done);
    EXPECT_GE(took, 50ms);
}

TEST(poolShutdown, destroyingTheIOContextMidScanIsClean) {
    // The program ends by destroying its I/O context, cutting off a running
    // scan: every task frame goes with it, with nothing used after free.
    auto root = cancelContext::root();
    test::recorder rec;
    {
        asio::io_context io;
        probeFunc hang = [](contextPtr ctx, ipv4) -> asio::awaitable<std::optional<pylo>> {
            co_await sleepFor(ctx, 1h);
            co_return std::nullopt;
        };
        asio::co_spawn(io, scanTargets(root, makeList(254, 254), hang, rec.sink()),
                       [](std::exception_ptr, maybeError) {});
        io.run_for(30ms);
    }
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 254}}));
}

}  // namespace
}  // namespace lf

#include "scan/scan_modes.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/sentences.hpp"
#include "engine_fixture.hpp"
#include "platform/async.hpp"
#include "scan/probe_pool.hpp"
#include "scan/targets.hpp"

namespace lf {
namespace {

using namespace std::chrono_literals;
using test::ev;

// Compared as a whole string, so a change of wording in the scanner has to be repeated here.
const std::string tooMany = "Too many connected networks. Restart Finder with the -interface option to choose one.";

// Both parse results are dereferenced unchecked, so the texts must be valid. Nothing here checks
// that the address lies inside the prefix.
lan net(std::string name, const char* address, const char* cidr) {
    return lan{std::move(name), *ipv4::parse(address), *ipv4Prefix::parse(cidr)};
}

// Network A of the worked example (254 targets, the default route) and B (2).
const lan netA = net("eth0", "192.168.1.10", "192.168.1.0/24");
const lan netB = net("wg0", "10.8.0.2", "10.8.0.0/30");

pylo withID(std::string id) {
    pylo d;
    d.ID = std::move(id);
    return d;
}

// The last field, the message text, stays empty; a test that needs one builds the scanEvent
// itself. Without a record the device pointer is null.
scanEvent event(eventType type, std::int64_t checked, std::int64_t total, std::shared_ptr<const pylo> d = {}) {
    return scanEvent{type, checked, total, std::move(d), {}};
}

// Per-network passes that replay a script, recording which networks ran.
// A network without a script reports progress 0/n and done n/n, where n is
// the length of its primary list.
struct fakePasses {
    std::vector<std::string> scanned;
    std::map<std::string, std::vector<scanEvent>> script;
    std::function<asio::awaitable<maybeError>(contextPtr, lan)> before;  // may end the pass early

    lanScanFunc func() {
        return [this](contextPtr ctx, eventSink sink, lan network) {
            return pass(std::move(ctx), std::move(sink), std::move(network));
        };
    }
    asio::awaitable<maybeError> pass(contextPtr ctx, eventSink sink, lan network) {
        scanned.push_back(network.name);
        if (before) {
            if (auto err = co_await before(ctx, network)) co_return err;
        }
        const auto n = static_cast<std::int64_t>(targetsOn(network).addresses.size());
        auto it = script.find(network.name);
        auto events = it != script.end()
                          ? it->second
                          : std::vector<scanEvent>{event(eventType::progress, 0, n), event(eventType::done, n, n)};
        for (const auto& e : events) {
            if (auto err = co_await sink(e)) co_return err;
        }
        co_return maybeError{};
    }
};

// GoogleTest builds a new fixture for each test, so scripts, recorded events and a cancelled root
// do not leak from one test to the next.
struct modesTest : ::testing::Test {
    asio::io_context io;
    contextPtr root = cancelContext::root();
    test::recorder rec;
    fakePasses passes;

    maybeError choices(std::vector<lan> lans) {
        return test::runBounded(io, scanLANChoicesWith(root, std::move(lans), passes.func(), rec.sink()));
    }
    // Takes a result rather than a plain list, so a test can also hand in a failed selection.
    maybeError connected(result<std::vector<lan>> lans, ipv4 route) {
        return test::runBounded(io, scanConnectedLANs(root, std::move(lans), route, passes.func(), rec.sink()));
    }
};

TEST_F(modesTest, twoNetworksMakeOneStreamOnTheGrandTotal) {
    auto inA = std::make_shared<const pylo>(withID("a"));
    auto inB = std::make_shared<const pylo>(withID("b"));
    // Counts are local to the network. Network A has 254 targets and B has 2, so the grand total
    // is 256 and B's counts are shifted by 254: its device at 1 of 2 comes out as 255 of 256.
    passes.script["eth0"] = {event(eventType::progress, 0, 254), event(eventType::progress, 120, 254),
                             event(eventType::device, 130, 254, inA), event(eventType::done, 254, 254)};
    passes.script["wg0"] = {event(eventType::progress, 0, 2), event(eventType::device, 1, 2, inB),
                            event(eventType::done, 2, 2)};
    EXPECT_FALSE(choices({netA, netB}));
    // The two equal entries at 254 are A's done, turned into progress, and B's opening 0 of 2,
    // shifted by 254.
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 256},
                                           {eventType::progress, 120, 256},
                                           {eventType::device, 130, 256},
                                           {eventType::progress, 254, 256},
                                           {eventType::progress, 254, 256},
                                           {eventType::device, 255, 256},
                                           {eventType::done, 256, 256}}));
    EXPECT_EQ(rec.events[2].Device, inA);  // the record itself, passed on unchanged
    EXPECT_EQ(rec.events[5].Device, inB);
    EXPECT_FALSE(rec.events[3].Device);
}

TEST_F(modesTest, twoNetworksThroughTheRealPool) {
    // B's first outcome is a device; no time passes, so no progress in between.
    probeFunc probe = [](contextPtr ctx, ipv4 a) -> asio::awaitable<std::optional<pylo>> {
        if (a == *ipv4::parse("10.8.0.1")) co_return withID("pylo-b");
        co_await sleepFor(ctx, 5ms);
        co_return std::nullopt;
    };
    // The wait returns at once and the time is constant, so the pool sees no interval elapse and
    // the expected list can be exact.
    poolClock frozen{
        [](contextPtr, std::size_t, std::chrono::milliseconds) -> asio::awaitable<bool> { co_return true; },
        [] { return std::chrono::steady_clock::time_point{}; }};
    lanScanFunc pass = [&](contextPtr ctx, eventSink sink, lan network) {
        auto list = std::make_shared<const targetList>(targetsOn(network));
        return scanTargets(std::move(ctx), std::move(list), probe, std::move(sink), frozen);
    };
    EXPECT_FALSE(test::runBounded(io, scanLANChoicesWith(root, {netA, netB}, pass, rec.sink())));
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 256},
                                           {eventType::progress, 254, 256},
                                           {eventType::progress, 254, 256},
                                           {eventType::device, 255, 256},
                                           {eventType::done, 256, 256}}));
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(rec.events[3].Device);
    EXPECT_EQ(rec.events[3].Device->ID, "pylo-b");
}

// With a single network nothing is shifted, and its done is also the end of the stream.
TEST_F(modesTest, oneNetworkEndsWithItsOwnDone) {
    EXPECT_FALSE(choices({netB}));
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 2}, {eventType::done, 2, 2}}));
}

// The error event is dropped without failing the pass: the done after it still arrives and the
// scan returns no error.
TEST_F(modesTest, eventsOfOtherTypesAreNotPassedOn) {
    passes.script["wg0"] = {event(eventType::progress, 0, 2), scanEvent{eventType::error, 0, 0, {}, "odd"},
                            event(eventType::done, 2, 2)};
    EXPECT_FALSE(choices({netB}));
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 2}, {eventType::done, 2, 2}}));
}

// Networks are not merged by prefix: two entries for one /24 give 2 * 254 = 508 targets, and the
// second pass starts at 254.
TEST_F(modesTest, sameSlash24TwiceIsScannedAndCountedTwice) {
    const lan second = net("eth1", "192.168.1.11", "192.168.1.0/24");
    EXPECT_FALSE(choices({netA, second}));
    EXPECT_EQ(passes.scanned, (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_EQ(rec.seen(), (std::vector<ev>{{eventType::progress, 0, 508},
                                           {eventType::progress, 254, 508},
                                           {eventType::progress, 254, 508},
                                           {eventType::done, 508, 508}}));
}

TEST_F(modesTest, emptyListIsRefused) {
    const maybeError refused = choices({});
    EXPECT_EQ(refused, error{errorKind::noNetworksAvailable});
    EXPECT_EQ(sentence(refused.value_or(error{errorKind::cancelled})), "No local networks available.");
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(modesTest, sinkErrorStopsBeforeLaterNetworks) {
    rec.answer = [](const scanEvent& e) {
        return e.Checked == 254 ? maybeError{error{errorKind::connectionLost}} : maybeError{};
    };
    EXPECT_EQ(choices({netA, netB}), error{errorKind::connectionLost});
    EXPECT_EQ(passes.scanned, (std::vector<std::string>{"eth0"}));
}

TEST_F(modesTest, cancelDuringSecondOfThreeNetworks) {
    const lan third = net("eth2", "172.16.0.5", "172.16.0.0/24");
    passes.before =
        test::withState(root, [](contextPtr scan, contextPtr ctx, lan network) -> asio::awaitable<maybeError> {
            if (network.name != "wg0") co_return maybeError{};
            scan->cancel(error{errorKind::serviceClosed});
            co_return ctx->err();
        });
    EXPECT_EQ(choices({netA, netB, third}), error{errorKind::serviceClosed});
    EXPECT_EQ(passes.scanned, (std::vector<std::string>{"eth0", "wg0"}));
    for (const auto& e : rec.events) EXPECT_NE(e.Type, eventType::done);
}

TEST_F(modesTest, defaultRouteNetworkSwapsWithTheFirst) {
    const std::vector<lan> wxyz = {net("W", "10.1.0.5", "10.1.0.0/24"), net("X", "10.2.0.5", "10.2.0.0/24"),
                                   net("Y", "10.3.0.5", "10.3.0.0/24"), net("Z", "10.4.0.5", "10.4.0.0/24")};
    struct row {
        ipv4 route;
        std::vector<std::string> order;
    };
    for (const auto& r : std::vector<row>{{*ipv4::parse("10.4.0.5"), {"Z", "X", "Y", "W"}},
                                          {*ipv4::parse("10.2.0.5"), {"X", "W", "Y", "Z"}},
                                          {*ipv4::parse("10.1.0.5"), {"W", "X", "Y", "Z"}},
                                          {*ipv4::parse("10.9.9.9"), {"W", "X", "Y", "Z"}},
                                          {ipv4{}, {"W", "X", "Y", "Z"}}}) {
        std::vector<std::string> names;
        for (const auto& l : defaultRouteFirst(wxyz, r.route)) names.push_back(l.name);
        EXPECT_EQ(names, r.order) << r.route.text();
    }
    // The same swap must show in the order the passes really run, not only in the helper's result.
    EXPECT_FALSE(connected(wxyz, *ipv4::parse("10.4.0.5")));
    EXPECT_EQ(passes.scanned, (std::vector<std::string>{"Z", "X", "Y", "W"}));
}

// Builds n separate networks 10.i.0.0/24 with 254 targets each. The index becomes one octet, so
// they are distinct only up to n = 256.
std::vector<lan> slash24s(int n) {
    std::vector<lan> out;
    for (int i = 0; i < n; ++i) {
        const auto a = static_cast<std::uint8_t>(i);
        out.push_back(lan{"eth" + std::to_string(i), ipv4(10, a, 0, 7), ipv4Prefix(ipv4(10, a, 0, 0), 24)});
    }
    return out;
}

// Sixteen is the largest accepted number, with 16 * 254 = 4064 targets in all.
TEST_F(modesTest, sixteenNetworksAreScanned) {
    EXPECT_FALSE(connected(slash24s(16), ipv4{}));
    EXPECT_EQ(passes.scanned.size(), 16u);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.seen().front(), (ev{eventType::progress, 0, 4064}));
    EXPECT_EQ(rec.seen().back(), (ev{eventType::done, 4064, 4064}));
}

TEST_F(modesTest, seventeenNetworksAreRefusedBeforeAnyEvent) {
    const maybeError refused = connected(slash24s(17), ipv4{});
    EXPECT_EQ(refused, error{errorKind::tooManyNetworks});
    EXPECT_EQ(sentence(refused.value_or(error{errorKind::cancelled})), tooMany);
    EXPECT_TRUE(passes.scanned.empty());
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(modesTest, selectionErrorPassesUnchanged) {
    const error noNetwork{errorKind::noNetwork};
    EXPECT_EQ(connected(noNetwork, ipv4{}), noNetwork);
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace lf

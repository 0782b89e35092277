/*
 * Checks the order in which a feedOrder gives out the addresses of a target list. next() offers an
 * entry without using it up, at() turns its index into an address, and handedOver() marks it as
 * gone; lead() and offer() bring addresses forward. Most tests drain a whole order and compare it
 * with the list, so a lost or doubled address shows up as well as a wrong sequence.
 */
#include "scan/feed_order.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "scan/targets.hpp"

namespace lf {
namespace {

// 10.20.30.40 on a /20: the near /24 first, then the rest of the network.
targetList wideList() {
    return expandedTargets(lan{"eth0", ipv4(10, 20, 30, 40), ipv4Prefix(ipv4(10, 20, 16, 0), 20)});
}

// Hands everything over, offering `hints` once `after` addresses have gone out.
std::vector<ipv4> drain(feedOrder& order, std::size_t after = 0, const std::vector<ipv4>& hints = {}) {
    std::vector<ipv4> out;
    while (auto pick = order.next()) {
        // `out` grows by one each round, so the hints are offered at most once, and not at all if
        // `after` is no smaller than the number of addresses.
        if (out.size() == after) order.offer(hints);
        // Asked again because the hints may have changed what goes next. The first pick was not
        // handed over, so dropping it loses nothing.
        pick = order.next();
        out.push_back(order.at(pick->index));
        order.handedOver(pick->index);
    }
    return out;
}

std::vector<ipv4> sorted(std::vector<ipv4> v) {
    std::ranges::sort(v);
    return v;
}

TEST(feedOrder, findsEveryEntryOfAWideListByArithmetic) {
    const targetList list = wideList();
    const feedOrder order(list);
    for (std::size_t i = 0; i < list.addresses.size(); ++i) ASSERT_EQ(order.indexOf(list.addresses[i]), i);
    for (ipv4 outside : {ipv4(10, 20, 16, 0), ipv4(10, 20, 31, 255), ipv4(10, 20, 32, 1), ipv4(10, 20, 15, 254),
                         ipv4(127, 0, 0, 1), ipv4(8, 8, 8, 8), ipv4{}}) {
        EXPECT_EQ(order.indexOf(outside), std::nullopt) << outside.text();
    }
}

TEST(feedOrder, withoutLeadsOrHintsTheListAsItIs) {
    const targetList list = wideList();
    feedOrder order(list);
    EXPECT_EQ(drain(order), list.addresses);
    EXPECT_EQ(order.next(), std::nullopt);
}

TEST(feedOrder, knownAddressesFirstThenHintsBeforeTheNextEntry) {
    struct row {
        const char* what;
        std::vector<ipv4> known;
        std::size_t after;  // hand-overs before the hints arrive
        std::vector<ipv4> hints;
        std::vector<ipv4> first;  // the hand-over order from `after` on, as far as it is given
    };
    const std::vector<row> rows = {
        // 10.20.16.5 comes after the near range in the list, 10.20.30.7 within it.
        {"known ones of the list first, in list order, each once",
         {ipv4(10, 20, 16, 5), ipv4(192, 168, 1, 1), ipv4(10, 20, 30, 7), ipv4(10, 20, 16, 5), ipv4(10, 20, 16, 0)},
         0,
         {},
         {ipv4(10, 20, 30, 7), ipv4(10, 20, 16, 5), ipv4(10, 20, 30, 1)}},
        {"hints next, in arrival order; handed-over, repeated and outside ones dropped",
         {},
         5,
         {ipv4(10, 20, 31, 9), ipv4(10, 20, 30, 2), ipv4(10, 20, 17, 1), ipv4(10, 20, 31, 9), ipv4(10, 20, 40, 1),
          ipv4(127, 0, 0, 1), ipv4(10, 20, 16, 0)},
         {ipv4(10, 20, 31, 9), ipv4(10, 20, 17, 1), ipv4(10, 20, 30, 6)}},
        {"a hint for a known one already queued is dropped",
         {ipv4(10, 20, 20, 1)},
         0,
         {ipv4(10, 20, 20, 1)},
         {ipv4(10, 20, 20, 1), ipv4(10, 20, 30, 1)}},
    };
    const targetList list = wideList();
    for (const row& r : rows) {
        feedOrder order(list);
        order.lead(r.known);
        const auto out = drain(order, r.after, r.hints);
        // Must stop the test here, since the iterator arithmetic below would run past the end of a
        // shorter result.
        ASSERT_GE(out.size(), r.after + r.first.size()) << r.what;
        EXPECT_EQ(std::vector<ipv4>(out.begin() + static_cast<std::ptrdiff_t>(r.after),
                                    out.begin() + static_cast<std::ptrdiff_t>(r.after + r.first.size())),
                  r.first)
            << r.what;
        // Sorting both sides ignores the order, so this fails if bringing addresses forward drops
        // one or sends one twice.
        EXPECT_EQ(sorted(out), sorted(list.addresses)) << r.what;
    }
}

TEST(feedOrder, aHintForTheEntryOnOfferIsNotHandedOverAgain) {
    const targetList list = wideList();
    feedOrder order(list);
    auto pick = order.next();
    ASSERT_TRUE(pick);
    EXPECT_FALSE(pick->queued);
    // The hint arrives while the list's own entry is on offer, and that offer is taken.
    EXPECT_TRUE(order.offer(std::vector<ipv4>{list.addresses[0], list.addresses[9]}));
    order.handedOver(pick->index);
    // Entry 0 has now gone out and entry 9 is already queued, so the same hints bring nothing new
    // and offer() returns false.
    EXPECT_FALSE(order.offer(std::vector<ipv4>{list.addresses[0], list.addresses[9]}));
    auto out = drain(order);
    // Entry 0 was handed over before drain() began, so it is put back in front to make `out` the
    // full sequence.
    out.insert(out.begin(), list.addresses[0]);
    EXPECT_EQ(out[1], list.addresses[9]);
    EXPECT_EQ(sorted(out), sorted(list.addresses));
}

TEST(feedOrder, aListOfScatteredAddresses) {
    targetList list;
    list.addresses = {ipv4(10, 0, 0, 9), ipv4(10, 0, 0, 3), ipv4(10, 0, 0, 4), ipv4(192, 168, 0, 1)};
    list.primary = 4;
    const feedOrder order(list);
    for (std::size_t i = 0; i < list.addresses.size(); ++i) EXPECT_EQ(order.indexOf(list.addresses[i]), i);
    EXPECT_EQ(order.indexOf(ipv4(10, 0, 0, 5)), std::nullopt);
    EXPECT_EQ(order.indexOf(ipv4(10, 0, 0, 2)), std::nullopt);
}

}  // namespace
}  // namespace lf

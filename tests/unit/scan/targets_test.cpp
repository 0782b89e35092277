#include "scan/targets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace lf {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid address; an empty string
// must not get here.
ipv4 ip(const char* text) { return *ipv4::parse(text); }

lan on(const char* address, int bits) { return {"eth0", ip(address), ipv4Prefix(ip(address), bits).masked()}; }

// Inclusive run of addresses.
std::vector<ipv4> run(const char* first, const char* last) {
    std::vector<ipv4> out;
    for (std::uint32_t a = ip(first).value(); a <= ip(last).value(); ++a) out.emplace_back(a);
    return out;
}

// Keeps the order of the parts and removes no duplicates, so the expected lists fix the probing
// order too.
std::vector<ipv4> join(std::initializer_list<std::vector<ipv4>> parts) {
    std::vector<ipv4> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expanded list the slow, obvious way: the near list, then every wide host not in it.
std::vector<ipv4> reference(const lan& l) {
    // The near part is taken from the code under test, so this function checks only what follows
    // it. The near list itself is checked against the table.
    std::vector<ipv4> out = targetsOn(l).addresses;
    if (l.prefix.bits() >= 24) return out;
    // A set, because each of up to 65534 wide hosts is looked up in it.
    const std::unordered_set<ipv4> near(out.begin(), out.end());
    const ipv4Prefix wide = l.prefix.bits() >= 16 ? l.prefix : ipv4Prefix(l.address.masked(16), 16);
    const std::uint32_t first = wide.address().value() + 1;
    // Leaves out the network and broadcast addresses: a /20 gives 4096 - 2 = 4094. Here the prefix
    // has 16 to 23 bits, so the shift stays between 9 and 16.
    const std::uint32_t count = (1u << (32 - wide.bits())) - 2;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!near.contains(ipv4(first + i))) out.emplace_back(first + i);
    return out;
}

TEST(targets, everyPrefixLengthFrom8To31) {
    struct row {
        int bits;
        std::size_t primary, expanded;
        const char *first, *last, *extendedFirst, *extendedLast;
    };
    // Own address 10.20.30.41 throughout; "" where the list has no extended entries.
    const row rows[] = {
        {8, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {9, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {10, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {11, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {12, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {13, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {14, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {15, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {16, 254, 65534, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.255.254"},
        {17, 254, 32766, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.127.254"},
        {18, 254, 16382, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.63.254"},
        {19, 254, 8190, "10.20.30.1", "10.20.30.254", "10.20.0.1", "10.20.31.254"},
        {20, 254, 4094, "10.20.30.1", "10.20.30.254", "10.20.16.1", "10.20.31.254"},
        {21, 254, 2046, "10.20.30.1", "10.20.30.254", "10.20.24.1", "10.20.31.254"},
        {22, 254, 1022, "10.20.30.1", "10.20.30.254", "10.20.28.1", "10.20.31.254"},
        {23, 254, 510, "10.20.30.1", "10.20.30.254", "10.20.30.255", "10.20.31.254"},
        {24, 254, 254, "10.20.30.1", "10.20.30.254", "", ""},
        {25, 126, 126, "10.20.30.1", "10.20.30.126", "", ""},
        {26, 62, 62, "10.20.30.1", "10.20.30.62", "", ""},
        {27, 30, 30, "10.20.30.33", "10.20.30.62", "", ""},
        {28, 14, 14, "10.20.30.33", "10.20.30.46", "", ""},
        {29, 6, 6, "10.20.30.41", "10.20.30.46", "", ""},
        {30, 2, 2, "10.20.30.41", "10.20.30.42", "", ""},
        {31, 2, 2, "10.20.30.40", "10.20.30.41", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("prefix length " + std::to_string(r.bits));
        const lan l = on("10.20.30.41", r.bits);
        const targetList near = targetsOn(l);
        const targetList wide = expandedTargets(l);

        ASSERT_EQ(near.addresses.size(), r.primary);
        EXPECT_EQ(near.primary, r.primary);
        EXPECT_EQ(near.addresses.front(), ip(r.first));
        EXPECT_EQ(near.addresses.back(), ip(r.last));
        EXPECT_TRUE(std::ranges::is_sorted(near.addresses));
        EXPECT_EQ(near.addresses.back().value() - near.addresses.front().value() + 1, r.primary);  // no gaps

        ASSERT_EQ(wide.addresses.size(), r.expanded);
        EXPECT_EQ(wide.primary, r.primary);
        EXPECT_TRUE(std::equal(near.addresses.begin(), near.addresses.end(), wide.addresses.begin()));
        if (r.expanded > r.primary) {
            EXPECT_EQ(wide.addresses[r.primary], ip(r.extendedFirst));
            EXPECT_EQ(wide.addresses.back(), ip(r.extendedLast));
        }
        EXPECT_EQ(wide.addresses, reference(l));

        const std::unordered_set<ipv4> distinct(wide.addresses.begin(), wide.addresses.end());
        EXPECT_EQ(distinct.size(), wide.addresses.size());

        // The ranges the terminal's totals name: masked, holding the list and nothing more.
        for (const auto& covered : {std::pair{nearRange(l), &near}, std::pair{wideRange(l), &wide}}) {
            const ipv4Prefix range = covered.first;
            const targetList* list = covered.second;
            const std::size_t hosts = (std::size_t{1} << (32 - range.bits())) - (range.bits() >= 31 ? 0 : 2);
            EXPECT_EQ(range, range.masked());
            EXPECT_EQ(hosts, list->addresses.size()) << range.text();
            EXPECT_TRUE(std::ranges::all_of(list->addresses, [&](ipv4 a) { return range.contains(a); }))
                << range.text();
        }

        // The own address is a target like any other: inside the near run, in its place.
        const auto own = std::ranges::find(near.addresses, l.address);
        ASSERT_NE(own, near.addresses.end());
        EXPECT_EQ(own - near.addresses.begin(), l.address.value() - ip(r.first).value());
    }
}

TEST(targets, workedExamples) {
    struct row {
        lan l;
        std::vector<ipv4> primary, expanded;
    };
    const row rows[] = {
        {on("192.168.1.23", 24), run("192.168.1.1", "192.168.1.254"), run("192.168.1.1", "192.168.1.254")},
        {on("10.20.30.40", 20), run("10.20.30.1", "10.20.30.254"),
         join({run("10.20.30.1", "10.20.30.254"), run("10.20.16.1", "10.20.30.0"),
               run("10.20.30.255", "10.20.31.254")})},
        {on("10.1.2.3", 8), run("10.1.2.1", "10.1.2.254"),
         join({run("10.1.2.1", "10.1.2.254"), run("10.1.0.1", "10.1.2.0"), run("10.1.2.255", "10.1.255.254")})},
        {on("10.20.30.40", 23), run("10.20.30.1", "10.20.30.254"),
         join({run("10.20.30.1", "10.20.30.254"), run("10.20.30.255", "10.20.31.254")})},
        {on("172.16.5.9", 31), run("172.16.5.8", "172.16.5.9"), run("172.16.5.8", "172.16.5.9")},
        {on("192.168.7.5", 30), run("192.168.7.5", "192.168.7.6"), run("192.168.7.5", "192.168.7.6")},
        {on("172.31.200.7", 12), run("172.31.200.1", "172.31.200.254"),
         join({run("172.31.200.1", "172.31.200.254"), run("172.31.0.1", "172.31.200.0"),
               run("172.31.200.255", "172.31.255.254")})},
        {on("192.168.200.9", 16), run("192.168.200.1", "192.168.200.254"),
         join({run("192.168.200.1", "192.168.200.254"), run("192.168.0.1", "192.168.200.0"),
               run("192.168.200.255", "192.168.255.254")})},
        // The near /24 at either end of the wide range.
        {on("192.168.0.9", 16), run("192.168.0.1", "192.168.0.254"),
         join({run("192.168.0.1", "192.168.0.254"), run("192.168.0.255", "192.168.255.254")})},
        {on("192.168.255.9", 16), run("192.168.255.1", "192.168.255.254"),
         join({run("192.168.255.1", "192.168.255.254"), run("192.168.0.1", "192.168.255.0")})},
        // An own address outside the network's prefix, below it and above it: the
        // near /24 is the own one, and the wide part is the network, all of it and
        // nothing beyond.
        {{"eth0", ip("10.20.5.9"), ipv4Prefix(ip("10.20.64.0"), 18)},
         run("10.20.5.1", "10.20.5.254"),
         join({run("10.20.5.1", "10.20.5.254"), run("10.20.64.1", "10.20.127.254")})},
        {{"eth0", ip("10.20.200.9"), ipv4Prefix(ip("10.20.64.0"), 18)},
         run("10.20.200.1", "10.20.200.254"),
         join({run("10.20.200.1", "10.20.200.254"), run("10.20.64.1", "10.20.127.254")})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.l.address.text() + " on " + r.l.prefix.text());
        const targetList near = targetsOn(r.l);
        EXPECT_EQ(near.addresses, r.primary);
        // Both lists must report the same primary count; in the expanded one it is the index of
        // the first added address.
        EXPECT_EQ(near.primary, r.primary.size());
        const targetList wide = expandedTargets(r.l);
        EXPECT_EQ(wide.addresses, r.expanded);
        EXPECT_EQ(wide.primary, r.primary.size());
    }
}

TEST(targets, ownNetworkAddressOnAWideNetworkIsProbedAmongTheExtendedEntries) {
    const lan l = on("10.1.2.0", 8);
    EXPECT_EQ(targetsOn(l).addresses, run("10.1.2.1", "10.1.2.254"));
    const auto wide = expandedTargets(l).addresses;
    const auto own = std::ranges::find(wide, l.address);
    ASSERT_NE(own, wide.end());
    EXPECT_EQ(own - wide.begin(), 254 + 511);  // after the near 254 and 10.1.0.1 .. 10.1.1.255
}

// A missing own address empties both lists even when the prefix alone would name hosts, as on the
// /30. The primary count must be 0 as well, so that it does not point past the end of an empty
// list.
TEST(targets, aRecordWithoutAnAddressOrPrefixHasNoTargets) {
    struct row {
        const char* what;
        lan l;
    };
    const row rows[] = {
        {"no own address on a /24", {"eth0", ipv4{}, ipv4Prefix(ip("192.168.1.0"), 24)}},
        {"no own address on a /16", {"eth0", ipv4{}, ipv4Prefix(ip("10.20.0.0"), 16)}},
        {"no own address on a /8", {"eth0", ipv4{}, ipv4Prefix(ip("10.0.0.0"), 8)}},
        {"no own address on a /30", {"eth0", ipv4{}, ipv4Prefix(ip("192.168.7.4"), 30)}},
        {"no prefix", {"eth0", ip("10.1.2.3"), ipv4Prefix{}}},
        {"neither", {"eth0", ipv4{}, ipv4Prefix{}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const targetList& list : {targetsOn(r.l), expandedTargets(r.l)}) {
            EXPECT_TRUE(list.addresses.empty());
            EXPECT_EQ(list.primary, 0u);
        }
    }
}

// A scan counts a network's targets before it starts and lists them again
// when it reaches that network, with other networks listed in between: the
// second list, from a record built anew, is the first.
TEST(targets, isAPureFunctionOfTheRecord) {
    const targetList near = targetsOn(on("172.20.9.9", 18)), wide = expandedTargets(on("172.20.9.9", 18));
    // These two calls are the other networks listed in between. That their lists differ also shows
    // that the equalities below do not come from a constant result.
    ASSERT_NE(targetsOn(on("10.1.2.3", 8)).addresses, near.addresses);
    ASSERT_NE(expandedTargets(on("10.1.2.3", 8)).addresses, wide.addresses);
    const targetList nearAgain = targetsOn(on("172.20.9.9", 18)), wideAgain = expandedTargets(on("172.20.9.9", 18));
    EXPECT_EQ(nearAgain.addresses, near.addresses);
    EXPECT_EQ(nearAgain.primary, near.primary);
    EXPECT_EQ(wideAgain.addresses, wide.addresses);
    EXPECT_EQ(wideAgain.primary, wide.primary);
}

}  // namespace
}  // namespace lf

/*
 * Checks how a list of network adapters is narrowed to the private IPv4 networks on it, and then
 * to a single one. Table rows hand adapters built in memory to selectLANs; its result is turned
 * into one comparable string, or goes on into selectLAN together with a default-route address. No
 * adapter of the machine is read, so the rows alone decide each outcome. Errors are mostly
 * compared by the sentence the user sees, and by kind where two kinds share a sentence.
 */
#include "scan/network_selection.hpp"

#include <gtest/gtest.h>

#include "core/sentences.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace lf {
namespace {

// The user sentences, with the typographic apostrophe spelled as its UTF-8 bytes.
const std::string noNetwork = "Connect this computer to the same local IPv4 network as your Pylo, then try again.";
// A hex escape in a literal runs on for as long as hex digits follow. Here t and s come next, so
// each escape ends where it should; a letter from a to f would be swallowed, and the literal would
// have to be split there.
const std::string unreadable = "Finder couldn\xE2\x80\x99t read this computer\xE2\x80\x99s network adapters.";
const std::string several =
    "Finder found multiple networks. Select the adapter on your Pylo\xE2\x80\x99s network with the -interface option.";

// The parse result is dereferenced unchecked, here and in net, so pass only well-formed text.
// Unset addresses are written as ipv4{} instead.
ipv4 ip(const char* text) { return *ipv4::parse(text); }
ipv4Prefix net(const char* text) { return *ipv4Prefix::parse(text); }
adapterAddress entry(const char* text) { return {net(text).address(), net(text).bits()}; }

// Sets just what makes an adapter usable and leaves the other flags at their defaults. Tests that
// need an unusable one change a flag on the returned copy.
adapter nic(std::string name, std::initializer_list<adapterAddress> addresses) {
    adapter a;
    a.name = std::move(name);
    a.up = true;
    a.addresses = addresses;
    return a;
}

// Address and network are given separately, and nothing here checks that one lies in the other.
lan record(const char* name, const char* address, const char* network) { return {name, ip(address), net(network)}; }

// Flattens a result so that one comparison covers names, addresses, prefixes and their order. The
// "error: " prefix keeps a failure apart from an empty list, which gives an empty string. Error
// kinds with the same sentence look alike here.
std::string show(const result<std::vector<lan>>& r) {
    if (!r) return "error: " + sentence(r.err());
    std::string out;
    for (const lan& l : *r) out += l.name + " " + l.address.text() + " " + l.prefix.text() + "; ";
    return out;
}

TEST(privatePrefixes, areTheThreeRangesInOrder) {
    const std::vector<ipv4Prefix> want{net("10.0.0.0/8"), net("172.16.0.0/12"), net("192.168.0.0/16")};
    EXPECT_EQ(privatePrefixes(), want);
}

// The whole range a prefix covers must be private, not just the address written in it.
TEST(privatePrefix, holdsOnlyForPrefixesWhollyInsideAPrivateRange) {
    struct row {
        ipv4Prefix p;
        bool want;
    };
    const row rows[] = {
        {net("192.168.1.23/24"), true},
        {net("10.1.2.3/8"), true},
        {net("172.20.0.5/16"), true},
        {net("172.16.0.0/12"), true},
        {net("192.168.0.0/16"), true},
        {net("10.8.0.5/32"), true},
        {net("10.1.2.3/7"), false},
        {net("172.16.5.4/11"), false},
        {net("192.168.1.1/15"), false},
        {net("172.15.0.1/16"), false},
        {net("172.32.0.1/16"), false},
        {net("169.254.10.1/16"), false},
        {net("100.64.0.1/10"), false},
        {net("8.8.8.8/24"), false},
        {net("11.0.0.1/8"), false},
        {net("192.169.0.1/24"), false},
        {net("0.0.0.0/0"), false},
        {ipv4Prefix(), false},
        {ipv4Prefix(ip("10.0.0.1"), -1), false},
        {ipv4Prefix(ipv4{}, 24), false},
        {ipv4Prefix(ip("10.0.0.1"), 33), false},
    };
    for (const auto& r : rows) EXPECT_EQ(privatePrefix(r.p), r.want) << r.p.text() << " bits " << r.p.bits();
}

TEST(selectLANs, turnsEachAddressEntryIntoAMaskedRecordOrNothing) {
    struct row {
        adapterAddress in;
        const char* want;
    };  // want: the record's prefix, or "" for none
    const row rows[] = {
        {entry("192.168.1.23/24"), "192.168.1.0/24"},
        {entry("10.1.2.3/8"), "10.0.0.0/8"},
        {entry("172.20.0.5/16"), "172.20.0.0/16"},
        {entry("172.31.200.7/12"), "172.16.0.0/12"},
        {entry("10.8.0.5/31"), "10.8.0.4/31"},
        {entry("10.8.0.5/32"), ""},
        {entry("172.16.5.4/11"), ""},
        {entry("10.1.2.3/7"), ""},
        {entry("169.254.10.1/16"), ""},
        {entry("100.64.0.1/10"), ""},
        {entry("8.8.8.8/24"), ""},
        {entry("172.32.0.1/16"), ""},
        {{ip("192.168.1.23"), -1}, ""},  // a mask that is not one run of leading ones
        {{ipv4{}, 24}, ""},
    };
    for (const auto& r : rows) {
        const auto got = selectLANs(std::vector<adapter>{nic("eth0", {r.in})}, "");
        // want is a plain character pointer, so its first character is tested; comparing it with
        // "" would compare pointers.
        if (*r.want == '\0') {
            // ASSERT rather than EXPECT, since the next line reads the error, which exists only
            // when the call failed.
            ASSERT_FALSE(got) << r.in.address.text() << "/" << r.in.bits;
            EXPECT_EQ(sentence(got.err()), noNetwork);
        } else {
            ASSERT_TRUE(got) << r.in.address.text() << "/" << r.in.bits;
            // The record keeps the adapter's own address unmasked; only the prefix is masked.
            const std::vector<lan> want{{"eth0", r.in.address, net(r.want)}};
            EXPECT_EQ(*got, want);
        }
    }
}

TEST(selectLANs, skipsDownLoopbackAndPointToPointAdaptersEvenWhenNamed) {
    struct row {
        bool up, loopback, pointToPoint;
        bool usable;
    };
    // The address is good in each row, so the flags alone decide. Every flag is tried by itself,
    // then all three together.
    const row rows[] = {
        {true, false, false, true}, {false, false, false, false}, {true, true, false, false},
        {true, false, true, false}, {false, true, true, false},
    };
    for (const auto& r : rows) {
        adapter a = nic("Ethernet", {entry("192.168.1.23/24")});
        a.up = r.up;
        a.loopback = r.loopback;
        a.pointToPoint = r.pointToPoint;
        // An empty name means no filter. The second pass shows that asking for an adapter by name
        // does not override its flags.
        for (const char* wanted : {"", "Ethernet"}) {
            const auto got = selectLANs(std::vector<adapter>{a}, wanted);
            EXPECT_EQ(show(got), r.usable ? "Ethernet 192.168.1.23 192.168.1.0/24; " : "error: " + noNetwork)
                << "up " << r.up << " loopback " << r.loopback << " p2p " << r.pointToPoint << " wanted " << wanted;
        }
    }
}

TEST(selectLANs, matchesTheWantedNameExactly) {
    const std::vector<adapter> adapters{nic("Ethernet", {entry("192.168.1.23/24")}),
                                        nic("Wi-Fi", {entry("10.0.5.9/24")})};
    struct row {
        const char* wanted;
        std::string want;
    };
    // Case, spaces at either end, a shortened name and a lengthened one each have to miss. With no
    // name, both adapters come back in list order.
    const row rows[] = {
        {"", "Ethernet 192.168.1.23 192.168.1.0/24; Wi-Fi 10.0.5.9 10.0.5.0/24; "},
        {"Ethernet", "Ethernet 192.168.1.23 192.168.1.0/24; "},
        {"Wi-Fi", "Wi-Fi 10.0.5.9 10.0.5.0/24; "},
        {"ethernet", "error: " + noNetwork},
        {"Ethernet ", "error: " + noNetwork},
        {" Ethernet", "error: " + noNetwork},
        {"Ether", "error: " + noNetwork},
        {"Ethernet2", "error: " + noNetwork},
    };
    for (const auto& r : rows) EXPECT_EQ(show(selectLANs(adapters, r.wanted)), r.want) << '"' << r.wanted << '"';
}

// Both are told as no network; the kind says whether naming another adapter could help.
TEST(selectLANs, tellsANameOfNoAdapterFromAnAdapterWithoutANetwork) {
    // Its address would qualify, so being down is the sole reason it yields nothing. tun0 is the
    // opposite case: up, but with an address outside the private ranges.
    adapter down = nic("eth1", {entry("192.168.9.5/24")});
    down.up = false;
    const std::vector<adapter> adapters{nic("Ethernet", {entry("192.168.1.23/24")}),
                                        nic("tun0", {entry("100.64.0.1/10")}), down};
    struct row {
        const char* wanted;
        errorKind want;
    };
    const row rows[] = {
        {"ethernet", errorKind::noAdapterNamed},
        {"Ether", errorKind::noAdapterNamed},
        {"tun0", errorKind::noNetwork},
        {"eth1", errorKind::noNetwork},
    };
    for (const auto& r : rows) {
        const auto got = selectLANs(adapters, r.wanted);
        ASSERT_FALSE(got) << r.wanted;
        // Compares the error itself, because show would give the same text for both kinds.
        EXPECT_EQ(got.err(), error{r.want}) << r.wanted;
    }
    // With no name asked for, the kind must be noNetwork, as there is no name that could have
    // missed.
    EXPECT_EQ(selectLANs(std::vector<adapter>{down}, "").err(), error{errorKind::noNetwork});
}

TEST(selectLANs, keepsDiscoveryOrderAndDropsOnlyWholeRecordRepeats) {
    const std::vector<adapter> adapters{
        nic("a", {entry("10.0.0.2/24"), entry("192.168.5.1/24"), entry("10.0.0.2/24"), entry("10.0.0.2/16")}),
        nic("b", {entry("10.0.0.3/24")}),  // same /24 as "a": its own record
        nic("c", {entry("10.0.0.2/24")}),  // same address as "a" on another adapter: its own record
        nic("a", {entry("10.0.0.2/24")}),  // a second listing of "a" repeats a kept record
    };
    EXPECT_EQ(show(selectLANs(adapters, "")),
              "a 10.0.0.2 10.0.0.0/24; a 192.168.5.1 192.168.5.0/24; a 10.0.0.2 10.0.0.0/16; "
              "b 10.0.0.3 10.0.0.0/24; c 10.0.0.2 10.0.0.0/24; ");
}

TEST(selectLANs, skipsAdaptersWhoseAddressesCouldNotBeRead) {
    adapter broken = nic("broken", {entry("192.168.9.9/24")});
    // The address is left in place on purpose, so that only this flag can exclude the adapter. One
    // unreadable adapter must not cost the user the others.
    broken.addressesRead = false;
    EXPECT_EQ(show(selectLANs(std::vector<adapter>{broken, nic("ok", {entry("10.2.0.1/24")})}, "")),
              "ok 10.2.0.1 10.2.0.0/24; ");
    // Alone, it is told as no network, not as a failure to read the adapters.
    EXPECT_EQ(show(selectLANs(std::vector<adapter>{broken}, "broken")), "error: " + noNetwork);
}

TEST(selectLANs, reportsNoNetworkAndEnumerationFailure) {
    EXPECT_EQ(show(selectLANs(std::vector<adapter>{}, "")), "error: " + noNetwork);
    EXPECT_EQ(show(selectLANs(std::vector<adapter>{nic("empty", {})}, "")), "error: " + noNetwork);
    // A failed listing goes in where the adapter list would. The system's detail text stays out of
    // the user's sentence.
    EXPECT_EQ(show(selectLANs(error{errorKind::adapterListFailed, "getifaddrs: Out of memory"}, "")),
              "error: " + unreadable);
}

// A single network wins whatever the route says. Among several, the route must equal a record's
// address.
TEST(selectLAN, picksTheOnlyNetworkOrTheDefaultRouteOne) {
    const lan wired = record("Ethernet", "192.168.1.23", "192.168.1.0/24");
    const lan wireless = record("Wi-Fi", "10.0.5.9", "10.0.5.0/24");
    const lan wiredWide = record("Ethernet", "172.20.0.5", "172.20.0.0/16");
    const lan sameAddress = record("Bridge", "192.168.1.23", "192.168.1.0/24");
    struct row {
        std::vector<lan> lans;
        ipv4 route;
        std::string want;
    };  // want: the name and address, or the error
    const row rows[] = {
        {{wired}, ip("192.168.1.23"), "Ethernet 192.168.1.23"},
        {{wired}, ip("10.0.5.9"), "Ethernet 192.168.1.23"},
        {{wired}, ipv4{}, "Ethernet 192.168.1.23"},
        {{wired, wireless}, ip("10.0.5.9"), "Wi-Fi 10.0.5.9"},
        {{wired, wireless}, ip("192.168.1.23"), "Ethernet 192.168.1.23"},
        {{wired, wireless}, ipv4{}, "error: " + several},
        {{wired, wireless}, ip("10.0.5.10"), "error: " + several},
        {{wired, wiredWide}, ip("8.8.8.8"), "error: " + several},  // one named adapter, two networks
        {{wired, sameAddress}, ip("192.168.1.23"), "Ethernet 192.168.1.23"},
        {{}, ip("192.168.1.23"), "error: " + noNetwork},
    };
    for (const auto& r : rows) {
        const auto got = selectLAN(r.lans, r.route);
        EXPECT_EQ(got ? got->name + " " + got->address.text() : "error: " + sentence(got.err()), r.want)
            << r.lans.size() << " networks, route " << r.route.text();
    }
}

// The kind has to survive, not just the sentence: adapterListFailed reads the same to the user.
TEST(selectLAN, passesTheListErrorUpUnchanged) {
    const auto got = selectLAN(result<std::vector<lan>>(error{errorKind::adaptersUnreadable}), ip("10.0.0.1"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.err(), error{errorKind::adaptersUnreadable});
    EXPECT_EQ(sentence(got.err()), unreadable);
}

TEST(selectLAN, namingAnAdapterDoesNotChooseBetweenItsNetworks) {
    const std::vector<adapter> adapters{nic("Ethernet", {entry("192.168.1.23/24"), entry("10.9.0.4/16")}),
                                        nic("Wi-Fi", {entry("172.16.0.7/24")})};
    // The route address belongs to Wi-Fi, which the name filter has already removed, so neither
    // Ethernet network matches it and the choice stays open.
    EXPECT_EQ(sentence(selectLAN(selectLANs(adapters, "Ethernet"), ip("172.16.0.7")).err()), several);
    EXPECT_EQ(selectLAN(selectLANs(adapters, "Ethernet"), ip("10.9.0.4"))->prefix, net("10.9.0.0/16"));
    // Wi-Fi has one network, so an unset route is enough.
    EXPECT_EQ(selectLAN(selectLANs(adapters, "Wi-Fi"), ipv4{})->address, ip("172.16.0.7"));
}

}  // namespace
}  // namespace lf

// The line that names the adapters after a network-selection error: only
// where naming an adapter helps, with the names that would work.

#include "app/adapter_hint.hpp"

#include <gtest/gtest.h>

#include "scan/network_selection.hpp"

namespace lf {
namespace {

adapter nic(std::string name, const char* address, int bits, bool up = true) {
    adapter a;
    a.name = std::move(name);
    a.up = up;
    if (address) a.addresses.push_back({*ipv4::parse(address), bits});
    return a;
}

TEST(adapterHint, namesTheAdaptersThatWouldWork) {
    adapter lo = nic("lo", "127.0.0.1", 8);
    lo.loopback = true;
    const std::vector<adapter> here = {
        lo,
        nic("eth0", "192.168.1.5", 24),
        nic("eth0", "192.168.1.5", 24),  // a second entry of the same adapter is named once
        nic("wlp3s0", "10.0.0.7", 24),
        nic("eth1", "192.168.9.5", 24, false),  // down
        nic("tun0", "100.64.0.1", 10),          // no private network
        nic("\x1b[2Jbad\xe2\x80\xae", "172.16.0.2", 16),
    };
    const std::string fffd = "\xef\xbf\xbd";
    // The error the networks here give for that name.
    auto chosen = [&](const std::string& wanted) { return selectLANs(here, wanted).err(); };
    struct row {
        error failed;
        std::string wanted;
        std::optional<std::string> want;
    };
    const std::vector<row> rows = {
        {chosen("nosuch0"), "nosuch0",
         "No adapter is named \"nosuch0\". Adapters here: eth0, wlp3s0, " + fffd + "[2Jbad" + fffd + "."},
        {chosen("ETH0"), "ETH0",
         "No adapter is named \"ETH0\". Adapters here: eth0, wlp3s0, " + fffd + "[2Jbad" + fffd + "."},
        {chosen("a\x1b]0;x\a"), "a\x1b]0;x\a",
         "No adapter is named \"a" + fffd + "]0;x" + fffd + "\". Adapters here: eth0, wlp3s0, " + fffd + "[2Jbad" +
             fffd + "."},
        // An adapter of that name exists: down, or without a private network, or loopback. The sentence says it.
        {chosen("eth1"), "eth1", std::nullopt},
        {chosen("tun0"), "tun0", std::nullopt},
        {chosen("lo"), "lo", std::nullopt},
        // No name asked for: nothing to correct.
        {error{errorKind::noNetwork}, "", std::nullopt},
        {error{errorKind::severalNetworks}, "", "Adapters here: eth0, wlp3s0, " + fffd + "[2Jbad" + fffd + "."},
        {error{errorKind::tooManyNetworks}, "", "Adapters here: eth0, wlp3s0, " + fffd + "[2Jbad" + fffd + "."},
        // The named adapter has several networks itself: another name would not settle it.
        {error{errorKind::severalNetworks}, "eth0", std::nullopt},
        {error{errorKind::adaptersUnreadable}, "nosuch0", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(adapterHint(r.failed, r.wanted, here), r.want) << r.wanted;

    // Nothing usable at all: the name is still corrected, with no list.
    const std::vector<adapter> loopbackOnly{lo};
    EXPECT_EQ(adapterHint(selectLANs(loopbackOnly, "eth0").err(), "eth0", loopbackOnly),
              std::optional<std::string>("No adapter is named \"eth0\"."));
    // One adapter with two networks: no choice of adapter to offer.
    const std::vector<adapter> one = {nic("eth0", "192.168.1.5", 24), nic("eth0", "10.1.0.5", 16)};
    EXPECT_EQ(adapterHint(error{errorKind::severalNetworks}, "", one), std::nullopt);
    // Adapters that could not be read: nothing to name.
    EXPECT_EQ(adapterHint(error{errorKind::noAdapterNamed}, "x",
                          result<std::vector<adapter>>(error{errorKind::adapterListFailed, "no"})),
              std::nullopt);
}

}  // namespace
}  // namespace lf

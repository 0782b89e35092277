#include "platform/neighbours.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace lf {
namespace {

std::vector<std::string> texts(const std::vector<ipv4>& addresses) {
    std::vector<std::string> out;
    out.reserve(addresses.size());
    for (ipv4 a : addresses) out.push_back(a.text());
    return out;
}

TEST(parseArpTable, takesEntriesWithALinkLayerAddressOnly) {
    const std::string_view table(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.99.0.20       0x1         0x2         02:00:00:00:00:14     *        lf-a1\n"  // reachable, stale, ...
        "10.99.0.30       0x1         0x0         00:00:00:00:00:00     *        lf-a1\n"  // incomplete or failed
        "10.99.0.40       0x1         0x6         02:00:00:00:00:28     *        lf-a1\n"  // permanent
        "10.99.0.41       0x1         0x4         02:00:00:00:00:29     *        lf-a1\n"
        "10.99.0.50       0x1         0xc         00:00:00:00:00:00     *        lf-a1\n"  // a proxy entry
        "10.099.0.60      0x1         0x2         02:00:00:00:00:3c     *        lf-a1\n"  // not an address
        "10.99.0.70       0x1         2           02:00:00:00:00:46     *        lf-a1\n"  // not hexadecimal form
        "10.99.0.80       0x1         0x2z        02:00:00:00:00:50     *        lf-a1\n"
        "10.99.0.90       0x1\n"
        "\n"
        "192.168.5.1      0x1         0x2         02:00:00:00:00:01     *        eth0");  // no final line break
    EXPECT_EQ(texts(parseArpTable(table)),
              (std::vector<std::string>{"10.99.0.20", "10.99.0.40", "10.99.0.41", "192.168.5.1"}));
}

TEST(parseArpTable, emptyOrHeadingOnly) {
    EXPECT_TRUE(parseArpTable("").empty());
    EXPECT_TRUE(
        parseArpTable("IP address       HW type     Flags       HW address            Mask     Device\n").empty());
    // No heading line at all: the first line is taken for it.
    EXPECT_TRUE(
        parseArpTable("10.99.0.20       0x1         0x2         02:00:00:00:00:14     *        lf-a1\n").empty());
}

TEST(neighbourAddresses, readsWithoutFailing) {
    // Whatever this machine's table holds: the read itself never throws.
    EXPECT_NO_THROW((void)neighbourAddresses());
}

}  // namespace
}  // namespace lf

#include "core/ipv4.hpp"

#include <gtest/gtest.h>

namespace lf {
namespace {

TEST(ipv4, parseAndText) {
    struct row { const char* in; bool ok; const char* text; };
    const row rows[] = {
        {"192.168.1.20", true, "192.168.1.20"}, {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"}, {"192.168.001.020", false, ""},
        {"192.168.1.256", false, ""}, {"192.168.1", false, ""}, {" 10.0.0.1", false, ""},
        {"10.0.0.1 ", false, ""}, {"10.0.0.+1", false, ""}, {"1.2.3.4.5", false, ""}, {"", false, ""},
        {"1000.1.1.1", false, ""},
    };
    for (const auto& r : rows) {
        auto a = ipv4::parse(r.in);
        EXPECT_EQ(a.has_value(), r.ok) << r.in;
        if (a) {
            EXPECT_EQ(a->text(), r.text);
        }
    }
}

TEST(ipv4, maskNextAndContainment) {
    ipv4 a(10, 20, 30, 40);
    EXPECT_EQ(a.masked(24), ipv4(10, 20, 30, 0));
    EXPECT_EQ(a.masked(0), ipv4(0u));
    EXPECT_EQ(a.masked(32), a);
    EXPECT_EQ(ipv4(10, 0, 0, 255).next(), ipv4(10, 0, 1, 0));
    EXPECT_FALSE(ipv4{}.valid());
    EXPECT_EQ(ipv4{}.text(), "");
    auto p = prefix::parse("172.16.0.0/12");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->contains(ipv4(172, 31, 255, 255)));
    EXPECT_FALSE(p->contains(ipv4(172, 32, 0, 0)));
    EXPECT_FALSE(p->contains(ipv4{}));
    EXPECT_EQ(prefix(a, 20).masked().text(), "10.20.16.0/20");
    EXPECT_FALSE(prefix::parse("10.0.0.0/33"));
    EXPECT_FALSE(prefix::parse("10.0.0.0/"));
    EXPECT_FALSE(prefix::parse("10.0.0.0/08"));
}

}  // namespace
}  // namespace lf

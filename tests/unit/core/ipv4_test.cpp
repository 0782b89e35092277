/*
 * Checks the ipv4 value type and ipv4Prefix, which pairs an address with a mask length. Text goes
 * in through parse, which yields an empty optional for bad input, and comes back through text(). A
 * default-built ipv4{} stands for no address: it is invalid, prints as an empty string and must
 * stay so through masking and stepping. The tests are mostly tables whose rows are named in the
 * failure message.
 */
#include "core/ipv4.hpp"

#include <gtest/gtest.h>

namespace lf {
namespace {

TEST(ipv4, parseAndText) {
    struct row {
        const char* in;
        bool ok;
        const char* text;
    };
    // Input is taken strictly: leading zeros, signs, blanks around the text and a wrong number of
    // parts are refused, not repaired.
    const row rows[] = {
        {"192.168.1.20", true, "192.168.1.20"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"192.168.001.020", false, ""},
        {"192.168.1.256", false, ""},
        {"192.168.1", false, ""},
        {" 10.0.0.1", false, ""},
        {"10.0.0.1 ", false, ""},
        {"10.0.0.+1", false, ""},
        {"1.2.3.4.5", false, ""},
        {"", false, ""},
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
    // Zero bits is an edge case: shifting a 32-bit value by 32 is undefined in C++, so a mask
    // cannot come from a plain shift here.
    EXPECT_EQ(a.masked(0), ipv4(0u));
    EXPECT_EQ(a.masked(32), a);
    EXPECT_EQ(ipv4(10, 0, 0, 255).next(), ipv4(10, 0, 1, 0));
    EXPECT_FALSE(ipv4{}.valid());
    EXPECT_EQ(ipv4{}.text(), "");
    auto p = ipv4Prefix::parse("172.16.0.0/12");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->contains(ipv4(172, 31, 255, 255)));
    EXPECT_FALSE(p->contains(ipv4(172, 32, 0, 0)));
    EXPECT_FALSE(p->contains(ipv4{}));
    // Twenty bits keep the top four bits of the third octet: 30 is 00011110, which leaves
    // 00010000, or 16.
    EXPECT_EQ(ipv4Prefix(a, 20).masked().text(), "10.20.16.0/20");
    EXPECT_FALSE(ipv4Prefix::parse("10.0.0.0/33"));
    EXPECT_FALSE(ipv4Prefix::parse("10.0.0.0/"));
    EXPECT_FALSE(ipv4Prefix::parse("10.0.0.0/08"));
}

TEST(ipv4, theInvalidAddressStaysInvalidUnderEveryOperation) {
    // Else a record without an address would reach 0.0.0.0/24 and beyond.
    const ipv4 none{};
    struct row {
        const char* what;
        ipv4 got;
    };
    const row rows[] = {
        {"masked(0)", none.masked(0)},
        {"masked(16)", none.masked(16)},
        {"masked(24)", none.masked(24)},
        {"masked(32)", none.masked(32)},
        {"next()", none.next()},
        {"next().next()", none.next().next()},
        {"prefix masked", ipv4Prefix(none, 24).masked().address()},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(r.got.valid()) << r.what;
        EXPECT_EQ(r.got, none) << r.what;
        EXPECT_EQ(r.got.text(), "") << r.what;
    }
    EXPECT_FALSE(ipv4Prefix(none, 24).masked().valid());
}

TEST(ipv4, maskBits) {
    struct row {
        const char* mask;
        int bits;
    };
    const row rows[] = {
        {"0.0.0.0", 0},        {"128.0.0.0", 1},        {"255.0.0.0", 8},        {"255.240.0.0", 12},
        {"255.255.255.0", 24}, {"255.255.255.254", 31}, {"255.255.255.255", 32}, {"255.0.255.0", -1},
        {"0.255.255.255", -1}, {"255.255.255.1", -1},   {"254.255.255.0", -1},   {"0.0.0.1", -1},
    };
    // The parse result is dereferenced unchecked, so a mask added here must be a well-formed
    // address.
    for (const auto& r : rows) EXPECT_EQ(ipv4::parse(r.mask)->maskBits(), r.bits) << r.mask;
    EXPECT_EQ(ipv4{}.maskBits(), -1);
}

TEST(ipv4, fromMapped) {
    std::uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 23};
    EXPECT_EQ(ipv4::fromMapped(bytes), ipv4(192, 168, 1, 23));
    bytes[10] = 0;  // ::c0a8:117, the old IPv4-compatible form, is not mapped
    EXPECT_EQ(ipv4::fromMapped(bytes), std::nullopt);
    // Byte 10 is put back so that the non-zero first byte is the sole reason for the refusal.
    bytes[10] = 0xFF;
    bytes[0] = 0xFE;  // fe80::ffff:c0a8:117
    EXPECT_EQ(ipv4::fromMapped(bytes), std::nullopt);
}

}  // namespace
}  // namespace lf

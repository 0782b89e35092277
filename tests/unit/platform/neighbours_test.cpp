#include "platform/neighbours.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdint>
#include <cstdio>
#include <fstream>

#include <unistd.h>
#endif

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

#ifndef _WIN32
// A table file of a heading and `entries` complete entries, every line
// exactly 80 bytes as the kernel writes them; removed with the object.
class arpTableFile {
public:
    static constexpr std::size_t lineBytes = 80;

    explicit arpTableFile(std::size_t entries)
        : path_(::testing::TempDir() + "lf-arp-" + std::to_string(::getpid()) + "-" + std::to_string(entries)) {
        std::string text = line("IP address       HW type     Flags       HW address            Mask     Device");
        text.reserve(lineBytes * (entries + 1));
        for (std::size_t i = 0; i < entries; ++i) {
            text += line(address(i).text() + "       0x1         0x2         02:00:00:00:00:14     *        eth0");
        }
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~arpTableFile() { std::remove(path_.c_str()); }
    arpTableFile(const arpTableFile&) = delete;
    arpTableFile& operator=(const arpTableFile&) = delete;

    const std::string& path() const { return path_; }
    static ipv4 address(std::size_t i) { return ipv4(ipv4(10, 0, 0, 0).value() + static_cast<std::uint32_t>(i)); }

private:
    static std::string line(std::string text) {
        text.resize(lineBytes - 1, ' ');
        return text + "\n";
    }
    std::string path_;
};

TEST(readArpTable, readsWholeLinesUpToFourMebibytes) {
    constexpr std::size_t limit = std::size_t{4} << 20;
    // The whole lines that fit in the limit, the heading among them.
    constexpr std::size_t fitting = limit / arpTableFile::lineBytes - 1;
    struct row {
        const char* what;
        std::size_t entries;
        std::size_t read;
    };
    const row rows[] = {
        {"past a page and a read's chunk", 300, 300},
        {"the table that ends at the limit's last whole line", fitting, fitting},
        {"past the limit, whose last line is cut", fitting + 1000, fitting},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const arpTableFile table(r.entries);
        const std::vector<ipv4> read = readArpTable(table.path());
        ASSERT_EQ(read.size(), r.read);
        EXPECT_EQ(read.front(), arpTableFile::address(0));
        EXPECT_EQ(read.back(), arpTableFile::address(r.read - 1));
    }
    EXPECT_TRUE(readArpTable(::testing::TempDir() + "lf-arp-missing").empty());
}
#endif

TEST(neighbourAddresses, readsWithoutFailing) {
    // Whatever this machine's table holds: the read itself never throws.
    EXPECT_NO_THROW((void)neighbourAddresses());
}

}  // namespace
}  // namespace lf

// Device lines of the terminal list: what is shown, how it lines up, and
// that nothing a device sends can reach the terminal as a control.

#include "app/device_line.hpp"
#include "app/terminal_text.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lf {
namespace {

const std::string fffd = "\xef\xbf\xbd";

// Appends, since g++ 12 at -O3 warns falsely (-Wrestrict) on operator+ chains with temporaries.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto p : pieces) out += p;
    return out;
}

pylo device(std::string name, std::string address, std::string status = "", std::string scheme = "http",
            std::int64_t httpPort = 18080) {
    return pylo{"0123456789abcdef0123456789abcdef",
                std::move(name),
                "",
                {std::move(address)},
                httpPort,
                18443,
                std::move(scheme),
                std::move(status)};
}

TEST(terminalSafe, replacesEveryControl) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Office Pylo", "Office Pylo"},
        {"caf\xc3\xa9 \xe2\x80\x99 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x80\x99 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        {"\x1b[31mred", fffd + "[31mred"},
        {"bell\a", "bell" + fffd},
        {"line\rover", "line" + fffd + "over"},
        {"a\nb\tc", "a" + fffd + "b" + fffd + "c"},
        {"unit\x1fsep", "unit" + fffd + "sep"},  // the last C0 control
        {std::string("nul\0x", 5), "nul" + fffd + "x"},
        {"del\x7f", "del" + fffd},
        {"csi\xc2\x9b"
         "2J",
         "csi" + fffd + "2J"},              // U+009B
        {"\xc2\x80\xc2\x9f", fffd + fffd},  // first and last C1
        {"\xe2\x80\xae"
         "evil",
         fffd + "evil"},  // U+202E
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", fffd + fffd + fffd + fffd},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", fffd + fffd + fffd + fffd},  // isolates
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", fffd + fffd + fffd},                         // LRM, RLM, ALM
        {"\xe2\x80\xa8\xe2\x80\xa9", fffd + fffd},  // line and paragraph separators
        // Bytes outside UTF-8, a raw 0x9B among them, each become one U+FFFD.
        {"\x9b"
         "2J",
         fffd + "2J"},
        {"\xff\xc3(", fffd + fffd + "("},
        {"\xed\xa0\x80", fffd + fffd + fffd},  // an encoded surrogate
        {"\xc0\xaf", fffd + fffd},             // overlong
        {"end\xe2\x82", "end" + fffd + fffd},  // cut short
        // Neighbours of the refused ranges pass.
        {"\xc2\xa0\xe2\x80\x8b\xe2\x80\xaf\xe2\x81\xa5", "\xc2\xa0\xe2\x80\x8b\xe2\x80\xaf\xe2\x81\xa5"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(terminalSafe(in), want) << in;
}

TEST(terminalSafe, displayWidth) {
    EXPECT_EQ(displayWidth("Office Pylo"), 11u);
    EXPECT_EQ(displayWidth("caf\xc3\xa9"), 4u);
    EXPECT_EQ(displayWidth("cafe\xcc\x81"), 4u);              // combining acute
    EXPECT_EQ(displayWidth("\xe6\x9d\xb1\xe4\xba\xac"), 4u);  // two CJK ideographs
    EXPECT_EQ(displayWidth("\xf0\x9f\x98\x80"), 2u);          // emoji
    EXPECT_EQ(displayWidth(fffd), 1u);
}

TEST(deviceLine, columns) {
    struct lineCase {
        pylo device;
        std::string want;
    };
    const std::string pad(24 - 11, ' '), noStatus(12 + 1, ' ');
    const std::vector<lineCase> cases = {
        {device("Office Pylo", "192.168.1.20"),
         cat({"Office Pylo", pad, "  192.168.1.20     ", noStatus, "http://192.168.1.20:18080/"})},
        {device("Office Pylo", "192.168.1.20", "", "https"),
         cat({"Office Pylo", pad, "  192.168.1.20     ", noStatus, "https://192.168.1.20:18443/"})},
        {device("Office Pylo", "10.0.0.7", "", "http", 80),
         cat({"Office Pylo", pad, "  10.0.0.7         ", noStatus, "http://10.0.0.7/"})},
        {device("Office Pylo", "192.168.1.20", "needs_setup"),
         "Office Pylo" + pad + "  192.168.1.20     needs set-up http://192.168.1.20:18080/"},
        // No URL, as the card has no link, and no padding in its place.
        {device("Possible Tarvik Pylo", "192.168.1.21", "needs_console_repair"),
         "Possible Tarvik Pylo      192.168.1.21     needs console repair"},
        // A device's own status word as it is; a longer one pushes the URL along.
        {device("Office Pylo", "192.168.1.22", "rebooting"),
         "Office Pylo" + pad + "  192.168.1.22     rebooting    http://192.168.1.22:18080/"},
        {device("Office Pylo", "192.168.1.22", "installing update"),
         "Office Pylo" + pad + "  192.168.1.22     installing update http://192.168.1.22:18080/"},
        {device("Office Pylo", "192.168.1.22", "\x1b[2J"), cat({"Office Pylo", pad, "  192.168.1.22     ", fffd, "[2J",
                                                                std::string(8, ' '), " http://192.168.1.22:18080/"})},
        // Wide characters count twice, so the columns still line up.
        {device("\xe6\x9d\xb1\xe4\xba\xac", "192.168.1.23"),
         cat({"\xe6\x9d\xb1\xe4\xba\xac", std::string(20, ' '), "  192.168.1.23     ", noStatus,
              "http://192.168.1.23:18080/"})},
        // A long name pushes its line along and is not cut.
        {device(std::string(40, 'n'), "192.168.1.24"),
         cat({std::string(40, 'n'), "  192.168.1.24     ", noStatus, "http://192.168.1.24:18080/"})},
        {device("\x1b]0;title\a", "192.168.1.25"),
         cat({fffd, "]0;title", fffd, std::string(24 - 10, ' '), "  192.168.1.25     ", noStatus,
              "http://192.168.1.25:18080/"})},
        // An address is device text too: made safe, and never a link once it is not a bare private address.
        {device("Office Pylo", "192.168.1.27\x1b[2J"), "Office Pylo" + pad + "  192.168.1.27" + fffd + "[2J"},
        {device("Office Pylo", "\x1b]8;;http://evil/\a"),
         cat({"Office Pylo", pad, "  ", fffd, "]8;;http://evil/", fffd})},
        // A scheme the page would not link to gives no URL.
        {device("Office Pylo", "192.168.1.26", "", "HTTP"), "Office Pylo" + pad + "  192.168.1.26"},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceLine(c.device), c.want) << c.want;
}

// Every state of a device with a 24-column name in an 80-column terminal,
// for the longest URL of each scheme on its usual port, and the columns
// where they belong.
TEST(deviceLine, fitsEightyColumnsInEveryState) {
    const std::string name(24, 'N');
    struct state {
        std::string status, scheme, address;
    };
    const std::vector<state> states = {
        {"", "http", "192.168.100.200"},
        {"needs_setup", "http", "192.168.100.200"},
        {"", "https", "192.168.100.200"},
        {"needs_setup", "https", "192.168.100.200"},
        {"needs_setup", "https", "10.200.200.200"},
        {"needs_console_repair", "https", "192.168.100.200"},
        {"updating", "https", "172.31.255.254"},
    };
    for (const auto& s : states) {
        auto usualPorts = device(name, s.address, s.status, s.scheme, 80);
        usualPorts.HTTPSPort = 443;
        {
            const std::string l = deviceLine(usualPorts);
            EXPECT_LE(displayWidth(l), 80u) << l;
            EXPECT_EQ(l.substr(26, s.address.size()), s.address) << l;
            const std::string words = statusWords(s.status);
            if (!words.empty()) {
                EXPECT_EQ(l.substr(43, words.size()), words) << l;
            }
            const auto url = l.find("://");
            if (url != std::string::npos) {
                EXPECT_EQ(l.find_last_of(' ', url) + 1, 56u) << l;
            }
        }
    }
}

TEST(deviceLine, asciiReaders) {
    pylo d = device("B\xc3\xbcro \xe6\x9d\xb1 \x1b", "192.168.1.20", "needs_setup", "https");
    d.HTTPSPort = 443;
    EXPECT_EQ(deviceLine(d, charset::ascii),
              "B?ro ? ?" + std::string(24 - 8, ' ') + "  192.168.1.20     needs set-up https://192.168.1.20/");
    EXPECT_EQ(consoleText("a \xc2\xb7 b\xe2\x80\x99s " + fffd + " \xe2\x80\x9cq\xe2\x80\x9d", charset::ascii),
              "a - b's ? ?q?");
    EXPECT_EQ(consoleText("a \xc2\xb7 b", charset::utf8), "a \xc2\xb7 b");
}

TEST(deviceLine, nameFallsBackLikeTheCard) {
    pylo d = device("  Office Pylo  ", "192.168.1.20");
    EXPECT_EQ(shownName(d), "Office Pylo");
    // Spaces of more than one byte go from either end; the ones inside stay.
    d.Name = "\xe3\x80\x80Office\xc2\xa0Pylo\xe2\x80\xaf\xe3\x80\x80";
    EXPECT_EQ(shownName(d), "Office\xc2\xa0Pylo");
    d.Name = " \xe3\x80\x80 ";
    d.Hostname = "pylo-office.local";
    EXPECT_EQ(shownName(d), "pylo-office.local");
    d.Hostname = "";
    EXPECT_EQ(shownName(d), "Tarvik Pylo");
    // A name made only of controls is still shown: the replacement characters say something was there.
    d.Name = std::string(1, '\x1b');
    EXPECT_EQ(shownName(d), fffd);
}

TEST(deviceLine, statusWords) {
    EXPECT_EQ(statusWords(""), "");
    EXPECT_EQ(statusWords("needs_setup"), "needs set-up");
    EXPECT_EQ(statusWords("needs_console_repair"), "needs console repair");
    EXPECT_EQ(statusWords("updating"), "updating");
    EXPECT_EQ(statusWords("  "), "");
    EXPECT_EQ(statusWords("a\x9b"), "a" + fffd);
}

}  // namespace
}  // namespace lf

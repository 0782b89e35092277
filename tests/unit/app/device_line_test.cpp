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

// Columns as current terminals count them, on every platform alike.
TEST(terminalSafe, displayWidth) {
    struct row {
        std::string text;
        std::size_t columns;
    };
    const std::vector<row> rows = {
        {"Office Pylo", 11},
        {"caf\xc3\xa9", 4},
        {"cafe\xcc\x81", 4},              // combining acute
        {"\xe6\x9d\xb1\xe4\xba\xac", 4},  // two CJK ideographs
        {"\xf0\x9f\x98\x80", 2},          // emoji
        {fffd, 1},
        {"\xed\x95\x9c", 2},                          // a Hangul syllable, precomposed
        {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},  // the same syllable from conjoining jamo
        {"\xea\xb0\x80\xed\x9e\xb0", 2},              // a syllable and a final consonant of the extended block
        // A region's flag: black flag, tag letters, cancel tag.
        {"\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3\xa0\x81\xb4\xf3\xa0\x81"
         "\xbf",
         2},
        {"a\xf3\xa0\x80\x81z", 2},  // a lone tag
        // Emoji sequences joined by zero-width joiners: one picture each.
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 2},  // family
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x92\xbb", 2},                              // technologist
        {"\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88", 2},                  // rainbow flag
        {"\xf0\x9f\x8f\xb4\xe2\x80\x8d\xe2\x98\xa0\xef\xb8\x8f", 2},                      // pirate flag
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},                                          // thumbs up, skin tone
        // VS16 draws a narrow symbol as a two-column picture; on other text it changes nothing.
        {"\xe2\x9d\xa4\xef\xb8\x8f", 2},   // red heart
        {"\xe2\x9d\xa4", 1},               // the heart as text
        {"1\xef\xb8\x8f\xe2\x83\xa3", 2},  // keycap one
        {"A\xef\xb8\x8f", 1},
        {"\xf0\x9f\x98\x80\xef\xb8\x8f", 2},  // already wide
        // A joiner between letters joins nothing; flags of two regional indicators are two columns.
        {"a\xe2\x80\x8d"
         "b",
         2},
        {"\xf0\x9f\x87\xa6\xf0\x9f\x87\xba", 2},
    };
    for (const auto& r : rows) EXPECT_EQ(displayWidth(r.text), r.columns) << r.text;
}

// A line as the list prints it, for names of one column per character.
std::string row(std::string_view name, std::string_view where, std::string_view status = "") {
    std::string line(name);
    line.append(name.size() < 24 ? 24 - name.size() : 0, ' ');
    line += "  ";
    line += where;
    line.append(where.size() < 30 ? 30 - where.size() : 0, ' ');
    line += "  ";
    line += status;
    while (line.back() == ' ') line.pop_back();
    return line;
}

TEST(deviceLine, columns) {
    struct lineCase {
        pylo device;
        std::string want;
    };
    const std::vector<lineCase> cases = {
        // The link holds the address, so the line shows it once.
        {device("Office Pylo", "192.168.1.20"), row("Office Pylo", "http://192.168.1.20:18080/")},
        {device("Office Pylo", "192.168.1.20", "", "https"), row("Office Pylo", "https://192.168.1.20:18443/")},
        {device("Office Pylo", "10.0.0.7", "", "http", 80), row("Office Pylo", "http://10.0.0.7/")},
        {device("Office Pylo", "192.168.1.20", "needs_setup"),
         "Office Pylo               http://192.168.1.20:18080/      needs set-up"},
        // No link, as the card has none: the bare address in its place.
        {device("Possible Tarvik Pylo", "192.168.1.21", "needs_console_repair"),
         "Possible Tarvik Pylo      192.168.1.21                    needs console repair"},
        // A device's own status word as it is, however long.
        {device("Office Pylo", "192.168.1.22", "rebooting"),
         row("Office Pylo", "http://192.168.1.22:18080/", "rebooting")},
        {device("Office Pylo", "192.168.1.22", "installing update"),
         row("Office Pylo", "http://192.168.1.22:18080/", "installing update")},
        {device("Office Pylo", "192.168.1.22", "\x1b[2J"),
         row("Office Pylo", "http://192.168.1.22:18080/", fffd + "[2J")},
        // Wide characters count twice, so the columns still line up.
        {device("\xe6\x9d\xb1\xe4\xba\xac", "192.168.1.23"),
         cat({"\xe6\x9d\xb1\xe4\xba\xac", std::string(20, ' '), "  http://192.168.1.23:18080/"})},
        // A long name pushes its line along and is not cut.
        {device(std::string(40, 'n'), "192.168.1.24", "needs_setup"),
         cat({std::string(40, 'n'), "  http://192.168.1.24:18080/      needs set-up"})},
        {device("\x1b]0;title\a", "192.168.1.25"),
         cat({fffd, "]0;title", fffd, std::string(24 - 10, ' '), "  http://192.168.1.25:18080/"})},
        // An address is device text too: made safe, and never a link once it is not a bare private address.
        {device("Office Pylo", "192.168.1.27\x1b[2J"), row("Office Pylo", "192.168.1.27" + fffd + "[2J")},
        {device("Office Pylo", "\x1b]8;;http://evil/\a", "needs_setup"),
         cat({"Office Pylo", std::string(13, ' '), "  ", fffd, "]8;;http://evil/", fffd, std::string(12, ' '),
              "  needs set-up"})},
        // A scheme the page would not link to gives no link.
        {device("Office Pylo", "192.168.1.26", "", "HTTP"), row("Office Pylo", "192.168.1.26")},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceLine(c.device), c.want) << c.want;
}

// Every state of a device with a 24-column name in an 80-column terminal,
// for the longest link of each scheme: a Pylo's own ports on the longest
// private address, and the columns where each part belongs.
TEST(deviceLine, fitsEightyColumnsInEveryState) {
    const std::string name(24, 'N');
    struct state {
        std::string status, scheme, address;
        std::int64_t httpPort;
    };
    const std::vector<state> states = {
        {"", "http", "192.168.100.200", 18080},
        {"needs_setup", "http", "192.168.100.200", 65535},
        {"", "https", "192.168.100.200", 18080},
        {"needs_setup", "https", "192.168.100.200", 18080},
        {"needs_setup", "https", "10.200.200.200", 18080},
        {"needs_console_repair", "https", "192.168.100.200", 18080},
        {"updating", "https", "172.31.255.254", 18080},
    };
    for (const auto& s : states) {
        const pylo d = device(name, s.address, s.status, s.scheme, s.httpPort);
        const std::string l = deviceLine(d);
        EXPECT_LE(displayWidth(l), 80u) << l;
        // The address, in the link or bare, right after the name's column.
        EXPECT_NE(l.find(s.address, 26), std::string::npos) << l;
        EXPECT_TRUE(l.substr(26).starts_with(s.status == "needs_console_repair" ? s.address : s.scheme + "://")) << l;
        const std::string words = statusWords(s.status);
        if (!words.empty()) {
            EXPECT_EQ(l.substr(58), words) << l;
        }
    }
    EXPECT_EQ(displayWidth(deviceLine(device(name, "192.168.100.200", "needs_setup", "https"))), 70u);
    EXPECT_EQ(displayWidth(deviceLine(device(name, "192.168.100.200", "needs_console_repair"))), 78u);
}

TEST(deviceLine, asciiReaders) {
    pylo d = device("B\xc3\xbcro \xe6\x9d\xb1 \x1b", "192.168.1.20", "needs_setup", "https");
    d.HTTPSPort = 443;
    EXPECT_EQ(deviceLine(d, charset::ascii), "B?ro ? ?" + std::string(24 - 8, ' ') + "  " +
                                                 row("", "https://192.168.1.20/", "needs set-up").substr(26));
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

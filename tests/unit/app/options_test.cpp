#include "app/options.hpp"

#include "app/version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lf {
namespace {

// The first line of the usage text repeats this path, so the two literals must change together.
const std::string program = "/opt/finder/lan-finder";

// The options stand in alphabetical order, and each description line starts with four spaces and a
// tab. The help options themselves are not listed, though the parser accepts them.
const std::string usage =
    "Usage of /opt/finder/lan-finder:\n"
    "  -interface string\n"
    "    \tUse the named local network adapter.\n"
    "  -json\n"
    "    \tWith -list, print the scan as JSON lines, one event a line.\n"
    "  -list\n"
    "    \tScan from this terminal and list each Pylo found, without the page.\n"
    "  -no-browser\n"
    "    \tPrint the Finder address without opening a browser.\n"
    "  -version\n"
    "    \tPrint the version and exit.\n"
    "  -wide\n"
    "    \tWith -list, scan the wider network of one adapter.\n";

// One row: the arguments without the program name, which goes to parseOptions separately, and the
// one outcome expected for them.
struct parseCase {
    std::vector<std::string> args;
    // Either parsed options, or the exit with its standard-error text.
    std::variant<options, parseExit> want;
};

// The fields left out keep the defaults of the struct, so these rows also check that the terminal
// mode and its companions stay off.
options opts(std::string interface, bool noBrowser) { return options{std::move(interface), noBrowser}; }
// The third field is the terminal mode itself. The second, for the browser, is fixed to false
// here, which is why the row with -list and -no-browser spells out all five fields.
options listing(bool wide, bool json, std::string interface = "") {
    return options{std::move(interface), false, true, wide, json};
}
// A mistake exits with code 2 and prints the message line and then the whole usage on standard
// error. For "-bogus" that is "flag provided but not defined: -bogus", a newline, and the usage.
parseExit bad(const std::string& message) { return parseExit{2, message + "\n" + usage, ""}; }
// Asking for help is no mistake: the code is 0, though the usage still goes to standard error.
// This global copies usage, so it must stay below it; globals in one file are initialised from top
// to bottom.
const parseExit help{0, usage, ""};
const parseExit version{0, "", "lan-finder " + std::string(versionText) + "\n"};

TEST(options, table) {
    const std::vector<parseCase> cases = {
        {{}, opts("", false)},
        {{"-no-browser"}, opts("", true)},
        {{"--no-browser"}, opts("", true)},
        {{"-interface", "eth0"}, opts("eth0", false)},
        {{"--interface", "eth0", "-no-browser"}, opts("eth0", true)},
        {{"-interface=eth0"}, opts("eth0", false)},
        {{"--interface=a=b"}, opts("a=b", false)},
        {{"-interface="}, opts("", false)},
        {{"-interface=a", "-interface", "b"}, opts("b", false)},
        // The value is the next argument even when it looks like an option.
        {{"-interface", "-no-browser"}, opts("-no-browser", false)},
        {{"-interface", "Wi-Fi 2"}, opts("Wi-Fi 2", false)},
        // Truth values only after "=".
        {{"-no-browser=1"}, opts("", true)},
        {{"-no-browser=t"}, opts("", true)},
        {{"-no-browser=T"}, opts("", true)},
        {{"-no-browser=TRUE"}, opts("", true)},
        {{"-no-browser=true"}, opts("", true)},
        {{"-no-browser=True"}, opts("", true)},
        {{"-no-browser", "-no-browser=0"}, opts("", false)},
        {{"-no-browser", "-no-browser=f"}, opts("", false)},
        {{"-no-browser", "-no-browser=F"}, opts("", false)},
        {{"-no-browser", "-no-browser=FALSE"}, opts("", false)},
        {{"-no-browser", "-no-browser=false"}, opts("", false)},
        {{"-no-browser", "-no-browser=False"}, opts("", false)},
        // A separate "false" is the first non-option: the switch stays set, the rest is not read.
        {{"-no-browser", "false", "-interface=x"}, opts("", true)},
        // Parsing stops at the first non-option, at "-" and at "--".
        {{"eth0", "-no-browser"}, opts("", false)},
        {{"-", "-no-browser"}, opts("", false)},
        {{"--", "-no-browser"}, opts("", false)},
        {{"-interface=x", "--", "-bogus"}, opts("x", false)},
        {{"-no-browser", "stop", "-bogus"}, opts("", true)},
        // Help, with one dash or two, with or without a value.
        {{"-h"}, help},
        {{"-help"}, help},
        {{"--help"}, help},
        {{"--h"}, help},
        {{"-help=no"}, help},
        {{"-no-browser", "-h", "-bogus"}, help},
        // The version on standard output, by the same first-come rule as help.
        {{"-version"}, version},
        {{"--version"}, version},
        {{"-list", "-version", "-bogus"}, version},
        {{"-version", "-h"}, version},
        {{"-h", "-version"}, help},
        {{"-wide", "-version"}, version},
        {{"-bogus", "-version"}, bad("flag provided but not defined: -bogus")},
        {{"eth0", "-version"}, opts("", false)},
        {{"-Version"}, bad("flag provided but not defined: -Version")},
        // A switch by the switch rule: false is as if it were not there, so the rest is parsed and run.
        {{"-version=true"}, version},
        {{"-version=1", "-bogus"}, version},
        {{"-version=false"}, opts("", false)},
        {{"-version=0", "-list"}, listing(false, false)},
        {{"-version=false", "-h"}, help},
        {{"-version=false", "-version"}, version},
        {{"-version=yes"}, bad("invalid boolean value \"yes\" for -version: parse error")},
        // The four messages.
        {{"-bogus"}, bad("flag provided but not defined: -bogus")},
        {{"--bogus=1"}, bad("flag provided but not defined: -bogus")},
        {{"-H"}, bad("flag provided but not defined: -H")},
        {{"-Interface=x"}, bad("flag provided but not defined: -Interface")},
        {{"-bogus", "-h"}, bad("flag provided but not defined: -bogus")},
        {{"-interface"}, bad("flag needs an argument: -interface")},
        {{"-no-browser", "--interface"}, bad("flag needs an argument: -interface")},
        {{"-no-browser="}, bad("invalid boolean value \"\" for -no-browser: parse error")},
        {{"-no-browser=yes"}, bad("invalid boolean value \"yes\" for -no-browser: parse error")},
        {{"-no-browser=tRUE"}, bad("invalid boolean value \"tRUE\" for -no-browser: parse error")},
        {{"---no-browser"}, bad("bad flag syntax: ---no-browser")},
        {{"-=x"}, bad("bad flag syntax: -=x")},
        {{"--=x"}, bad("bad flag syntax: --=x")},
        {{"-interface", "x", "---"}, bad("bad flag syntax: ---")},
        // The terminal mode and its two companions, by the same rules.
        {{"-list"}, listing(false, false)},
        {{"--list", "--wide"}, listing(true, false)},
        {{"-json", "-list"}, listing(false, true)},
        {{"-list=true", "-wide=1", "-json=T", "-interface", "eth1"}, listing(true, true, "eth1")},
        {{"-list", "-wide", "-wide=false"}, listing(false, false)},
        {{"-wide=0", "-json=f"}, opts("", false)},
        {{"-list", "-no-browser"}, options{"", true, true, false, false}},
        // In the terminal mode a word left after the options is a mistake; in the page mode it is ignored.
        {{"-list", "wide", "-json"}, bad("unexpected argument: wide")},
        {{"-list", "eth0"}, bad("unexpected argument: eth0")},
        {{"-list", "--", "eth0", "x"}, bad("unexpected argument: eth0")},
        {{"-list", "-interface", "eth0", "-"}, bad("unexpected argument: -")},
        {{"-list", "--"}, listing(false, false)},
        {{"-no-browser", "eth0"}, opts("", true)},
        {{"eth0", "-list"}, opts("", false)},
        {{"-list=yes"}, bad("invalid boolean value \"yes\" for -list: parse error")},
        {{"-list", "-wide=on"}, bad("invalid boolean value \"on\" for -wide: parse error")},
        {{"-list", "-json="}, bad("invalid boolean value \"\" for -json: parse error")},
        {{"-wide"}, bad("flag needs -list: -wide")},
        {{"-json"}, bad("flag needs -list: -json")},
        {{"-wide", "-json", "-no-browser"}, bad("flag needs -list: -json")},
        {{"-list", "-wide", "-list=false"}, bad("flag needs -list: -wide")},
        // Parsing stops before a -list that would have made -wide valid.
        {{"-wide", "--", "-list"}, bad("flag needs -list: -wide")},
        {{"-Wide", "-list"}, bad("flag provided but not defined: -Wide")},
        {{"-wide", "-h"}, help},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "] ";
        auto got = parseOptions(program, c.args);
        if (auto* want = std::get_if<options>(&c.want)) {
            auto* parsed = std::get_if<options>(&got);
            ASSERT_NE(parsed, nullptr) << label << std::get<parseExit>(got).stderrText;
            EXPECT_EQ(*parsed, *want) << label;
        } else {
            auto* exited = std::get_if<parseExit>(&got);
            ASSERT_NE(exited, nullptr) << label;
            EXPECT_EQ(*exited, std::get<parseExit>(c.want)) << label;
        }
    }
}

TEST(options, versionLineIsTheNameAndANumberedVersion) {
    // The release files and the Windows resource take the same numbers.
    const std::string line = versionLine();
    // Must be an assertion that stops the test: it guarantees at least 12 characters, without
    // which the size passed to substr below would wrap around.
    ASSERT_TRUE(line.starts_with("lan-finder ") && line.ends_with("\n")) << line;
    // Drops the 11 characters of "lan-finder " and the final newline: a line of 17 characters such
    // as "lan-finder 1.2.3\n" leaves the 5 of "1.2.3".
    const std::string number = line.substr(11, line.size() - 12);
    int parts = 0;
    // The bound includes the end of the text, so a trailing dot yields an empty last part and
    // fails. For "1.2.3" start takes 0, 2 and 4, then 6 ends the loop with parts at 3.
    for (std::size_t start = 0; start <= number.size(); ++parts) {
        auto end = std::min(number.find('.', start), number.size());
        auto part = number.substr(start, end - start);
        EXPECT_TRUE(!part.empty() && part.find_first_not_of("0123456789") == std::string::npos) << line;
        start = end + 1;
    }
    EXPECT_EQ(parts, 3) << line;
}

TEST(options, quotesValuesWithEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"yes", R"("yes")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"caf\xc3\xa9 \xe2\x80\x99", "\"caf\xc3\xa9 \xe2\x80\x99\""},  // printable stays as is
        {"\xc2\xa0\xc2\x85\xe2\x80\x8b\xef\xbb\xbf", R"("\u00a0\u0085\u200b\ufeff")"},
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 are shown one by one.
        {"\xff\xc3(\xed\xa0\x80\xc0\xaf", R"("\xff\xc3(\xed\xa0\x80\xc0\xaf")"},
        {"\xe2\x82", R"("\xe2\x82")"},
    };
    // The qualified name keeps argument-dependent lookup from bringing in std::quoted for a
    // std::string. Failures print the wanted text, since the input may hold control bytes.
    for (const auto& [in, want] : cases) EXPECT_EQ(lf::quoted(in), want) << want;
}

// The scan takes the adapter from -interface and the finder's own figures for the rest.
TEST(options, scanSettingsNameTheAdapter) {
    const scanSettings defaults;
    for (const std::string& name : {std::string(), std::string("Wi-Fi 2")}) {
        const scanSettings got = scanSettingsOf(listing(true, false, name));
        EXPECT_EQ(got.adapterName, name);
        EXPECT_EQ(got.pool.workers, defaults.pool.workers);
        EXPECT_EQ(got.probe.requestTimeout, defaults.probe.requestTimeout);
    }
}

}  // namespace
}  // namespace lf

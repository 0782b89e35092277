// The list mode's output through a fake terminal: device lines on standard
// output, the progress line on standard error only where it can be kept in
// step with them, cleared before each device line and drawn again after it.

#include "app/list_printer.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/device_line.hpp"
#include "app/json_lines.hpp"
#include "app/terminal_text.hpp"

namespace lf {
namespace {

using namespace std::chrono_literals;

// Records every write, in order, as 'o' (standard output) or 'e' (error).
struct fakeTerminal final : terminal {
    // Both streams the one terminal that erases lines, unless a test says otherwise.
    streamSetup setup{{streamKind::terminal, charset::utf8}, {streamKind::terminal, charset::utf8}, true};
    std::size_t columns = 80;
    bool outFails = false;
    std::vector<std::pair<char, std::string>> writes;

    writeOutcome writeOut(std::string_view bytes) override {
        if (outFails) return writeOutcome::failed;
        writes.emplace_back('o', bytes);
        return writeOutcome::written;
    }
    writeOutcome writeErr(std::string_view bytes) override {
        writes.emplace_back('e', bytes);
        return writeOutcome::written;
    }
    streamSetup streams() const override { return setup; }
    std::size_t errColumns() const override { return columns; }

    std::string out() const { return joined('o'); }
    std::string err() const { return joined('e'); }
    std::string joined(char which) const {
        std::string all;
        for (const auto& [w, bytes] : writes)
            if (w == which) all += bytes;
        return all;
    }
};

// A console that takes no escape sequences: lines are drawn over with spaces.
fakeTerminal spacesTerminal() {
    fakeTerminal term;
    term.setup.err.drawing = lineDrawing::spaces;
    return term;
}

scanEvent progress(std::int64_t checked, std::int64_t total) {
    return {eventType::progress, checked, total, nullptr, ""};
}
scanEvent done(std::int64_t total) { return {eventType::done, total, total, nullptr, ""}; }
scanEvent found(std::int64_t checked, std::int64_t total, std::string id, std::string address) {
    auto d =
        std::make_shared<pylo>(pylo{std::move(id), "Office Pylo", "", {std::move(address)}, 18080, 18443, "http", ""});
    return {eventType::device, checked, total, d, ""};
}

scannedNetwork net(std::string adapter, const char* range) { return {std::move(adapter), *ipv4Prefix::parse(range)}; }

// Appends, since g++ 12 at -O3 warns falsely (-Wrestrict) on operator+ chains with temporaries.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto p : pieces) out += p;
    return out;
}

const std::string erase = "\x1b[K";
std::string drawn(std::string_view text) { return cat({"\r", text, erase}); }
const std::string erased = "\r" + erase;
std::string blank(std::size_t n) { return cat({"\r", std::string(n, ' '), "\r"}); }

TEST(listPrinter, progressAroundDeviceLines) {
    fakeTerminal term;
    listPrinter printer(term, false);
    const auto device = found(128, 254, "0123456789abcdef0123456789abcdef", "192.168.1.20");
    const std::string first = progressText(0, 254, 0), before = progressText(127, 254, 0),
                      after = progressText(128, 254, 1);
    ASSERT_EQ(first, "0 of 254 addresses checked \xc2\xb7 0 Pylos found");
    ASSERT_EQ(after, "128 of 254 addresses checked \xc2\xb7 1 Pylo found");

    printer.scanning(net("eth0", "192.168.1.0/24"));
    EXPECT_EQ(printer.event(progress(0, 254)), std::nullopt);
    EXPECT_EQ(printer.event(progress(127, 254)), std::nullopt);
    EXPECT_EQ(printer.event(device), std::nullopt);
    EXPECT_EQ(printer.event(done(254)), std::nullopt);
    printer.completed(3649ms);

    const std::vector<std::pair<char, std::string>> want = {
        {'e', drawn(first)}, {'e', drawn(before)},
        {'e', erased},       {'o', deviceLine(*device.Device) + "\n"},
        {'e', drawn(after)}, {'e', drawn(progressText(254, 254, 1))},
        {'e', erased},       {'e', "1 Pylo found on 254 addresses of eth0 (192.168.1.0/24) in 3.6 s\n"},
    };
    EXPECT_EQ(term.writes, want);
}

// Each redraw fits the width the terminal has then, short of the last three
// columns: the last would wrap, and the two before it take the "^C" echoed at
// Ctrl+C. The escape at the end erases whatever a wider line left.
TEST(listPrinter, eachRedrawFitsTheWidthOfNow) {
    fakeTerminal term;
    listPrinter printer(term, false);
    const std::string line = progressText(67, 4094, 1);  // 43 columns
    ASSERT_EQ(displayWidth(line), 43u);
    struct row {
        std::size_t columns;
        std::string shown;
    };
    const std::vector<row> rows = {
        {80, line},
        {46, line},
        {45, "67 of 4094 addresses checked \xc2\xb7 1 Pylo foun"},
        {40, "67 of 4094 addresses checked \xc2\xb7 1 Pylo"},
        {30, "67 of 4094 addresses checke"},
        {3, ""},
        {0, line},  // a width that can't be read cuts nothing
        {80, line},
    };
    for (const auto& r : rows) {
        term.columns = r.columns;
        (void)printer.event(found(67, 4094, "0123456789abcdef0123456789abcdef", "192.168.1.20"));
        EXPECT_EQ(term.writes.back(), (std::pair<char, std::string>{'e', drawn(r.shown)})) << r.columns;
    }
}

TEST(listPrinter, spacesCoverTheLineBeforeAsFarAsItFits) {
    fakeTerminal term = spacesTerminal();
    listPrinter printer(term, false);
    const std::string longer = progressText(1000, 65534, 0), shorter = progressText(2, 254, 0);
    (void)printer.event(progress(1000, 65534));
    (void)printer.event(progress(2, 254));  // not a real sequence; only the widths matter
    ASSERT_EQ(term.writes.size(), 2u);
    EXPECT_EQ(term.writes[0].second, "\r" + longer);
    EXPECT_EQ(term.writes[1].second, cat({"\r", shorter, std::string(longer.size() - shorter.size(), ' ')}));
    // Narrowed to 30 columns: the text is cut to 27, and spaces go no further than column 29.
    term.columns = 30;
    (void)printer.event(progress(3, 254));
    EXPECT_EQ(term.writes.back().second, "\r3 of 254 addresses checked   ");
    // The clear before the totals stays within the row too.
    printer.completed(1000ms);
    EXPECT_EQ(term.writes[term.writes.size() - 2].second, blank(29));
}

TEST(listPrinter, progressOnlyWhereItStaysInStepWithTheLines) {
    using k = streamKind;
    struct row {
        k out, err;
        bool same;
        lineDrawing drawing;
        bool drawn;
    };
    const auto e = lineDrawing::erase;
    const std::vector<row> rows = {
        {k::terminal, k::terminal, true, e, true},
        {k::terminal, k::terminal, true, lineDrawing::spaces, true},
        {k::file, k::terminal, false, e, true},
        {k::nullDevice, k::terminal, false, e, true},
        // TERM=dumb: no cursor motion at all.
        {k::terminal, k::terminal, true, lineDrawing::none, false},
        {k::file, k::terminal, false, lineDrawing::none, false},
        // A pipe or socket (tee, less): the lines reach the terminal through another process.
        {k::other, k::terminal, false, e, false},
        // Another terminal than standard error's.
        {k::terminal, k::terminal, false, e, false},
        {k::terminal, k::file, false, e, false},
        {k::file, k::other, false, e, false},
        {k::terminal, k::nullDevice, false, e, false},
    };
    for (const auto& r : rows) {
        const streamSetup setup{{r.out, charset::utf8, r.drawing}, {r.err, charset::utf8, r.drawing}, r.same};
        EXPECT_EQ(drawsProgress(setup), r.drawn)
            << int(r.out) << " " << int(r.err) << " " << r.same << " " << int(r.drawing);
    }
}

TEST(listPrinter, nothingOfProgressWhenNotATerminal) {
    fakeTerminal term;
    term.setup.err.kind = streamKind::file;
    listPrinter printer(term, false);
    const auto device = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    printer.scanning(net("eth0", "192.168.1.0/24"));
    (void)printer.event(progress(0, 254));
    (void)printer.event(device);
    (void)printer.event(done(254));
    printer.completed(0ms);
    EXPECT_EQ(term.out(), deviceLine(*device.Device) + "\n");
    EXPECT_EQ(term.err(), "1 Pylo found on 254 addresses of eth0 (192.168.1.0/24) in 0.0 s\n");
}

TEST(listPrinter, aDeviceFoundTwiceIsListedOnce) {
    fakeTerminal term;
    term.setup.err.kind = streamKind::other;
    listPrinter printer(term, false);
    // The same device again in the second network's pass, as over a second adapter: known by its id, not its address.
    const auto first = found(3, 508, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    const auto other = found(258, 508, "fedcba9876543210fedcba9876543210", "10.0.0.4");
    printer.scanning(net("eth0", "192.168.1.0/24"));
    (void)printer.event(first);
    printer.scanning(net("wlan0", "10.0.0.0/24"));
    (void)printer.event(found(257, 508, "0123456789abcdef0123456789abcdef", "10.0.0.3"));
    (void)printer.event(other);
    (void)printer.event(done(508));
    printer.completed(7250ms);
    EXPECT_EQ(term.out(), cat({deviceLine(*first.Device), "\n", deviceLine(*other.Device), "\n"}));
    EXPECT_EQ(term.err(), "2 Pylos found on 508 addresses of eth0 (192.168.1.0/24) and wlan0 (10.0.0.0/24) in 7.3 s\n");
}

TEST(listPrinter, summaries) {
    const std::vector<scannedNetwork> one = {net("eth0", "192.168.1.0/24")};
    const std::vector<scannedNetwork> two = {net("eth0", "192.168.1.0/24"), net("eth0:1", "10.0.0.0/30")};
    const std::vector<scannedNetwork> three = {net("eth0", "192.168.1.0/24"), net("wlan0", "10.0.0.0/24"),
                                               net("usb\x1b[2J", "172.16.5.0/24")};
    EXPECT_EQ(summaryText(0, 254, one, 3600ms), "0 Pylos found on 254 addresses of eth0 (192.168.1.0/24) in 3.6 s");
    EXPECT_EQ(summaryText(3, 254, one, 3649ms), "3 Pylos found on 254 addresses of eth0 (192.168.1.0/24) in 3.6 s");
    EXPECT_EQ(summaryText(1, 1, {}, 950ms), "1 Pylo found on 1 address in 1.0 s");
    EXPECT_EQ(summaryText(2, 65534, std::vector<scannedNetwork>{net("eth0", "10.1.0.0/16")}, 912'440ms),
              "2 Pylos found on 65534 addresses of eth0 (10.1.0.0/16) in 912.4 s");
    EXPECT_EQ(summaryText(1, 256, two, 4000ms),
              "1 Pylo found on 256 addresses of eth0 (192.168.1.0/24) and eth0:1 (10.0.0.0/30) in 4.0 s");
    // Adapter names are made safe like any other text.
    EXPECT_EQ(summaryText(2, 762, three, 9000ms),
              "2 Pylos found on 762 addresses of eth0 (192.168.1.0/24), wlan0 (10.0.0.0/24) and "
              "usb\xef\xbf\xbd[2J (172.16.5.0/24) in 9.0 s");
    EXPECT_EQ(stoppedText(120, 254, 1), "Stopped after 120 of 254 addresses: 1 Pylo found");
    EXPECT_EQ(stoppedText(0, 1, 0), "Stopped after 0 of 1 address: 0 Pylos found");
    EXPECT_EQ(stoppedText(4000, 4064, 2), "Stopped after 4000 of 4064 addresses: 2 Pylos found");
}

TEST(listPrinter, failureAndInterruptClearTheProgressLine) {
    for (bool interrupt : {false, true}) {
        fakeTerminal term;
        listPrinter printer(term, false);
        (void)printer.event(progress(0, 254));
        if (interrupt) printer.interrupted();
        else printer.failed(error{errorKind::noNetworksAvailable});
        const std::string line = progressText(0, 254, 0);
        // After a signal, a line says how far the scan got.
        EXPECT_EQ(term.err(),
                  cat({drawn(line), erased, interrupt ? "Stopped after 0 of 254 addresses: 0 Pylos found\n" : ""}))
            << interrupt;
        EXPECT_EQ(term.out(), "");
    }
}

TEST(listPrinter, anInterruptLeavesTheCursorOnAnEmptyLine) {
    const std::string stopped = "Stopped after 5 of 254 addresses: 0 Pylos found\n";
    // Spaces over the progress line and the two columns of the "^C" the terminal echoed after it.
    fakeTerminal term = spacesTerminal();
    listPrinter printer(term, false);
    (void)printer.event(progress(5, 254));
    printer.interrupted();
    EXPECT_EQ(term.writes[1].second, blank(progressText(5, 254, 0).size() - 1 + 2));
    // Nothing drawn yet: the echo stands at the start of the line.
    fakeTerminal early = spacesTerminal();
    listPrinter none(early, false);
    none.interrupted();
    EXPECT_EQ(early.err(), blank(2) + "Stopped after 0 of 0 addresses: 0 Pylos found\n");
    // A progress line cut for a narrow terminal still leaves the echo room.
    fakeTerminal narrow = spacesTerminal();
    narrow.columns = 20;
    listPrinter cut(narrow, false);
    (void)cut.event(progress(5, 254));
    cut.interrupted();
    EXPECT_EQ(narrow.err(), cat({"\r5 of 254 addresse", blank(19), stopped}));
    // Standard output into a pipe: no progress line, but standard error's terminal echoed "^C" all the same.
    fakeTerminal piped;
    piped.setup.out.kind = streamKind::other;
    listPrinter quiet(piped, false);
    (void)quiet.event(progress(5, 254));
    quiet.interrupted();
    EXPECT_EQ(piped.err(), erased + stopped);
    // Standard error a file: only the line.
    fakeTerminal logged;
    logged.setup.err.kind = streamKind::file;
    listPrinter plain(logged, false);
    (void)plain.event(progress(5, 254));
    plain.interrupted();
    EXPECT_EQ(logged.err(), stopped);
}

TEST(listPrinter, asciiReadersGetASCIIText) {
    fakeTerminal term;
    term.setup.out.text = term.setup.err.text = charset::ascii;
    listPrinter printer(term, false);
    auto named = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    auto d = std::make_shared<pylo>(*named.Device);
    d->Name = "B\xc3\xbcro \x1b[2J";
    named.Device = d;
    printer.scanning(net("Ethernet \xe2\x80\x93 2", "192.168.1.0/24"));
    (void)printer.event(progress(2, 254));
    (void)printer.event(named);
    printer.completed(1000ms);
    EXPECT_EQ(term.writes[0].second, drawn("2 of 254 addresses checked - 0 Pylos found"));
    EXPECT_EQ(term.out(), deviceLine(*d, charset::ascii) + "\n");
    EXPECT_TRUE(term.out().starts_with("B?ro ?[2J  ")) << term.out();
    EXPECT_TRUE(term.err().ends_with("1 Pylo found on 254 addresses of Ethernet ? 2 (192.168.1.0/24) in 1.0 s\n"));
}

TEST(listPrinter, jsonIsTheStreamsLinesAndNothingElse) {
    fakeTerminal term;
    listPrinter printer(term, true);
    const auto device = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    std::string want;
    printer.scanning(net("eth0", "192.168.1.0/24"));
    // Each event is its own write, so each line is flushed by itself; repeats stay, as in the stream.
    for (const auto& e : {progress(0, 254), device, device, done(254)}) {
        EXPECT_EQ(printer.event(e), std::nullopt);
        want += eventLine(e, jsonEscaping::terminal);
    }
    printer.completed(3600ms);
    EXPECT_EQ(term.out(), want);
    EXPECT_EQ(term.err(), "");
    EXPECT_EQ(term.writes.size(), 4u);
    // Nor after a signal: standard error holds only an error line.
    printer.interrupted();
    EXPECT_EQ(term.writes.size(), 4u);
}

TEST(listPrinter, jsonFailureEndsWithTheStreamsErrorLine) {
    fakeTerminal term;
    listPrinter printer(term, true);
    printer.failed(error{errorKind::noNetworksAvailable});
    EXPECT_EQ(term.out(),
              "{\"type\":\"error\",\"checked\":0,\"total\":0,\"message\":\"No local networks available.\"}\n");
    EXPECT_EQ(term.err(), "");
}

TEST(listPrinter, outputThatCannotBeWrittenStopsTheScan) {
    for (bool json : {false, true}) {
        fakeTerminal term;
        term.outFails = true;
        listPrinter printer(term, json);
        EXPECT_EQ(printer.event(progress(0, 254)).has_value(), json);
        EXPECT_TRUE(printer.event(found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3")).has_value());
    }
}

}  // namespace
}  // namespace lf

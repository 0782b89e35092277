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

namespace lf {
namespace {

using namespace std::chrono_literals;

// Records every write, in order, as 'o' (standard output) or 'e' (error).
struct fakeTerminal final : terminal {
    // Both streams the one terminal unless a test says otherwise.
    streamSetup setup{{streamKind::terminal, charset::utf8}, {streamKind::terminal, charset::utf8}, true};
    std::size_t columns = 80;
    bool outFails = false;
    std::vector<std::pair<char, std::string>> writes;

    writeOutcome writeOut(std::string_view bytes) override {
        if (outFails) return writeOutcome::failed;
        writes.emplace_back('o', bytes);
        return writeOutcome::written;
    }
    void writeErr(std::string_view bytes) override { writes.emplace_back('e', bytes); }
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

scanEvent progress(std::int64_t checked, std::int64_t total) {
    return {eventType::progress, checked, total, nullptr, ""};
}
scanEvent done(std::int64_t total) { return {eventType::done, total, total, nullptr, ""}; }
scanEvent found(std::int64_t checked, std::int64_t total, std::string id, std::string address) {
    auto d =
        std::make_shared<pylo>(pylo{std::move(id), "Office Pylo", "", {std::move(address)}, 18080, 18443, "http", ""});
    return {eventType::device, checked, total, d, ""};
}

// Appends, since g++ 12 at -O3 warns falsely (-Wrestrict) on operator+ chains with temporaries.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto p : pieces) out += p;
    return out;
}

std::string blank(std::size_t n) { return cat({"\r", std::string(n, ' '), "\r"}); }

TEST(listPrinter, progressAroundDeviceLines) {
    fakeTerminal term;
    listPrinter printer(term, false);
    const auto device = found(128, 254, "0123456789abcdef0123456789abcdef", "192.168.1.20");
    const std::string first = progressText(0, 254, 0), before = progressText(127, 254, 0),
                      after = progressText(128, 254, 1);
    ASSERT_EQ(first, "0 of 254 addresses checked \xc2\xb7 0 Pylos found");
    ASSERT_EQ(after, "128 of 254 addresses checked \xc2\xb7 1 Pylo found");

    EXPECT_EQ(printer.event(progress(0, 254)), std::nullopt);
    EXPECT_EQ(printer.event(progress(127, 254)), std::nullopt);
    EXPECT_EQ(printer.event(device), std::nullopt);
    EXPECT_EQ(printer.event(done(254)), std::nullopt);
    printer.completed(3649ms);

    const std::size_t wide = before.size() - 1;  // "·" is two bytes and one column
    const std::vector<std::pair<char, std::string>> want = {
        {'e', "\r" + first},
        {'e', "\r" + before},
        {'e', blank(wide)},
        {'o', deviceLine(*device.Device) + "\n"},
        {'e', "\r" + after},
        {'e', cat({"\r", progressText(254, 254, 1)})},
        {'e', blank(after.size() - 1)},
        {'e', "1 Pylo found on 254 addresses in 3.6 s\n"},
    };
    EXPECT_EQ(term.writes, want);
}

TEST(listPrinter, shorterProgressCoversTheLonger) {
    fakeTerminal term;
    listPrinter printer(term, false);
    (void)printer.event(progress(1000, 65534));
    (void)printer.event(progress(2, 254));  // not a real sequence; only the widths matter
    const std::string longer = progressText(1000, 65534, 0), shorter = progressText(2, 254, 0);
    ASSERT_EQ(term.writes.size(), 2u);
    EXPECT_EQ(term.writes[1].second, cat({"\r", shorter, std::string(longer.size() - shorter.size(), ' ')}));
}

TEST(listPrinter, progressFitsANarrowTerminal) {
    fakeTerminal term;
    term.columns = 20;
    listPrinter printer(term, false);
    (void)printer.event(progress(5, 254));
    ASSERT_EQ(term.writes.size(), 1u);
    EXPECT_EQ(term.writes[0].second, "\r5 of 254 addresses ");  // 19 columns
}

TEST(listPrinter, progressOnlyWhereItStaysInStepWithTheLines) {
    using k = streamKind;
    struct row {
        k out, err;
        bool same, drawn;
    };
    const std::vector<row> rows = {
        {k::terminal, k::terminal, true, true},
        {k::file, k::terminal, false, true},
        {k::nullDevice, k::terminal, false, true},
        // A pipe or socket (tee, less): the lines reach the terminal through another process.
        {k::other, k::terminal, false, false},
        // Another terminal than standard error's.
        {k::terminal, k::terminal, false, false},
        {k::terminal, k::file, false, false},
        {k::file, k::other, false, false},
        {k::terminal, k::nullDevice, false, false},
    };
    for (const auto& r : rows) {
        const streamSetup setup{{r.out, charset::utf8}, {r.err, charset::utf8}, r.same};
        EXPECT_EQ(drawsProgress(setup), r.drawn) << int(r.out) << " " << int(r.err) << " " << r.same;
    }
}

TEST(listPrinter, nothingOfProgressWhenNotATerminal) {
    fakeTerminal term;
    term.setup.err.kind = streamKind::file;
    listPrinter printer(term, false);
    const auto device = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    (void)printer.event(progress(0, 254));
    (void)printer.event(device);
    (void)printer.event(done(254));
    printer.completed(0ms);
    EXPECT_EQ(term.out(), deviceLine(*device.Device) + "\n");
    EXPECT_EQ(term.err(), "1 Pylo found on 254 addresses in 0.0 s\n");
}

TEST(listPrinter, aDeviceFoundTwiceIsListedOnce) {
    fakeTerminal term;
    term.setup.err.kind = streamKind::other;
    listPrinter printer(term, false);
    // The same device again in the second network's pass, as over a second adapter: known by its id, not its address.
    const auto first = found(3, 508, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    const auto other = found(258, 508, "fedcba9876543210fedcba9876543210", "10.0.0.4");
    (void)printer.event(first);
    (void)printer.event(found(257, 508, "0123456789abcdef0123456789abcdef", "10.0.0.3"));
    (void)printer.event(other);
    (void)printer.event(done(508));
    printer.completed(7250ms);
    EXPECT_EQ(term.out(), cat({deviceLine(*first.Device), "\n", deviceLine(*other.Device), "\n"}));
    EXPECT_EQ(term.err(), "2 Pylos found on 508 addresses in 7.3 s\n");
}

TEST(listPrinter, summaries) {
    EXPECT_EQ(summaryText(0, 254, 3600ms), "No Pylos found on 254 addresses in 3.6 s");
    EXPECT_EQ(summaryText(3, 254, 3649ms), "3 Pylos found on 254 addresses in 3.6 s");
    EXPECT_EQ(summaryText(1, 1, 950ms), "1 Pylo found on 1 address in 1.0 s");
    EXPECT_EQ(summaryText(2, 65534, 912'440ms), "2 Pylos found on 65534 addresses in 912.4 s");
}

TEST(listPrinter, failureAndInterruptClearTheProgressLine) {
    for (bool interrupt : {false, true}) {
        fakeTerminal term;
        listPrinter printer(term, false);
        (void)printer.event(progress(0, 254));
        if (interrupt) printer.interrupted();
        else printer.failed(error{errorKind::noNetworksAvailable});
        const std::string line = progressText(0, 254, 0);
        // After a signal, the two columns of the "^C" the terminal echoed go too.
        EXPECT_EQ(term.err(), cat({"\r", line, blank(line.size() - 1 + (interrupt ? 2 : 0))})) << interrupt;
        EXPECT_EQ(term.out(), "");
    }
}

TEST(listPrinter, anInterruptLeavesTheCursorOnAnEmptyLine) {
    // Nothing drawn yet: the echo stands at the start of the line.
    fakeTerminal term;
    listPrinter printer(term, false);
    printer.interrupted();
    EXPECT_EQ(term.err(), blank(2));
    // A progress line one column short of the edge: spaces into the last column would wrap.
    fakeTerminal narrow;
    narrow.columns = 20;
    listPrinter cut(narrow, false);
    (void)cut.event(progress(5, 254));
    cut.interrupted();
    EXPECT_EQ(narrow.writes.back().second, blank(19));
    // No progress line, no cursor of ours to tidy.
    fakeTerminal piped;
    piped.setup.out.kind = streamKind::other;
    listPrinter quiet(piped, false);
    quiet.interrupted();
    EXPECT_EQ(piped.err(), "");
}

TEST(listPrinter, asciiReadersGetASCIIText) {
    fakeTerminal term;
    term.setup.out.text = term.setup.err.text = charset::ascii;
    listPrinter printer(term, false);
    auto named = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    auto d = std::make_shared<pylo>(*named.Device);
    d->Name = "B\xc3\xbcro \x1b[2J";
    named.Device = d;
    (void)printer.event(progress(2, 254));
    (void)printer.event(named);
    printer.completed(1000ms);
    EXPECT_EQ(term.writes[0].second, "\r2 of 254 addresses checked - 0 Pylos found");
    EXPECT_EQ(term.out(), deviceLine(*d, charset::ascii) + "\n");
    EXPECT_TRUE(term.out().starts_with("B?ro ?[2J  ")) << term.out();
    EXPECT_TRUE(term.err().ends_with("1 Pylo found on 254 addresses in 1.0 s\n"));
}

TEST(listPrinter, jsonIsTheStreamsLinesAndNothingElse) {
    fakeTerminal term;
    listPrinter printer(term, true);
    const auto device = found(3, 254, "0123456789abcdef0123456789abcdef", "192.168.1.3");
    std::string want;
    // Each event is its own write, so each line is flushed by itself; repeats stay, as in the stream.
    for (const auto& e : {progress(0, 254), device, device, done(254)}) {
        EXPECT_EQ(printer.event(e), std::nullopt);
        want += eventLine(e, jsonEscaping::terminal);
    }
    printer.completed(3600ms);
    EXPECT_EQ(term.out(), want);
    EXPECT_EQ(term.err(), "");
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

#pragma once
// What the list mode shows while a scan runs: each device on standard
// output as it is found, and, where it can be kept apart from them, one
// progress line on standard error, rewritten in place. With JSON, standard
// output carries the scan stream's lines instead and standard error stays quiet.

#include <chrono>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/terminal.hpp"
#include "scan/lan.hpp"
#include "scan/scan_event.hpp"

namespace lf {

// Whether a progress line can be drawn: standard error must be a terminal
// that can have a line drawn again, and standard output that same terminal
// (each line printed clears the progress first), a file or the null device.
// Into a pipe or socket, device lines reach the terminal through another
// process, out of step with ours.
bool drawsProgress(const streamSetup& streams);

class listPrinter {
public:
    listPrinter(terminal& term, bool json);
    listPrinter(const listPrinter&) = delete;
    listPrinter& operator=(const listPrinter&) = delete;

    // One scan event; an error when standard output could not take it.
    maybeError event(const scanEvent& event);
    // A network's pass begins; the totals name each one.
    void scanning(const scannedNetwork& network);

    // The scan completed: the progress line goes, the totals come.
    void completed(std::chrono::nanoseconds elapsed);
    // The scan could not run or stopped with `err`: the progress line goes,
    // and with JSON the stream's error line follows, as the page would get it.
    // The sentence itself is the caller's to show.
    void failed(const error& err);
    // Ctrl+C or another signal: the progress line goes, with the "^C" a
    // terminal echoes after it, and a line says how far the scan got (not
    // with JSON); what was printed stays.
    void interrupted();
    // Whether writing standard output failed because a signal cut it short.
    bool writeInterrupted() const { return writeInterrupted_; }

private:
    void drawProgress();
    void clearProgress();
    // "\r", then the line blanked from the start over `columns`, then "\r".
    void blankLine(std::size_t columns);
    bool written(writeOutcome outcome);

    terminal& term_;
    const bool json_;
    const streamSetup streams_;
    const bool progress_;
    bool writeInterrupted_ = false;
    // The progress line on screen: the columns of its text, and the column
    // the cursor stands in after it (beyond the text where spaces covered a
    // longer line); both 0 when none is shown.
    std::size_t inked_ = 0, cursor_ = 0;
    std::int64_t checked_ = 0, total_ = 0;
    std::set<std::string> shown_;  // device identities already listed
    std::vector<scannedNetwork> networks_;
};

// "127 of 254 addresses checked · 2 Pylos found"
std::string progressText(std::int64_t checked, std::int64_t total, std::size_t found);
// "3 Pylos found on 254 addresses of eth0 (192.168.1.0/24) in 3.6 s"; with
// more networks "... of eth0 (192.168.1.0/24) and wlan0 (10.0.0.0/24) in ...",
// three or more as "a (x), b (y) and c (z)". Adapter names terminal-safe.
std::string summaryText(std::size_t found, std::int64_t addresses, std::span<const scannedNetwork> networks,
                        std::chrono::nanoseconds elapsed);
// "Stopped after 120 of 254 addresses: 1 Pylo found"
std::string stoppedText(std::int64_t checked, std::int64_t total, std::size_t found);

}  // namespace lf

#pragma once
// What the list mode shows while a scan runs: each device on standard
// output as it is found, and, where it can be kept apart from them, one
// progress line on standard error, rewritten in place. With JSON, standard
// output carries the scan stream's lines instead and standard error stays quiet.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "core/error.hpp"
#include "platform/terminal.hpp"
#include "scan/scan_event.hpp"

namespace lf {

// Whether a progress line can be drawn: standard error must be a terminal,
// and standard output that same terminal (each line printed clears the
// progress first), a file or the null device. Into a pipe or socket, device
// lines reach the terminal through another process, out of step with ours.
bool drawsProgress(const streamSetup& streams);

class listPrinter {
public:
    listPrinter(terminal& term, bool json);
    listPrinter(const listPrinter&) = delete;
    listPrinter& operator=(const listPrinter&) = delete;

    // One scan event; an error when standard output could not take it.
    maybeError event(const scanEvent& event);

    // The scan completed: the progress line goes, the totals come.
    void completed(std::chrono::nanoseconds elapsed);
    // The scan could not run or stopped with `err`: the progress line goes,
    // and with JSON the stream's error line follows, as the page would get it.
    // The sentence itself is the caller's to show.
    void failed(const error& err);
    // Ctrl+C or another signal: the progress line goes, with the "^C" a
    // terminal echoes after it, so the shell's prompt starts on a clean line;
    // what was printed stays.
    void interrupted();
    // Whether writing standard output failed because a signal cut it short.
    bool writeInterrupted() const { return writeInterrupted_; }

private:
    void drawProgress();
    void clearProgress();
    bool written(writeOutcome outcome);

    terminal& term_;
    const bool json_;
    const streamSetup streams_;
    const bool progress_;
    bool writeInterrupted_ = false;
    std::size_t drawn_ = 0;  // columns of the progress line on screen, 0 when none
    std::int64_t checked_ = 0, total_ = 0;
    std::set<std::string> shown_;  // device identities already listed
};

// "127 of 254 addresses checked · 2 Pylos found"
std::string progressText(std::int64_t checked, std::int64_t total, std::size_t found);
// "3 Pylos found on 254 addresses in 3.6 s", or "No Pylos found on ..."
std::string summaryText(std::size_t found, std::int64_t addresses, std::chrono::nanoseconds elapsed);

}  // namespace lf

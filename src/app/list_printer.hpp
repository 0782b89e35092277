#pragma once
// What the list mode shows while a scan runs: each device on standard
// output as it is found, and, when standard error is a terminal, one
// progress line there, rewritten in place. With JSON, standard output
// carries the scan stream's lines instead and standard error stays quiet.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "core/error.hpp"
#include "platform/terminal.hpp"
#include "scan/scan_event.hpp"

namespace lf {

class listPrinter {
public:
    listPrinter(terminal& term, bool json) : term_(term), json_(json), progress_(!json && term.errIsTerminal()) {}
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
    // Ctrl+C: the progress line goes; what was printed stays.
    void interrupted();

private:
    void drawProgress();
    void clearProgress();

    terminal& term_;
    const bool json_;
    const bool progress_;
    std::size_t drawn_ = 0;  // columns of the progress line on screen, 0 when none
    std::int64_t checked_ = 0, total_ = 0;
    std::set<std::string> shown_;  // device identities already listed
};

// "127 of 254 addresses checked · 2 Pylos found"
std::string progressText(std::int64_t checked, std::int64_t total, std::size_t found);
// "3 Pylos found on 254 addresses in 3.6 s", or "No Pylos found on ..."
std::string summaryText(std::size_t found, std::int64_t addresses, std::chrono::nanoseconds elapsed);

}  // namespace lf

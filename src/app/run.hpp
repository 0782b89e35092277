#pragma once
// The program's whole life: options, then either the page mode (site check,
// private address, service, browser, and serving until the watchdog closes
// the service) or the list mode (one scan shown in the terminal).

#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lf {

// How a run ended, for main to turn into the exit status.
struct runEnd {
    maybeError err{};          // status 1, its sentence on standard error
    bool interrupted = false;  // a list-mode scan stopped by a signal: status 128 + `signal`
    int signal = 0;            // the signal; Ctrl+C (SIGINT, 130) when not known
    // Standard output's reader went away: the process ends as a write to it
    // would end it, else as `err`.
    bool readerGone = false;
    std::string note{};  // a further line for standard error after the sentence, or empty
    // The terminal mode, or a command-line request such as -version: the
    // lines on standard error begin "lan-finder: ", as terminal tools' do.
    // The page mode's console lines are its own.
    bool namesItself = false;
};

// What begins each line on standard error when the run names itself.
inline constexpr std::string_view selfName = "lan-finder: ";

// 0, 1, or 128 plus the signal.
int exitStatus(const runEnd& ended);

// `args` holds the program's path as started, then its arguments. A bad
// option, a request for help or for the version ends the process here
// (status 2 or 0) once its text is written; a text that can't be written is
// a failure, as the scan's output is.
runEnd run(std::span<const std::string> args);

}  // namespace lf

#pragma once
// The program's whole life: options, then either the page mode (site check,
// private address, service, browser, and serving until the watchdog closes
// the service) or the list mode (one scan shown in the terminal).

#include <span>
#include <string>

#include "core/error.hpp"

namespace lf {

// How a run ended, for main to turn into the exit status.
struct runEnd {
    maybeError err;            // status 1, its sentence on standard error
    bool interrupted = false;  // status 130: a list-mode scan stopped by Ctrl+C
};

// `args` holds the program's path as started, then its arguments. A bad
// option or a request for help ends the process here (status 2 or 0).
runEnd run(std::span<const std::string> args);

}  // namespace lf

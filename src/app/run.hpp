#pragma once
// The program's whole life: options, site check, private address, service,
// browser, and serving until the watchdog closes the service.

#include <span>
#include <string>

#include "core/error.hpp"

namespace lf {

// `args` holds the program's path as started, then its arguments. A bad
// option or a request for help ends the process here (status 2 or 0).
maybeError run(std::span<const std::string> args);

}  // namespace lf

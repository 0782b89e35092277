#pragma once
// The list mode: one scan from the terminal, without listener, browser or
// watchdog, its devices printed as they are found.

#include <boost/asio/awaitable.hpp>

#include "app/list_printer.hpp"
#include "app/options.hpp"
#include "app/run.hpp"
#include "platform/terminal.hpp"
#include "scan/scan_funcs.hpp"

namespace lf {

// Runs `entry` with `ctx` to its end and shows it through `printer`. A scan
// that fails once `ctx` is cancelled counts as interrupted.
asio::awaitable<runEnd> listScan(contextPtr ctx, scanFunc entry, listPrinter& printer);

// The scan the options choose (normal or wide, on the -interface adapter),
// stopped by Ctrl+C.
runEnd runList(const options& opts, terminal& term);

}  // namespace lf

#pragma once
// The list mode: one scan from the terminal, without listener, browser or
// watchdog, its devices printed as they are found.

#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "app/hinted_entry.hpp"
#include "app/list_printer.hpp"
#include "app/options.hpp"
#include "app/run.hpp"
#include "platform/terminal.hpp"
#include "scan/scan_funcs.hpp"
#include "scan/scan_modes.hpp"

namespace lf {

// Runs `entry` with `ctx` to its end and shows it through `printer`. A scan
// that fails once `ctx` is cancelled counts as interrupted.
asio::awaitable<runEnd> listScan(contextPtr ctx, scanFunc entry, std::shared_ptr<listPrinter> printer);

// Makes the entry a list run scans with: `starting` hears of each network's
// pass, `hinted` gets the line naming the adapters when one would help.
using listEntryFunc = std::function<scanFunc(networkNote starting, noteFunc hinted)>;

// The scan the options choose (normal or wide, on the -interface adapter),
// stopped by Ctrl+C, SIGTERM or SIGHUP; its end names the signal that came.
runEnd runList(const options& opts, terminal& term);
// The same on the entry that `make` builds; tests give it a scripted one.
runEnd runList(const options& opts, terminal& term, const listEntryFunc& make);

}  // namespace lf

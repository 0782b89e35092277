#pragma once
// The scan entries as both modes run them: a failure that naming an adapter
// would settle also gives the console a line naming the adapters there are.

#include <functional>
#include <string>

#include "scan/scan_funcs.hpp"

namespace lf {

// Hands one finished line of text on; called on the scan's own task.
using noteFunc = std::function<void(std::string)>;

// Runs `entry`; when it fails and adapterHint has a line for the failure
// (`wanted` is the -interface option, the adapters are read as they are
// then), hands `note` that line before passing the error up unchanged.
scanFunc withAdapterHint(scanFunc entry, std::string wanted, noteFunc note);

}  // namespace lf

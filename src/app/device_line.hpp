#pragma once
// One found device as one line of the terminal's list: name, first address,
// its status in words when not ready, and the address its Open link uses.

#include <string>
#include <string_view>

#include "platform/terminal.hpp"
#include "scan/pylo.hpp"

namespace lf {

// Column widths: ordinary names fit the first; a longer one pushes the rest
// of its line along. Addresses never need more. The status comes before the
// URL, the widest and most varied column, which ends the line unpadded after
// a single space (the status column is as wide as its longest usual word): a
// name of up to 24 columns keeps a line within 80 whatever the state, for
// every URL of up to 24 columns, which is each one on the scheme's usual
// port. "needs console repair" has no URL after it.
inline constexpr std::size_t nameColumn = 24;
inline constexpr std::size_t addressColumn = 15;  // "255.255.255.255"
inline constexpr std::size_t statusColumn = 12;   // "needs set-up"

// The name shown: the device's name, else its host name, else "Tarvik Pylo",
// each made terminal-safe and trimmed.
std::string shownName(const pylo& device);

// "" for a ready device, "needs set-up", "needs console repair", or the
// device's own status word, terminal-safe.
std::string statusWords(std::string_view status);

// The line without its line feed and without trailing spaces, in the
// reader's character set. A device that needs console repair gets no URL, as
// its card gets no link.
std::string deviceLine(const pylo& device, charset text = charset::utf8);

}  // namespace lf

#pragma once
// One found device as one line of the terminal's list: name, where it is
// (the address its Open link uses, else its first address), and its status
// in words when not ready.

#include <string>
#include <string_view>

#include "platform/terminal.hpp"
#include "scan/pylo.hpp"

namespace lf {

// Column widths: ordinary names fit the first; a longer one pushes the rest
// of its line along. The second holds where the device is: the address its
// Open link uses, as that link (which holds the address), else the bare
// address; its width is the longest real link, a Pylo's own HTTPS port on
// the longest private address ("https://192.168.100.200:18443/"). The
// status, when the device is not ready, ends the line. So a name of up to
// 24 columns keeps every line within 80: "needs set-up" at 70 columns,
// "needs console repair" (which has no link) at 78.
inline constexpr std::size_t nameColumn = 24;
inline constexpr std::size_t whereColumn = 30;
inline constexpr std::size_t columnGap = 2;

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

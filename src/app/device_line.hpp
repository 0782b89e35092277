#pragma once
// One found device as one line of the terminal's list: name, first address,
// the address its Open link uses, and its status in words when not ready.

#include <string>
#include <string_view>

#include "scan/pylo.hpp"

namespace lf {

// Column widths: ordinary names fit the first; a longer one pushes the rest
// of its line along. Addresses and URLs never need more.
inline constexpr std::size_t nameColumn = 24;
inline constexpr std::size_t addressColumn = 15;  // "255.255.255.255"
inline constexpr std::size_t urlColumn = 30;      // "https://255.255.255.255:65535/"

// The name shown: the device's name, else its host name, else "Tarvik Pylo",
// each made terminal-safe and trimmed.
std::string shownName(const pylo& device);

// "" for a ready device, "needs set-up", "needs console repair", or the
// device's own status word, terminal-safe.
std::string statusWords(std::string_view status);

// The line without its line feed and without trailing spaces. A device that
// needs console repair gets no URL, as its card gets no link.
std::string deviceLine(const pylo& device);

}  // namespace lf

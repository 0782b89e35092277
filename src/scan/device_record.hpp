#pragma once
// Judges a device's find response and reduces it to the one record that
// describes the probed address.

#include <optional>
#include <string_view>

#include "core/ipv4.hpp"
#include "scan/pylo.hpp"

namespace lf {

// "^[0-9a-f]{32}$"
bool matchesIdPattern(std::string_view id);

// None for every failure; no side effects.
std::optional<pylo> extractPylo(std::string_view body, ipv4 probed);

}  // namespace lf

// Placeholder until find-response validation lands.
#include "scan/device_record.hpp"

namespace lf {

bool matchesIdPattern(std::string_view) { return false; }
std::optional<pylo> extractPylo(std::string_view, ipv4) { return std::nullopt; }

}  // namespace lf

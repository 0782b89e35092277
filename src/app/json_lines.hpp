#pragma once
// The scan stream's wire format: one compact JSON object per event and line.
// Hand-written because the escaping is fixed: "<", ">", "&", U+2028 and
// U+2029 escaped, and every byte outside valid UTF-8 written as \ufffd.

#include <string>
#include <string_view>

#include "scan/pylo.hpp"
#include "scan/scan_event.hpp"

namespace lf {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// Appends the device record as a JSON object, keys in field order, "status" only when set.
void appendPylo(std::string& out, const pylo& device);

// Appends the event as one JSON object followed by a line feed.
void appendEventLine(std::string& out, const scanEvent& event);

inline std::string eventLine(const scanEvent& event) {
    std::string out;
    appendEventLine(out, event);
    return out;
}

}  // namespace lf

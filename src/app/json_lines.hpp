#pragma once
// The scan stream's wire format: one compact JSON object per event and line.
// Hand-written because the escaping is fixed: "<", ">", "&", U+2028 and
// U+2029 escaped, and every byte outside valid UTF-8 written as \ufffd.

#include <string>
#include <string_view>

#include "scan/pylo.hpp"
#include "scan/scan_event.hpp"

namespace lf {

enum class jsonEscaping {
    stream,
    // For a terminal as well: every character of unsafeRanges() (DEL, the C1
    // controls, the bidirectional controls) written as \uXXXX too. The same
    // JSON values, none of them raw.
    terminal,
};

// Appends `text` as a quoted JSON string.
void appendJSONString(std::string& out, std::string_view text, jsonEscaping escaping = jsonEscaping::stream);

// Appends the device record as a JSON object, keys in field order, "status" only when set.
void appendPylo(std::string& out, const pylo& device, jsonEscaping escaping = jsonEscaping::stream);

// Appends the event as one JSON object followed by a line feed.
void appendEventLine(std::string& out, const scanEvent& event, jsonEscaping escaping = jsonEscaping::stream);

inline std::string eventLine(const scanEvent& event, jsonEscaping escaping = jsonEscaping::stream) {
    std::string out;
    appendEventLine(out, event, escaping);
    return out;
}

}  // namespace lf

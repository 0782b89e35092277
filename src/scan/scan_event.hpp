#pragma once
// One event of a scan, and one probe's whole answer: the plain values that
// the scan engine, the probes and the stream pass along. The function shapes
// that carry them are in scan_funcs.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipv4.hpp"
#include "scan/pylo.hpp"

namespace lf {

// The scan engine sends progress, device and done; error comes from the
// stream's endpoint alone.
enum class eventType { progress, device, done, error };

// The type's name on the wire and in -json output; written here alone.
constexpr std::string_view eventTypeName(eventType type) {
    switch (type) {
        case eventType::progress: return "progress";
        case eventType::device: return "device";
        case eventType::done: return "done";
        case eventType::error: return "error";
    }
    return "error";
}

struct scanEvent {
    eventType Type = eventType::progress;
    std::int64_t Checked = 0;
    std::int64_t Total = 0;
    std::shared_ptr<const pylo> Device;  // only on device events
    std::string Message;                 // only on error events
};

// A probe's whole answer: the device or none, and the addresses its answer
// named as neighbours, which the scan may probe sooner (never beyond its list).
struct probeOutcome {
    std::optional<pylo> device;
    std::vector<ipv4> hints;
};

}  // namespace lf

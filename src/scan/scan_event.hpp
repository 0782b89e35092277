#pragma once
// One event of a scan, and the function shapes that connect the scan engine,
// the probes and the stream. Everything runs on the one I/O thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/cancel_context.hpp"
#include "core/error.hpp"
#include "core/ipv4.hpp"
#include "scan/pylo.hpp"

namespace lf {

namespace asio = boost::asio;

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

// None once the event reached the page; an error means stop.
// Called only from the task that called the scan entry, one call at a time.
using eventSink = std::function<asio::awaitable<maybeError>(const scanEvent&)>;

// A scan entry: stops when the sink fails or the context is cancelled.
using scanFunc = std::function<asio::awaitable<maybeError>(contextPtr, eventSink)>;

// One probe: a device or none, never an error; ends promptly once cancelled.
using probeFunc = std::function<asio::awaitable<std::optional<pylo>>(contextPtr, ipv4)>;

// A probe's whole answer: the device or none, and the addresses its answer
// named as neighbours, which the scan may probe sooner (never beyond its list).
struct probeOutcome {
    std::optional<pylo> device;
    std::vector<ipv4> hints;
};
using hintedProbeFunc = std::function<asio::awaitable<probeOutcome>(contextPtr, ipv4)>;

}  // namespace lf

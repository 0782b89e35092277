#pragma once
// The function shapes that connect the scan engine, the probes and the
// stream: each returns an awaitable. Everything runs on the one I/O thread.

#include <functional>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/cancel_context.hpp"
#include "core/error.hpp"
#include "core/ipv4.hpp"
#include "scan/pylo.hpp"
#include "scan/scan_event.hpp"

namespace lf {

namespace asio = boost::asio;

// None once the event reached the page; an error means stop.
// Called only from the task that called the scan entry, one call at a time.
using eventSink = std::function<asio::awaitable<maybeError>(const scanEvent&)>;

// A scan entry: stops when the sink fails or the context is cancelled.
using scanFunc = std::function<asio::awaitable<maybeError>(contextPtr, eventSink)>;

// One probe: a device or none, never an error; ends promptly once cancelled.
using probeFunc = std::function<asio::awaitable<std::optional<pylo>>(contextPtr, ipv4)>;

// One probe with the neighbours its answer named (probeOutcome).
using hintedProbeFunc = std::function<asio::awaitable<probeOutcome>(contextPtr, ipv4)>;

}  // namespace lf

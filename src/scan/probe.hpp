#pragma once
// The probe of one address over HTTP, and the client it uses.

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "scan/lan.hpp"
#include "scan/scan_funcs.hpp"
#include "scan/scan_settings.hpp"
#include "scan/targets.hpp"

namespace lf {

// One network's probe client: the HTTP client and the probe's limits.
struct deviceClient;
using clientPtr = std::shared_ptr<const deviceClient>;

// The client of one network's pass: connections leave from `local` (the
// system chooses when it is invalid) with the time-outs and limits of `settings`.
clientPtr probeClient(ipv4 local, probeSettings settings = {});

// The whole probe of one address: a device record or none, never an error.
asio::awaitable<std::optional<pylo>> probePylo(contextPtr ctx, clientPtr client, ipv4 address);
// The same, with the neighbours that the device's find answer names.
asio::awaitable<probeOutcome> probeAddress(contextPtr ctx, clientPtr client, ipv4 address);

}  // namespace lf

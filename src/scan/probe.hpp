#pragma once
// The probe of one address over HTTP, and the client it uses.

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "scan/lan.hpp"
#include "scan/scan_funcs.hpp"
#include "scan/targets.hpp"

namespace lf {

class httpClient;
using clientPtr = std::shared_ptr<const httpClient>;

// The client of one network's pass: connections leave from `local` (the
// system chooses when it is invalid) with the probe's time-outs and limits.
clientPtr probeClient(ipv4 local);

// The whole probe of one address: a device record or none, never an error.
asio::awaitable<std::optional<pylo>> probePylo(contextPtr ctx, clientPtr client, ipv4 address);
// The same, with the neighbours that the device's find answer names.
asio::awaitable<probeOutcome> probeAddress(contextPtr ctx, clientPtr client, ipv4 address);

}  // namespace lf

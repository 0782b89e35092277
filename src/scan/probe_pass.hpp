#pragma once
// One network's pass: the probe pool of scanTargets driven by real HTTP
// probes that leave from the network's own address.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "scan/lan.hpp"
#include "scan/scan_funcs.hpp"
#include "scan/scan_settings.hpp"
#include "scan/targets.hpp"

namespace lf {

// Addresses in the computer's neighbour table are probed first, and those
// that found devices name go before the rest of the list.
asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets, eventSink sink,
                                          lan network, scanSettings settings);

}  // namespace lf

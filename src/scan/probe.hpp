#pragma once
// One network's pass with real HTTP probes from the network's own address.

#include <boost/asio/awaitable.hpp>

#include "scan/lan.hpp"
#include "scan/scan_event.hpp"
#include "scan/targets.hpp"

namespace lf {

asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                          eventSink sink, lan network);

}  // namespace lf

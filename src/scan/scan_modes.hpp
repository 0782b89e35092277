#pragma once
// The two scan entries: every connected network with one grand total, and
// the wide scan of one network.

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "scan/lan.hpp"
#include "scan/scan_event.hpp"

namespace lf {

using lanScanFunc = std::function<asio::awaitable<maybeError>(contextPtr, eventSink, lan)>;

asio::awaitable<maybeError> scanConnectedLANs(contextPtr ctx, std::string adapterName, eventSink sink);
asio::awaitable<maybeError> scanLANChoicesWith(contextPtr ctx, std::vector<lan> lans, lanScanFunc scanOne,
                                               eventSink sink);
asio::awaitable<maybeError> scanLAN(contextPtr ctx, eventSink sink, lan network);
asio::awaitable<maybeError> scanLANFull(contextPtr ctx, eventSink sink, lan network);

// The entries of the server, bound to the `interface` option and reading it at call time.
scanFunc scanEntry(const std::string& interfaceOption);
scanFunc expandEntry(const std::string& interfaceOption);

}  // namespace lf

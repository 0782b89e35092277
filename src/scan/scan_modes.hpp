#pragma once
// The two scan entries: every connected network with one grand total, and
// the wide scan of one network.

#include <cstddef>
#include <functional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.hpp"
#include "core/ipv4.hpp"
#include "scan/lan.hpp"
#include "scan/scan_funcs.hpp"
#include "scan/scan_settings.hpp"

namespace lf {

inline constexpr std::size_t maxScannedNetworks = 16;

using lanScanFunc = std::function<asio::awaitable<maybeError>(contextPtr, eventSink, lan)>;

// Told of each network as its pass begins.
using networkNote = std::function<void(const scannedNetwork&)>;

// The networks in scan order: the first one whose own address is
// `defaultRoute` swaps places with the first entry; the rest keep theirs.
std::vector<lan> defaultRouteFirst(std::vector<lan> lans, ipv4 defaultRoute);

// The networks of `settings.adapterName` (any adapter when it is empty);
// `starting`, when set, hears of each network as its pass begins.
asio::awaitable<maybeError> scanConnectedLANs(contextPtr ctx, scanSettings settings, eventSink sink,
                                              networkNote starting);
// The same on the networks and route already found, scanning each with `scanOne`.
asio::awaitable<maybeError> scanConnectedLANs(contextPtr ctx, result<std::vector<lan>> lans, ipv4 defaultRoute,
                                              lanScanFunc scanOne, eventSink sink);
// Scans the networks one after another as one stream with one grand total.
asio::awaitable<maybeError> scanLANChoicesWith(contextPtr ctx, std::vector<lan> lans, lanScanFunc scanOne,
                                               eventSink sink);
asio::awaitable<maybeError> scanLAN(contextPtr ctx, eventSink sink, lan network, scanSettings settings);
asio::awaitable<maybeError> scanLANWide(contextPtr ctx, eventSink sink, lan network, scanSettings settings);

// The entries of the server and of the list mode, each holding its own copy
// of the settings; `starting`, when set, hears of each network as its pass
// begins.
scanFunc scanEntry(scanSettings settings, networkNote starting = {});
scanFunc wideEntry(scanSettings settings, networkNote starting = {});

}  // namespace lf

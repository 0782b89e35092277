/*
 * Turns scan settings into runnable scans, either one pass after another over the connected
 * networks or a single wider pass over one network. The normal path selects networks, puts the
 * default route's network first, adds up all their targets and then awaits each pass in turn. Each
 * pass reports through a forwarding sink that shifts its counts by a shared running total, so the
 * caller sees one scan. Both modes end in scanAddresses and differ in the target list they hand
 * it. Selection errors are returned before any network is announced or probed.
 */
#include "scan/scan_modes.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "scan/network_selection.hpp"
#include "scan/probe_pass.hpp"
#include "scan/targets.hpp"

namespace lf {
namespace {

// One normal scan's counts across its networks: the grand total is fixed
// before the first probe, and `checked` sums the networks that have finished.
// It lives in scanLANChoicesWith's frame, which awaits every network's pass.
struct runningTotals {
    std::int64_t checked = 0;
    std::int64_t grand = 0;
    eventSink outer;
};

// Rewrites one network's event onto the grand total, so the page sees one
// stream: checked never falls and only the last network's end shows as done.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the pass awaits its sink at once
asio::awaitable<maybeError> forwardEvent(runningTotals* totals, const scanEvent& e) {
    // Held in this coroutine's frame because the outer sink takes the event by reference and may
    // suspend while using it.
    scanEvent out;
    if (e.Type == eventType::done) {
        // Only a finished network moves the base. With two networks of 254 targets, the first done
        // goes out as progress 254 of 508, and the second, reaching 508 of 508, stays done.
        totals->checked += e.Checked;
        const eventType type = totals->checked == totals->grand ? eventType::done : eventType::progress;
        out = scanEvent{type, totals->checked, totals->grand, {}, {}};
    } else if (e.Type == eventType::progress || e.Type == eventType::device) {
        // The base is added without being changed, since a pass counts from its own start: 10
        // checked in the second network of 254 goes out as 264.
        out = scanEvent{e.Type, e.Checked + totals->checked, totals->grand, e.Device, e.Message};
    } else {
        // Other event types are dropped, and the empty result lets the pass carry on.
        co_return maybeError{};
    }
    co_return co_await totals->outer(out);
}

// Parameters are taken by value so that the coroutine frame owns them for as long as the pass
// runs.
asio::awaitable<maybeError> scanNetwork(contextPtr ctx, eventSink sink, lan network, targetList targets,
                                        scanSettings settings) {
    auto list = std::make_shared<const targetList>(std::move(targets));
    co_return co_await scanAddresses(std::move(ctx), std::move(list), std::move(sink), std::move(network),
                                     std::move(settings));
}

asio::awaitable<maybeError> wideScanOn(contextPtr ctx, scanSettings settings, eventSink sink, networkNote starting) {
    auto chosen = selectLAN(settings.adapterName);
    if (!chosen) co_return chosen.err();
    // Must come before the next line, which moves the chosen network away.
    if (starting) starting(scannedNetwork{chosen->name, wideRange(*chosen)});
    co_return co_await scanLANWide(std::move(ctx), std::move(sink), std::move(*chosen), std::move(settings));
}

// `scanOne`, telling `starting` first which network its pass covers.
lanScanFunc noting(lanScanFunc scanOne, networkNote starting) {
    if (!starting) return scanOne;
    // A plain lambda, so the note is given when the pass is called, before its awaitable first
    // runs.
    return [scanOne = std::move(scanOne), starting = std::move(starting)](contextPtr ctx, eventSink sink, lan network) {
        starting(scannedNetwork{network.name, nearRange(network)});
        return scanOne(std::move(ctx), std::move(sink), std::move(network));
    };
}

}  // namespace

std::vector<lan> defaultRouteFirst(std::vector<lan> lans, ipv4 defaultRoute) {
    if (!defaultRoute.valid()) return lans;
    for (std::size_t i = 0; i < lans.size(); ++i) {
        if (lans[i].address == defaultRoute) {
            // A swap, not a rotation: A, B, C with the route on C becomes C, B, A.
            std::swap(lans[0], lans[i]);
            break;
        }
    }
    return lans;
}

asio::awaitable<maybeError> scanConnectedLANs(contextPtr ctx, scanSettings settings, eventSink sink,
                                              networkNote starting) {
    auto lans = selectLANs(settings.adapterName);
    if (!lans) co_return lans.err();
    const ipv4 route = defaultRouteAddress();
    lanScanFunc scanOne = [settings](contextPtr c, eventSink s, lan network) {
        return scanLAN(std::move(c), std::move(s), std::move(network), settings);
    };
    scanOne = noting(std::move(scanOne), std::move(starting));
    co_return co_await scanConnectedLANs(std::move(ctx), std::move(lans), route, std::move(scanOne), std::move(sink));
}

asio::awaitable<maybeError> scanConnectedLANs(contextPtr ctx, result<std::vector<lan>> lans, ipv4 defaultRoute,
                                              lanScanFunc scanOne, eventSink sink) {
    if (!lans) co_return lans.err();
    auto ordered = defaultRouteFirst(std::move(*lans), defaultRoute);
    // Too many networks fail the whole scan before any probe instead of being cut to the limit: 16
    // run, 17 return the error.
    if (ordered.size() > maxScannedNetworks) co_return error{errorKind::tooManyNetworks};
    co_return co_await scanLANChoicesWith(std::move(ctx), std::move(ordered), std::move(scanOne), std::move(sink));
}

asio::awaitable<maybeError> scanLANChoicesWith(contextPtr ctx, std::vector<lan> lans, lanScanFunc scanOne,
                                               eventSink sink) {
    if (lans.empty()) co_return error{errorKind::noNetworksAvailable};
    runningTotals totals{.checked = 0, .grand = 0, .outer = std::move(sink)};
    // Counts the same near-range lists that scanLAN builds, so another scanOne must cover the same
    // targets or the final done will not match. A /24 and a /16 each add 254, a /31 adds 2, and a
    // record without a valid address or prefix adds 0.
    for (const auto& network : lans) totals.grand += static_cast<std::int64_t>(targetsOn(network).addresses.size());

    for (const auto& network : lans) {
        // Checked before each network, so a cancelled scan starts no further pass.
        if (ctx->cancelled()) co_return ctx->err();
        eventSink forward = [t = &totals](const scanEvent& e) { return forwardEvent(t, e); };
        // The context and network are copied because later rounds still need the context. The
        // first error ends the scan and leaves the remaining networks unprobed.
        if (auto err = co_await scanOne(ctx, forward, network)) co_return err;
    }
    co_return maybeError{};
}

asio::awaitable<maybeError> scanLAN(contextPtr ctx, eventSink sink, lan network, scanSettings settings) {
    // The list is built first because the network is moved into the call below.
    auto targets = targetsOn(network);
    return scanNetwork(std::move(ctx), std::move(sink), std::move(network), std::move(targets), std::move(settings));
}

asio::awaitable<maybeError> scanLANWide(contextPtr ctx, eventSink sink, lan network, scanSettings settings) {
    auto targets = expandedTargets(network);
    return scanNetwork(std::move(ctx), std::move(sink), std::move(network), std::move(targets), std::move(settings));
}

// Plain lambdas over coroutine functions: the settings are copied into the
// coroutine when the entry runs, and no coroutine refers to the lambda itself.
scanFunc scanEntry(scanSettings settings, networkNote starting) {
    return [settings = std::move(settings), starting = std::move(starting)](contextPtr ctx, eventSink sink) {
        return scanConnectedLANs(std::move(ctx), settings, std::move(sink), starting);
    };
}

scanFunc wideEntry(scanSettings settings, networkNote starting) {
    return [settings = std::move(settings), starting = std::move(starting)](contextPtr ctx, eventSink sink) {
        return wideScanOn(std::move(ctx), settings, std::move(sink), starting);
    };
}

}  // namespace lf

#include "scan/probe_pass.hpp"

#include <utility>
#include <vector>

#include "platform/neighbours.hpp"
#include "scan/probe.hpp"
#include "scan/probe_pool.hpp"

namespace lf {

asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets, eventSink sink,
                                          lan network, scanSettings settings) {
    // The pool holds the client through the probe until its last worker has
    // ended, which is before scanTargets returns. Keep-alive is off, so every
    // connection closes with its answer and none stays idle after the pass.
    clientPtr client = probeClient(network.address, settings.probe);
    hintedProbeFunc probe = [client](contextPtr c, ipv4 a) { return probeAddress(std::move(c), client, a); };
    std::vector<ipv4> known = neighbourAddresses();
    return scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(known), std::move(sink),
                       settings.pool, poolClock{});
}

}  // namespace lf

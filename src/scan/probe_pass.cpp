#include "scan/probe_pass.hpp"

#include <utility>
#include <vector>

#include "platform/neighbours.hpp"
#include "scan/probe.hpp"
#include "scan/probe_pool.hpp"

namespace lf {

asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets, eventSink sink,
                                          lan network) {
    // The workers hold the client through the probe until the last one ends,
    // which may be after scanTargets has returned. Keep-alive is off, so every
    // connection closes with its answer and none stays idle after the pass.
    clientPtr client = probeClient(network.address);
    hintedProbeFunc probe = [client](contextPtr c, ipv4 a) { return probeAddress(std::move(c), client, a); };
    std::vector<ipv4> known = neighbourAddresses();
    co_return co_await scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(known),
                                   std::move(sink));
}

}  // namespace lf

// Placeholder until the probe client lands.
#include "scan/probe.hpp"

#include "scan/probe_pool.hpp"

namespace lf {

asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                          eventSink sink, lan) {
    probeFunc none = [](contextPtr, ipv4) -> asio::awaitable<std::optional<pylo>> { co_return std::nullopt; };
    co_return co_await scanTargets(std::move(ctx), std::move(targets), std::move(none), std::move(sink));
}

}  // namespace lf

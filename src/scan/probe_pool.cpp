// Placeholder until the probe pool lands.
#include "scan/probe_pool.hpp"

namespace lf {

asio::awaitable<maybeError> scanTargets(contextPtr, std::shared_ptr<const targetList>, probeFunc, eventSink) {
    co_return error{"Scanning is not available yet."};
}
asio::awaitable<maybeError> scanTargets(contextPtr, std::shared_ptr<const targetList>, probeFunc, eventSink,
                                        poolClock) {
    co_return error{"Scanning is not available yet."};
}

}  // namespace lf

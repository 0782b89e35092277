// Placeholder until the scan modes land.
#include "scan/scan_modes.hpp"

namespace lf {

asio::awaitable<maybeError> scanConnectedLANs(contextPtr, std::string, eventSink) {
    co_return error{"Scanning is not available yet."};
}
asio::awaitable<maybeError> scanLANChoicesWith(contextPtr, std::vector<lan>, lanScanFunc, eventSink) {
    co_return error{"Scanning is not available yet."};
}
asio::awaitable<maybeError> scanLAN(contextPtr, eventSink, lan) { co_return error{"Scanning is not available yet."}; }
asio::awaitable<maybeError> scanLANFull(contextPtr, eventSink, lan) {
    co_return error{"Scanning is not available yet."};
}
scanFunc scanEntry(const std::string&) { return {}; }
scanFunc expandEntry(const std::string&) { return {}; }

}  // namespace lf

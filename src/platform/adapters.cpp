// Placeholder until adapter enumeration lands.
#include "platform/adapters.hpp"

namespace lf {

result<std::vector<adapter>> listAdapters() { return std::vector<adapter>{}; }
ipv4 routeLocalAddress() { return {}; }

}  // namespace lf

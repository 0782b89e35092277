// Placeholder until target lists land.
#include "scan/targets.hpp"

namespace lf {

targetList targetsOn(const lan&) { return {}; }
targetList expandedTargets(const lan&) { return {}; }

}  // namespace lf

/*
 * Follows the order of the asset table and stops at the first gap, so further missing files go
 * unreported.
 */
#include "app/site_check.hpp"

#include <string>

#include "app/finder_server.hpp"

namespace lf {

maybeError checkSiteAssets(const fileTree& site) {
    for (const auto& [name, type] : assetTypes())
        if (!site.isRegular(name)) return error{"Finder site asset missing: " + std::string(name)};
    return std::nullopt;
}

}  // namespace lf

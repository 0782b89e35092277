#pragma once
// The start-up check that the embedded site holds every servable file.

#include "core/error.hpp"
#include "platform/embedded_files.hpp"

namespace lf {

// None when every name of assetTypes() is a regular file of `site`; otherwise
// the error naming the first one that is not.
maybeError checkSiteAssets(const fileTree& site);

}  // namespace lf

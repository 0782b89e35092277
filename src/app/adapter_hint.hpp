#pragma once
// The line that follows a network-selection error on standard error, naming
// the adapters there are, so the user can pick one for -interface.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/adapters.hpp"

namespace lf {

// After `failed`, with `wanted` the -interface option and `adapters` as they
// are now: `No adapter is named "x". Adapters here: a, b.` after
// noAdapterNamed, or `Adapters here: a, b.` when several adapters' networks
// are to choose from; none where naming an adapter would not help.
// The adapters named are those with a network the finder can scan, in the
// platform's order, each once; every name is made terminal-safe.
std::optional<std::string> adapterHint(const error& failed, std::string_view wanted,
                                       const result<std::vector<adapter>>& adapters);

}  // namespace lf

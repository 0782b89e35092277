/*
 * Turns a failed network selection into an optional line of advice. The adapter list is reduced to
 * distinct names that selectLANs yields networks for, and the kind of error then decides whether
 * those names help. Names reach the text only through terminalSafe.
 */
#include "app/adapter_hint.hpp"

#include <algorithm>

#include "app/terminal_text.hpp"
#include "scan/network_selection.hpp"

namespace lf {

namespace {

std::vector<std::string> namesWithNetworks(const std::vector<adapter>& adapters) {
    std::vector<std::string> names;
    // A selection that fails here yields no names, so the caller's own error stays the only one
    // reported.
    const auto lans = selectLANs(adapters, "");
    if (!lans) return names;
    // One adapter can hold several networks; the search keeps its name to a single entry at its
    // first position.
    for (const lan& network : *lans)
        if (std::ranges::find(names, network.name) == names.end()) names.push_back(network.name);
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string out = "Adapters here: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += terminalSafe(names[i]);
    }
    out += '.';
    return out;
}

}  // namespace

std::optional<std::string> adapterHint(const error& failed, std::string_view wanted,
                                       const result<std::vector<adapter>>& adapters) {
    if (!adapters) return std::nullopt;
    const auto names = namesWithNetworks(*adapters);
    switch (failed.kind) {
        case errorKind::noAdapterNamed: {
            std::string out = "No adapter is named \"";
            out += terminalSafe(wanted);
            out += "\".";
            if (!names.empty()) {
                out += ' ';
                out += listed(names);
            }
            return out;
        }
        case errorKind::severalNetworks:
        case errorKind::tooManyNetworks:
            // With -interface given, every network is that adapter's: another name would not settle it.
            if (wanted.empty() && names.size() > 1) return listed(names);
            // Also reached when one adapter holds all the networks: two on eth0 leave one name,
            // and nothing to choose between.
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace lf

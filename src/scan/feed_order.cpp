/*
 * Keeps a state for each list position and a queue of positions, which together decide what goes
 * out next. lead and offer turn waiting positions into queued ones, next only peeks, and
 * handedOver makes the choice final. A caller must report each hand-off, or next keeps returning a
 * position that has already gone out.
 */
#include "scan/feed_order.hpp"

#include <algorithm>

namespace lf {

feedOrder::feedOrder(const targetList& targets) : list_(targets.addresses), states_(list_.size(), state::waiting) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const std::uint32_t v = list_[i].value();
        if (!runs_.empty() && std::uint64_t{runs_.back().first} + runs_.back().count == v) {
            ++runs_.back().count;
        } else {
            runs_.push_back(run{v, 1, i});
        }
    }
    std::ranges::sort(runs_, {}, &run::first);
}

std::optional<std::size_t> feedOrder::indexOf(ipv4 address) const {
    if (!address.valid()) return std::nullopt;
    const std::uint32_t v = address.value();
    // The last run that starts at or before the address.
    auto it = std::ranges::upper_bound(runs_, v, {}, &run::first);
    if (it == runs_.begin()) return std::nullopt;
    --it;
    // With first 1000, count 5 and index 20, address 1003 gives position 23, while 1005 lies 5
    // past the start and is outside.
    if (v - it->first >= it->count) return std::nullopt;
    return it->index + (v - it->first);
}

void feedOrder::lead(std::span<const ipv4> known) {
    std::vector<std::size_t> found;
    for (ipv4 a : known) {
        auto i = indexOf(a);
        if (i && states_[*i] == state::waiting) {
            // Marked at once, so a repeat within `known` is not queued twice.
            states_[*i] = state::queued;
            found.push_back(*i);
        }
    }
    std::ranges::sort(found);
    queue_.insert(queue_.end(), found.begin(), found.end());
}

bool feedOrder::offer(std::span<const ipv4> hints) {
    bool any = false;
    for (ipv4 a : hints) {
        auto i = indexOf(a);
        if (!i || states_[*i] != state::waiting) continue;
        states_[*i] = state::queued;
        queue_.push_back(*i);
        any = true;
    }
    return any;
}

std::optional<feedOrder::pick> feedOrder::next() {
    // A queued address may have gone out as the list's own entry meanwhile.
    while (!queue_.empty() && states_[queue_.front()] == state::handed) queue_.pop_front();
    if (!queue_.empty()) return pick{queue_.front(), true};
    // With the queue empty, nothing is queued: skip what went out as a lead or hint.
    while (cursor_ < list_.size() && states_[cursor_] != state::waiting) ++cursor_;
    if (cursor_ < list_.size()) return pick{cursor_, false};
    return std::nullopt;
}

void feedOrder::handedOver(std::size_t index) {
    states_[index] = state::handed;
    if (!queue_.empty() && queue_.front() == index) queue_.pop_front();
}

}  // namespace lf

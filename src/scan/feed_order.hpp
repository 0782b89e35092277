#pragma once
// Which address of a target list the feeder hands over next. Addresses the
// scan has learned about go first: those the computer's neighbour table
// holds, then those that found devices name, in the order they arrived. The
// list itself follows. Nothing outside the list is ever handed over, and no
// address twice.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/ipv4.hpp"
#include "scan/targets.hpp"

namespace lf {

class feedOrder {
public:
    // Keeps a reference: the list must outlive this.
    explicit feedOrder(const targetList& targets);

    // Queues the addresses of `known` that are in the list, in list order.
    void lead(std::span<const ipv4> known);
    // Queues, in order, those of `hints` that are in the list and neither
    // handed over nor queued yet; drops the rest. True when any was queued.
    bool offer(std::span<const ipv4> hints);

    struct pick {
        std::size_t index;  // into the list
        bool queued;        // a lead or hint rather than the list's own next entry
    };
    // The address to hand over next; none once every address has been.
    std::optional<pick> next();
    // The address at `index` has been handed over.
    void handedOver(std::size_t index);

    ipv4 at(std::size_t index) const { return list_[index]; }
    std::optional<std::size_t> indexOf(ipv4 address) const;

private:
    enum class state : std::uint8_t { waiting, queued, handed };

    // The list as runs of consecutive addresses, sorted by first address: a
    // wide list is three runs, so a lookup is arithmetic, not a table the
    // size of the list.
    struct run {
        std::uint32_t first;
        std::uint32_t count;
        std::size_t index;  // of `first` in the list
    };

    const std::vector<ipv4>& list_;
    std::vector<run> runs_;
    std::vector<state> states_;
    std::deque<std::size_t> queue_;
    std::size_t cursor_ = 0;  // entries before it are no longer waiting
};

}  // namespace lf

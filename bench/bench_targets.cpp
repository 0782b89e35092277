// Building target lists, against the obvious way (walk the wide range, skip
// what a hash set of the near addresses holds), side by side in one run.
// Prints one row per network: list length, median build time of ours and of
// the reference over `--runs N` builds (default 201), their ratio, and the
// list's bytes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "scan/targets.hpp"

namespace {

using namespace lf;
using clock_type = std::chrono::steady_clock;

// Starts from the list targetsOn gives, then appends the wide range in ascending order without the
// addresses already there. A prefix of /24 or longer has nothing to add and returns early.
targetList reference(const lan& l) {
    targetList out = targetsOn(l);
    if (l.prefix.bits() >= 24) return out;
    const std::unordered_set<ipv4> near(out.addresses.begin(), out.addresses.end());
    const ipv4Prefix wide = l.prefix.bits() >= 16 ? l.prefix : ipv4Prefix(l.address.masked(16), 16);
    const std::uint32_t first = wide.address().value() + 1;
    // Leaves out the network and broadcast addresses: a /20 gives 4096 - 2 = 4094, a /16 gives
    // 65534. The prefix is /16 to /23 here, so the shift stays between 9 and 16.
    const std::uint32_t count = (1u << (32 - wide.bits())) - 2;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!near.contains(ipv4(first + i))) out.addresses.emplace_back(first + i);
    return out;
}

// Needs runs of at least 1, or the final index would fall outside times; main clamps it. `length`
// ends up as the entry count of the last build.
template <class Build>
double medianMicros(int runs, Build build, std::size_t& length) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        const targetList list = build();
        // The clock is read while the list is still alive, so freeing it is not part of the
        // figure.
        times.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
        length = list.addresses.size();
    }
    // With 201 runs this picks index 100, the true middle; an even count takes the upper of the
    // two middle values.
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 201;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

    struct row {
        const char* what;
        lan l;
        bool wide;
    };
    const ipv4 own(10, 20, 30, 40);
    const row rows[] = {
        {"targetsOn /24", {"eth0", own, ipv4Prefix(own, 24).masked()}, false},
        {"targetsOn /8", {"eth0", own, ipv4Prefix(own, 8).masked()}, false},
        {"expandedTargets /20", {"eth0", own, ipv4Prefix(own, 20).masked()}, true},
        {"expandedTargets /16", {"eth0", own, ipv4Prefix(own, 16).masked()}, true},
        {"expandedTargets /8", {"eth0", own, ipv4Prefix(own, 8).masked()}, true},
    };
    std::printf("%-22s %8s %12s %12s %7s %10s\n", "list", "entries", "ours us", "set way us", "ratio", "bytes");
    for (const row& r : rows) {
        std::size_t length = 0, refLength = 0;
        // Rows that are not wide time targetsOn on both sides, so their ratio shows the noise of
        // the run rather than a difference.
        const double ours = medianMicros(runs, [&] { return r.wide ? expandedTargets(r.l) : targetsOn(r.l); }, length);
        const double ref = medianMicros(runs, [&] { return r.wide ? reference(r.l) : targetsOn(r.l); }, refLength);
        // Times of lists of different lengths would not compare, so a mismatch ends the run with
        // status 1.
        if (length != refLength) {
            std::fprintf(stderr, "%s: %zu entries against %zu\n", r.what, length, refLength);
            return 1;
        }
        std::printf("%-22s %8zu %12.1f %12.1f %7.2f %10zu\n", r.what, length, ours, ref, ref / ours,
                    length * sizeof(ipv4));
    }
}

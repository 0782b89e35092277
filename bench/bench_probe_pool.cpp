// The probe pool against the floor that pacing and the 900 ms connect limit
// allow: every probe waits 900 ms on a cancellable timer, as an address with
// nobody behind it does. Prints one row per list; `--runs N` repeats each
// list N times and reports the median wall time.
//
// The floor: target i is handed over no sooner than the pause after target
// i-1 allows, and no sooner than a worker is free, which with 64 workers
// taking targets in order is when target i-64 ends. The scan ends 900 ms
// after the last hand-off.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async.hpp"
#include "scan/probe_pool.hpp"

namespace {

using namespace lf;
using std::chrono::duration;
using std::chrono::milliseconds;

constexpr milliseconds probeTime(900);
const std::size_t workers = poolSettings{}.workers;

double floorSeconds(std::size_t n, std::size_t primary) {
    std::vector<double> start(n, 0.0);
    const double probe = duration<double>(probeTime).count();
    for (std::size_t i = 0; i < n; ++i) {
        const double paced = (i == 0 ? 0.0 : start[i - 1]) + duration<double>(pauseBefore(i, primary)).count();
        const double freed = i >= workers ? start[i - workers] + probe : 0.0;
        start[i] = std::max(paced, freed);
    }
    return n == 0 ? 0.0 : start.back() + probe;
}

std::shared_ptr<const targetList> makeList(std::size_t n, std::size_t primary) {
    auto list = std::make_shared<targetList>();
    list->addresses.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        list->addresses.emplace_back(ipv4(10, 20, 16, 1).value() + static_cast<std::uint32_t>(i));
    list->primary = primary;
    return list;
}

// Kilobytes from a "Name:   123 kB" line of /proc/self/status.
long statusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':')
            return std::atol(line.c_str() + len + 1);
    return -1;
}

double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(use.ru_utime) + sec(use.ru_stime);
}

struct figures {
    double wall = 0, cpu = 0;
    long peakKb = 0, growthKb = 0;
    std::int64_t checked = 0;
    bool ok = false;
};

asio::awaitable<maybeError> accepted() { co_return maybeError{}; }

figures runOnce(std::size_t n, std::size_t primary) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the peak RSS count (Linux 4.0+)
    const long before = statusKb("VmRSS");
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();

    figures f;
    {
        asio::io_context io(1);
        probeFunc silent = [](contextPtr ctx, ipv4) -> asio::awaitable<std::optional<pylo>> {
            co_await sleepFor(ctx, probeTime);
            co_return std::nullopt;
        };
        eventSink sink = [&f](const scanEvent& e) {
            f.checked = e.Checked;
            return accepted();
        };
        std::optional<maybeError> result;
        asio::co_spawn(io, scanTargets(cancelContext::root(), makeList(n, primary), silent, sink),
                       [&](std::exception_ptr, maybeError r) { result = std::move(r); });
        io.run();
        f.ok = result.has_value() && !*result && f.checked == static_cast<std::int64_t>(n);
    }

    f.wall = duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.cpu = cpuSeconds() - cpu0;
    f.peakKb = statusKb("VmHWM");
    f.growthKb = f.peakKb - before;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

    struct listShape {
        const char* name;
        std::size_t n, primary;
    };
    const listShape shapes[] = {{"/24 (254)", 254, 254}, {"/20 wide (4094)", 4094, 254}};

    std::printf("%-22s %9s %9s %8s %8s %8s %10s %11s %s\n", "list", "floor s", "wall s", "over %", "cpu s", "cpu/wall",
                "peak MiB", "growth MiB", "runs");
    for (const auto& shape : shapes) {
        std::vector<figures> all;
        all.reserve(static_cast<std::size_t>(runs));
        for (int r = 0; r < runs; ++r) all.push_back(runOnce(shape.n, shape.primary));
        std::sort(all.begin(), all.end(), [](const figures& a, const figures& b) { return a.wall < b.wall; });
        const figures& mid = all[all.size() / 2];
        const double floor = floorSeconds(shape.n, shape.primary);
        long worstGrowth = 0;
        bool ok = true;
        for (const auto& f : all) {
            worstGrowth = std::max(worstGrowth, f.growthKb);
            ok = ok && f.ok;
        }
        std::printf("%-22s %9.3f %9.3f %7.2f%% %8.3f %7.2f%% %10.1f %11.2f %d%s\n", shape.name, floor, mid.wall,
                    100.0 * (mid.wall - floor) / floor, mid.cpu, 100.0 * mid.cpu / mid.wall,
                    static_cast<double>(mid.peakKb) / 1024.0, static_cast<double>(worstGrowth) / 1024.0, runs,
                    ok ? "" : "  (scan did not finish cleanly)");
    }
    return 0;
}

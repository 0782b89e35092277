// extractPylo on a 128 KiB find response with 100 device entries (the probed
// address in the last one, so every entry is decoded and judged), beside a
// plain Boost.JSON DOM parse of the same bytes as the reference.
// Prints median time per call over `--runs N` calls (default 2001) and the
// heap allocations per call.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "scan/device_record.hpp"

namespace {

// Row reads this before and after a call, and the difference is that call's allocation count.
// Relaxed order is enough because nothing else is synchronised through it.
std::atomic<std::size_t> allocations{0};

}  // namespace

// Replaces the allocation function for the whole program, so allocations made inside the parsers
// are counted too. malloc may return null for zero bytes, which would look like a failure here, so
// a request for 0 asks for 1.
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using clock_type = std::chrono::steady_clock;

std::string body() {
    std::string devices;
    for (int i = 0; i < 100; ++i) {
        if (i) devices += ',';
        char id[33];
        // Thirty-two hex digits and the terminator fill the buffer exactly; i + 1 gives each entry
        // its own id, ending in 01 up to 64 (100 in hex).
        std::snprintf(id, sizeof id, "%032x", i + 1);
        const std::string address = i == 99 ? "192.168.1.20" : "192.168.1." + std::to_string(100 + i);
        devices += std::string(R"({"id":")") + id + R"(","name":")" + std::string(300, 'n') + R"(","hostname":")" +
                   std::string(240, 'h') + R"(","addresses":["10.0.0.)" + std::to_string(i) + R"(",")" + address +
                   R"("],"http_port":80,"https_port":443,"preferred_scheme":"https","status":"ready",)"
                   R"("notes":")" +
                   std::string(700, 'x') + R"("})";
    }
    std::string out =
        R"({"schema":1,"product":"tarvik-pylo-finder","discovery":{"method":"mdns","status":"complete"},"devices":[)" +
        devices + "]}";
    return out;
}

template <class F>
void row(const char* name, int runs, const std::string& b, F call) {
    std::vector<double> times;
    // Reserved up front because push_back runs inside the counted window and would otherwise add
    // allocations of its own.
    times.reserve(static_cast<std::size_t>(runs));
    std::size_t allocs = 0;
    for (int i = 0; i < runs; ++i) {
        const std::size_t before = allocations.load();
        const auto start = clock_type::now();
        call(b);
        times.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
        // Overwritten on each pass, so the printed figure is the last call's count, not an
        // average.
        allocs = allocations.load() - before;
    }
    // Only the middle element has to be in place: with 2001 runs that is index 1000. An even count
    // takes the upper of the two middle times.
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    std::printf("| %-26s | %9zu | %12.1f | %16zu |\n", name, b.size(), times[static_cast<std::size_t>(runs / 2)],
                allocs);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 2001;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    const std::string b = body();
    const lf::ipv4 probed(192, 168, 1, 20);
    // Checked before timing, since a rejected body could end the call early and make the figure
    // meaningless.
    if (!lf::extractPylo(b, probed)) {
        std::fprintf(stderr, "the benchmark body is not accepted\n");
        return 1;
    }
    std::printf("| %-26s | %9s | %12s | %16s |\n", "call", "bytes", "median us", "allocations/call");
    std::printf("|%s|%s|%s|%s|\n", std::string(28, '-').c_str(), std::string(11, '-').c_str(),
                std::string(14, '-').c_str(), std::string(18, '-').c_str());
    row("extractPylo", runs, b, [&](const std::string& s) { (void)lf::extractPylo(s, probed); });
    // The discarded value is destroyed inside the lambda, so freeing the tree is part of the timed
    // call.
    row("boost::json::parse (DOM)", runs, b, [](const std::string& s) { (void)boost::json::parse(s); });
    return 0;
}

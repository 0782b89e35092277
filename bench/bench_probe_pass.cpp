// One network's whole pass through scanAddresses (and so scanTargets) against
// 254 fake devices on 127.0.1.1-254, each answering a valid find response and
// a bootstrap. The devices run in a child process, so the figures are the
// finder's alone. Side by side in the same run: the same pass with a probe
// that does nothing, the floor that pacing allows.
// Prints one row per kind: median wall time over `--runs N` passes (default
// 7), the finder's CPU time per probe, devices found, and descriptors before
// and after; then the peak RSS of the finder.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "../tests/unit/scan/fake_device.hpp"
#include "core/sentences.hpp"
#include "scan/probe_pass.hpp"
#include "scan/probe_pool.hpp"

namespace {

using namespace lf;
using clock_type = std::chrono::steady_clock;

constexpr int deviceCount = 254;

std::string deviceAt(int n) { return "127.0.1." + std::to_string(n); }

std::string findBody(const std::string& ip) {
    return R"({"schema":1,"product":"tarvik-pylo-finder","discovery":{"method":"mdns","status":"complete"},)"
           R"("devices":[{"id":"0123456789abcdef0123456789abcdef","name":"Bench Pylo","hostname":"bench",)"
           R"("addresses":[")" +
           ip + R"("],"http_port":80,"https_port":443,"preferred_scheme":"https"}]})";
}

// The child: serves every device until the parent closes `quit`.
[[noreturn]] void serveDevices(int ready, int quit) {
    asio::io_context io;
    std::vector<std::unique_ptr<test::fakeDevice>> devices;
    for (int n = 1; n <= deviceCount; ++n) {
        const std::string ip = deviceAt(n);
        devices.push_back(std::make_unique<test::fakeDevice>(
            io, ip,
            std::map<std::string, test::route>{
                {"/api/find?local=1", test::says(test::answer(200, "application/json", findBody(ip)))},
                {"/api/bootstrap",
                 test::says(test::answer(200, "application/json", R"({"product":"tarvik-pylo","configured":true})"))},
            }));
    }
    asio::posix::stream_descriptor quitPipe(io, quit);
    char byte = 0;
    quitPipe.async_read_some(asio::buffer(&byte, 1), [&](auto, auto) {
        for (auto& d : devices) d->stop();
        io.stop();
    });
    if (write(ready, "r", 1) != 1) _exit(1);
    io.run();
    _exit(0);
}

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// User and system CPU seconds of this process (the finder) so far.
std::pair<double, double> cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {s(u.ru_utime), s(u.ru_stime)};
}

struct passFigures {
    double wallMs = 0, cpuMicrosPerProbe = 0, userMicrosPerProbe = 0;
    int devices = 0, checked = 0;
    maybeError err;
};

asio::awaitable<maybeError> accepted() { co_return std::nullopt; }

// The real probe client through scanAddresses when `noOp` is empty.
asio::awaitable<maybeError> runPass(std::shared_ptr<const targetList> targets, probeFunc noOp, eventSink sink) {
    auto ctx = cancelContext::root();
    if (noOp) co_return co_await scanTargets(ctx, targets, noOp, sink);
    const lan loopback{"lo", ipv4(127, 0, 0, 1), ipv4Prefix(ipv4(127, 0, 1, 0), 24)};
    const scanSettings defaults;
    co_return co_await scanAddresses(ctx, targets, sink, loopback, defaults);
}

// One pass, counted by its events.
passFigures onePass(asio::io_context& io, std::shared_ptr<const targetList> targets, probeFunc noOp) {
    passFigures f;
    eventSink sink = [&f](const scanEvent& e) {
        if (e.Type == eventType::device) ++f.devices;
        if (e.Type == eventType::done) f.checked = static_cast<int>(e.Checked);
        return accepted();
    };
    const auto cpu0 = cpuSeconds();
    const auto start = clock_type::now();
    asio::co_spawn(io, runPass(std::move(targets), std::move(noOp), std::move(sink)),
                   [&f](std::exception_ptr, maybeError err) { f.err = std::move(err); });
    io.run();
    io.restart();
    f.wallMs = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    const auto cpu1 = cpuSeconds();
    f.userMicrosPerProbe = (cpu1.first - cpu0.first) * 1e6 / deviceCount;
    f.cpuMicrosPerProbe = f.userMicrosPerProbe + (cpu1.second - cpu0.second) * 1e6 / deviceCount;
    return f;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): terminate is a failed run
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

    int readyPipe[2], quitPipe[2];
    if (pipe(readyPipe) != 0 || pipe(quitPipe) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(readyPipe[0]);
        close(quitPipe[1]);
        serveDevices(readyPipe[1], quitPipe[0]);
    }
    close(readyPipe[1]);
    close(quitPipe[0]);
    char byte = 0;
    if (read(readyPipe[0], &byte, 1) != 1) {
        std::fprintf(stderr, "the fake devices did not start\n");
        waitpid(child, nullptr, 0);
        return 1;
    }
    close(readyPipe[0]);

    auto targets = std::make_shared<targetList>();
    for (int n = 1; n <= deviceCount; ++n) targets->addresses.push_back(ipv4(127, 0, 1, static_cast<std::uint8_t>(n)));
    targets->primary = targets->addresses.size();
    probeFunc noOp = [](contextPtr, ipv4) -> asio::awaitable<std::optional<pylo>> { co_return std::nullopt; };

    asio::io_context io;
    onePass(io, targets, noOp);  // warms up the reactor and the allocators
    int status = 0;
    std::printf("%-22s %6s %10s %14s %14s %8s %8s %10s\n", "pass (254 targets)", "runs", "wall ms", "cpu us/probe",
                "of it user us", "devices", "checked", "fds b/a");
    for (bool real : {false, true}) {
        const int fdsBefore = openDescriptors();
        std::vector<double> wall, cpu, user;
        passFigures last;
        for (int r = 0; r < runs; ++r) {
            last = onePass(io, targets, real ? probeFunc{} : noOp);
            if (last.err) {
                std::fprintf(stderr, "pass failed: %s\n", lf::sentence(*last.err).c_str());
                status = 1;
            }
            wall.push_back(last.wallMs);
            cpu.push_back(last.cpuMicrosPerProbe);
            user.push_back(last.userMicrosPerProbe);
        }
        const int fdsAfter = openDescriptors();
        std::printf("%-22s %6d %10.1f %14.1f %14.1f %8d %8d %5d/%-4d\n",
                    real ? "probes, 254 devices" : "pacing floor (no-op)", runs, median(wall), median(cpu),
                    median(user), last.devices, last.checked, fdsBefore, fdsAfter);
        if (fdsAfter != fdsBefore) status = 1;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak RSS of the finder: %.1f MiB\n", double(u.ru_maxrss) / 1024.0);

    close(quitPipe[1]);
    waitpid(child, nullptr, 0);
    return status;
}

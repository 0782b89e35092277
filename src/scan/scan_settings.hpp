#pragma once
// Every setting of a scan in one value, the finder's own figures as its
// defaults. It is built from the options and passed by value from the scan
// entry down to each network's probe client, so a setting is one edit here
// and tests run the real code with short times. Plain values only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lf {

// When the feeder pauses: `nearPause` before every `nearBurst`-th near
// target after the first, `widePause` before the first extended target and
// every `wideBurst`-th after it.
struct pacing {
    std::size_t nearBurst = 64;
    std::chrono::milliseconds nearPause{25};
    std::size_t wideBurst = 20;
    std::chrono::milliseconds widePause{100};
};

// One network's probe pool.
struct poolSettings {
    std::size_t workers = 64;  // probes in flight at most
    pacing pace;
    // Progress goes out after an outcome, at most once per this interval.
    std::chrono::steady_clock::duration progressInterval = std::chrono::seconds(1);
};

// The probe of one address and the client it uses.
struct probeSettings {
    // From opening the socket to an established connection.
    std::chrono::steady_clock::duration connectTimeout = std::chrono::milliseconds(900);
    // From the end of writing a request to the end of the final answer's head.
    std::chrono::steady_clock::duration headerTimeout = std::chrono::milliseconds(4500);
    // From opening the socket to the last byte of the body: no phase outlives it.
    std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(6);
    // Bytes of one answer head, its blank line included.
    std::size_t headerLimit = 8192;
    // The largest body taken from a find answer, and from the set-up answer.
    std::uint64_t findBodyMax = 131072;
    // The largest body taken from the policy error that follows a refused find.
    std::uint64_t policyBodyMax = 1024;
    // Neighbours taken from one find answer: a hostile device could list thousands.
    std::size_t hintCap = 64;
};

struct scanSettings {
    std::string adapterName;  // the -interface option; empty: every adapter
    poolSettings pool;
    probeSettings probe;
};

}  // namespace lf

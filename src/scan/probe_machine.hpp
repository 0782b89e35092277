#pragma once
// The probe of one address as a state machine: it owns everything a probe
// learns between its steps, takes the events of its I/O (connected, head,
// body, error, time-out, cancel) and returns the next action. It does no I/O
// and reads no clock, so tests feed it events alone; the probe's coroutine
// only carries its actions out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ipv4.hpp"
#include "scan/probe_steps.hpp"
#include "scan/pylo.hpp"
#include "scan/scan_settings.hpp"

namespace lf {

// The two requests a probe makes.
enum class probeRequest : std::uint8_t {
    find,       // GET /api/find?local=1, accepting JSON
    bootstrap,  // GET /api/bootstrap, after a refused find or for a device found
};

// What the probe's coroutine does next.
struct probeMachineAction {
    enum class kind : std::uint8_t {
        connect,   // open a new connection for `request`; an earlier answer stays open
        send,      // write the request on it and read the answer's head
        readBody,  // read that answer's body, at most `bodyMax` bytes
        finish,    // the probe ends with `found`
    };
    kind what = kind::finish;
    probeRequest request = probeRequest::find;         // connect
    std::uint64_t bodyMax = 0;                         // readBody
    std::optional<deviceStatus> found = std::nullopt;  // finish: none when no device answers here
    bool operator==(const probeMachineAction&) const = default;
};

// What the coroutine saw when it carried the last action out.
struct probeEvent {
    enum class kind : std::uint8_t { connected, head, body, error, timeOut, cancel };
    kind what = kind::error;
    int status = 0;                                              // head
    std::optional<std::string_view> contentType = std::nullopt;  // head
    std::optional<std::uint64_t> contentLength = std::nullopt;   // head
    std::string_view body = {};                                  // body; read only during resume()

    static probeEvent connected() { return probeEvent{.what = kind::connected}; }
    static probeEvent head(int status, std::optional<std::string_view> contentType,
                           std::optional<std::uint64_t> contentLength) {
        return probeEvent{
            .what = kind::head, .status = status, .contentType = contentType, .contentLength = contentLength};
    }
    static probeEvent bodyOf(std::string_view text) { return probeEvent{.what = kind::body, .body = text}; }
    static probeEvent error() { return probeEvent{.what = kind::error}; }
    static probeEvent timeOut() { return probeEvent{.what = kind::timeOut}; }
    static probeEvent cancel() { return probeEvent{.what = kind::cancel}; }
};

class probeMachine {
public:
    probeMachine(ipv4 address, const probeSettings& settings) : address_(address), limits_(settings) {}

    // The first action: connect for the find request.
    probeMachineAction start();
    // The action that follows `happened`. Once finished, it stays finished.
    probeMachineAction resume(const probeEvent& happened);

    // After finish: the record (its status set where the probe sets it) or
    // none, and the neighbours the find answer named. Each once.
    std::optional<pylo> takeDevice() { return std::move(found_); }
    std::vector<ipv4> takeHints() { return std::move(hints_); }

private:
    // Which action's event is awaited.
    enum class awaiting : std::uint8_t { connect, head, body, nothing };

    probeMachineAction decide();
    probeMachineAction finish(std::optional<deviceStatus> found);

    ipv4 address_;
    probeSettings limits_;
    awaiting awaiting_ = awaiting::nothing;
    answerFacts facts_;  // its body, when set, is the event's and lives only during resume()
    std::optional<pylo> found_;
    std::vector<ipv4> hints_;
};

}  // namespace lf

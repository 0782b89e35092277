#pragma once
// The order of one probe's requests and reads, decided from what its answers
// have shown so far: plain values in, the next step out, no I/O. The probe's
// state machine (probe_machine.hpp) keeps the facts between steps.

#include <cstdint>
#include <optional>
#include <string_view>

#include "scan/scan_settings.hpp"

namespace lf {

// Where a probe stands. Each answer is judged by its head first and, only when
// that is worth it, by its body.
enum class probeStage {
    findHead,    // the find answer's head, or none
    findBody,    // its body, read within the find limit
    findRecord,  // the find body reduced to this address's record
    policyHead,  // the bootstrap answer that follows a refused find
    policyBody,
    setupHead,  // the bootstrap answer of a device found
    setupBody,
};

// What the probe knows at its stage. Body stages keep the head's status.
struct answerFacts {
    probeStage stage = probeStage::findHead;
    bool answered = false;  // head stages: an answer came at all
    int status = 0;
    std::optional<std::string_view> contentType = std::nullopt;
    std::optional<std::uint64_t> contentLength = std::nullopt;
    std::optional<std::string_view> body = std::nullopt;  // body stages: none when unreadable or over the limit
    bool recordFound = false;                             // findRecord: the answer names this address
};

enum class probeAction {
    noDevice,          // the probe ends: no device answers here
    readBody,          // read the answer in hand's body, at most `bodyMax` bytes
    judgeFind,         // reduce the find body to this address's record and hints
    askPolicy,         // ask for the bootstrap after a refused find
    askSetup,          // ask for the bootstrap of the device found
    possibleDevice,    // the probe ends with the possible-device record
    device,            // the probe ends with the record found
    deviceNeedsSetup,  // the same, its status set to needs_setup
};

struct probeStep {
    probeAction action = probeAction::noDevice;
    std::uint64_t bodyMax = 0;  // readBody only
    bool operator==(const probeStep&) const = default;
};

// The body limits are `limits`' own.
probeStep nextProbeStep(const answerFacts& facts, const probeSettings& limits);

// The stage that reading the body of the answer at `head` leads to.
constexpr probeStage bodyStageOf(probeStage head) {
    if (head == probeStage::policyHead) return probeStage::policyBody;
    if (head == probeStage::setupHead) return probeStage::setupBody;
    return probeStage::findBody;
}

}  // namespace lf

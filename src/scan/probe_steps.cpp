#include "scan/probe_steps.hpp"

#include "scan/probe_rules.hpp"

namespace lf {

namespace {

// A JSON answer whose declared length, if any, fits: only then is its body read.
bool worthReading(const answerFacts& facts, std::uint64_t maxBytes) {
    return isJSONMediaType(facts.contentType) && declaredWithin(facts.contentLength, maxBytes);
}

probeStep read(std::uint64_t maxBytes) { return probeStep{probeAction::readBody, maxBytes}; }
probeStep ends(probeAction action) { return probeStep{action, 0}; }

probeStep afterFindHead(const answerFacts& f, const probeSettings& limits) {
    if (!f.answered) return ends(probeAction::noDevice);
    // A refusal says nothing yet: the device may only lack its access policy.
    if (f.status == 403) return ends(probeAction::askPolicy);
    // Only these two statuses can make a device; nothing else is worth reading.
    if (f.status != 200 && f.status != 503) return ends(probeAction::noDevice);
    return worthReading(f, limits.findBodyMax) ? read(limits.findBodyMax) : ends(probeAction::noDevice);
}

probeStep afterFindBody(const answerFacts& f) {
    if (!f.body) return ends(probeAction::noDevice);
    if (f.status == 503)
        return ends(isPolicyUnavailable(*f.body) ? probeAction::possibleDevice : probeAction::noDevice);
    return ends(probeAction::judgeFind);
}

probeStep afterPolicyHead(const answerFacts& f, const probeSettings& limits) {
    if (!f.answered || f.status != 503 || !worthReading(f, limits.policyBodyMax)) return ends(probeAction::noDevice);
    return read(limits.policyBodyMax);
}

// The device is found whatever its set-up answer: that answer can only add
// that it still needs set-up.
probeStep afterSetupHead(const answerFacts& f, const probeSettings& limits) {
    if (!f.answered || f.status != 200 || !worthReading(f, limits.findBodyMax)) return ends(probeAction::device);
    return read(limits.findBodyMax);
}

}  // namespace

probeStep nextProbeStep(const answerFacts& facts, const probeSettings& limits) {
    switch (facts.stage) {
        case probeStage::findHead: return afterFindHead(facts, limits);
        case probeStage::findBody: return afterFindBody(facts);
        case probeStage::findRecord: return ends(facts.recordFound ? probeAction::askSetup : probeAction::noDevice);
        case probeStage::policyHead: return afterPolicyHead(facts, limits);
        case probeStage::policyBody:
            return ends(facts.body && isPolicyUnavailable(*facts.body) ? probeAction::possibleDevice
                                                                       : probeAction::noDevice);
        case probeStage::setupHead: return afterSetupHead(facts, limits);
        case probeStage::setupBody:
            return ends(facts.body && saysNotConfigured(*facts.body) ? probeAction::deviceNeedsSetup
                                                                     : probeAction::device);
    }
    return ends(probeAction::noDevice);
}

}  // namespace lf

#include "scan/probe_machine.hpp"

#include "scan/device_record.hpp"
#include "scan/probe_rules.hpp"

namespace lf {

namespace {

using act = probeMachineAction::kind;

probeMachineAction connectFor(probeRequest request) {
    return probeMachineAction{.what = act::connect, .request = request};
}

}  // namespace

probeMachineAction probeMachine::start() {
    facts_ = answerFacts{.stage = probeStage::findHead};
    awaiting_ = awaiting::connect;
    return connectFor(probeRequest::find);
}

probeMachineAction probeMachine::resume(const probeEvent& happened) {
    using kind = probeEvent::kind;
    if (awaiting_ == awaiting::nothing) return probeMachineAction{.what = act::finish, .found = std::nullopt};
    // A cancelled probe yields none, whatever it had found: reporting the
    // cancellation is the pool's business.
    if (happened.what == kind::cancel) return finish(std::nullopt);
    if (awaiting_ == awaiting::body) {
        // Any other event means an unreadable body, whatever its reason.
        facts_.stage = bodyStageOf(facts_.stage);
        facts_.body = happened.what == kind::body ? std::optional<std::string_view>(happened.body) : std::nullopt;
        return decide();
    }
    if (awaiting_ == awaiting::connect && happened.what == kind::connected) {
        awaiting_ = awaiting::head;
        return probeMachineAction{.what = act::send};
    }
    if (awaiting_ == awaiting::head && happened.what == kind::head) {
        facts_ = answerFacts{.stage = facts_.stage,
                             .answered = true,
                             .status = happened.status,
                             .contentType = happened.contentType,
                             .contentLength = happened.contentLength};
        return decide();
    }
    // No answer came, for whatever reason: the stage goes on as one without it.
    facts_ = answerFacts{.stage = facts_.stage};
    return decide();
}

// Follows the steps until one needs I/O or the probe ends. The head's facts
// are the event's only for this call, so none of them is kept past it.
probeMachineAction probeMachine::decide() {
    for (;;) {
        const probeStep step = nextProbeStep(facts_, limits_);
        switch (step.action) {
            case probeAction::readBody:
                awaiting_ = awaiting::body;
                facts_.contentType = std::nullopt;
                return probeMachineAction{.what = act::readBody, .bodyMax = step.bodyMax};
            case probeAction::judgeFind: {
                findReading reading = readFindResponse(*facts_.body, address_, limits_.hintCap);
                hints_ = std::move(reading.hints);
                found_ = std::move(reading.device);
                facts_ = answerFacts{.stage = probeStage::findRecord, .recordFound = found_.has_value()};
                continue;
            }
            case probeAction::askPolicy:
            case probeAction::askSetup:
                facts_ = answerFacts{.stage = step.action == probeAction::askPolicy ? probeStage::policyHead
                                                                                    : probeStage::setupHead};
                awaiting_ = awaiting::connect;
                return connectFor(probeRequest::bootstrap);
            case probeAction::possibleDevice:
                found_ = possibleDevice(address_);
                return finish(deviceStatus::needsConsoleRepair);
            case probeAction::device: return finish(deviceStatus::sent);
            case probeAction::deviceNeedsSetup:
                found_->Status = statusWord(deviceStatus::needsSetup);
                return finish(deviceStatus::needsSetup);
            case probeAction::noDevice: return finish(std::nullopt);
        }
        return finish(std::nullopt);
    }
}

probeMachineAction probeMachine::finish(std::optional<deviceStatus> found) {
    awaiting_ = awaiting::nothing;
    facts_ = answerFacts{.stage = facts_.stage};
    if (!found) found_.reset();
    return probeMachineAction{.what = act::finish, .found = found};
}

}  // namespace lf

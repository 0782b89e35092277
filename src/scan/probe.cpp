/*
 * Drives the probe of one address as a loop over facts. nextProbeStep names an action from what is
 * known so far, probeAddress carries it out and records the new facts, and the loop repeats until
 * an action ends the probe. The find request always goes first, and at most one follow-up answer
 * is held beside it.
 */
#include "scan/probe.hpp"

#include <string>
#include <utility>

#include "platform/frame_delete_warning.hpp"
#include "platform/http_client.hpp"
#include "scan/device_record.hpp"
#include "scan/probe_rules.hpp"
#include "scan/probe_steps.hpp"

namespace lf {

namespace {

httpGet deviceGet(ipv4 address, std::string_view target, std::string_view accept = {}) {
    return httpGet{
        .address = address, .port = devicePort, .target = std::string(target), .accept = std::string(accept)};
}

// What the head of an answer shows, or that none came.
answerFacts headFacts(probeStage stage, const std::optional<httpAnswer>& answer) {
    if (!answer) return answerFacts{.stage = stage};
    return answerFacts{.stage = stage,
                       .answered = true,
                       .status = answer->status(),
                       .contentType = answer->contentType(),
                       .contentLength = answer->contentLength()};
}

}  // namespace

clientPtr probeClient(ipv4 local) {
    // Every other setting is the client's default: the probe's own limits.
    return std::make_shared<const httpClient>(httpClientSettings{.localAddress = local});
}

asio::awaitable<std::optional<pylo>> probePylo(contextPtr ctx, clientPtr client, ipv4 address) {
    probeOutcome outcome = co_await probeAddress(std::move(ctx), std::move(client), address);
    // The hints are dropped here; only probeAddress passes them on.
    co_return std::move(outcome.device);
}

asio::awaitable<probeOutcome> probeAddress(contextPtr ctx, clientPtr client, ipv4 address) {
    probeOutcome out;
    std::optional<pylo> found;
    // Both answers stay open until this probe ends, follow-up included.
    std::optional<httpAnswer> find = co_await client->get(ctx, deviceGet(address, findTarget, "application/json"));
    std::optional<httpAnswer> followUp;
    std::optional<std::string> body;
    answerFacts facts = headFacts(probeStage::findHead, find);
    // Every step moves to a later stage or ends the probe, so this ends.
    for (;;) {
        const probeStep step = nextProbeStep(facts);
        const probeAction action = step.action;
        if (action == probeAction::readBody) {
            // Until a follow-up has been answered, the body to read is that of the find answer.
            httpAnswer& answer = followUp ? *followUp : *find;
            body = co_await answer.readBody(step.bodyMax);
            facts.stage = bodyStageOf(facts.stage);
            // The view points into `body`, so it is renewed after each read and holds only while
            // that string stays unchanged.
            facts.body = body ? std::optional<std::string_view>(*body) : std::nullopt;
        } else if (action == probeAction::judgeFind) {
            // Needs a body that was read: the dereference relies on judgeFind being chosen only
            // then.
            findReading reading = readFindResponse(*facts.body, address);
            // Kept whatever the later steps decide, so an answer with no record for this address
            // can still name neighbours.
            out.hints = std::move(reading.hints);
            found = std::move(reading.device);
            // Starting from fresh facts drops the head and body of the find answer; the record
            // itself waits in `found` for the final step.
            facts = answerFacts{.stage = probeStage::findRecord, .recordFound = found.has_value()};
        } else if (action == probeAction::askPolicy || action == probeAction::askSetup) {
            followUp = co_await client->get(ctx, deviceGet(address, bootstrapTarget));
            facts =
                headFacts(action == probeAction::askPolicy ? probeStage::policyHead : probeStage::setupHead, followUp);
        } else {
            // Any action not handled above ends the probe. Unless it is one of the three named
            // here, `device` stays empty and only the hints go back.
            if (action == probeAction::possibleDevice) out.device = possibleDevice(address);
            // Has to come before the next line, which moves the record out of `found`.
            if (action == probeAction::deviceNeedsSetup) found->Status = "needs_setup";
            if (action == probeAction::device || action == probeAction::deviceNeedsSetup) out.device = std::move(found);
            co_return out;
        }
    }
}

}  // namespace lf

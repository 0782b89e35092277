// The probe's follow-up decisions, answer facts in and the next step out,
// without sockets. Timing, limits as they arrive on the wire and
// cancellation are the socket tests' part.

#include "scan/probe_steps.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "scan/probe_rules.hpp"
#include "scan/scan_settings.hpp"

namespace lf {
namespace {

using stage = probeStage;
using act = probeAction;

// Built from the shared constant, so the rows keep testing an exact match if the wording of the
// sentence changes.
const std::string policyError = "{\"error\":\"" + std::string(policyUnavailableSentence) + "\"}";
// A near miss: the same JSON shape and the sentence's opening words, but not the whole of it. It
// must end as no device, so neither a 503 with an error field nor a matching prefix is enough.
const std::string otherError = R"({"error":"Management access policy is unavailable"})";
// The one set-up body in the table that changes the result: both the product and a false
// configured flag have to match. The next two constants each break one half of that pair.
const std::string notConfigured = R"({"product":"tarvik-pylo","configured":false})";
const std::string configured = R"({"product":"tarvik-pylo","configured":true})";
// This product name begins with the right one, so a prefix comparison would wrongly accept it and
// report that the device needs set-up.
const std::string otherProduct = R"({"product":"tarvik-pylo-finder","configured":false})";
constexpr std::string_view json = "application/json";
// Default settings, as a probe uses when nothing is overridden. It has to stay above the two
// limits below, which are read from it during initialization in order of definition.
const probeSettings limits;
const std::uint64_t findBodyMax = limits.findBodyMax;
const std::uint64_t policyBodyMax = limits.policyBodyMax;

// Facts known once the head has arrived and before any body is read. An absent type or length
// means that the device sent no such header, which is different from an empty or zero value.
answerFacts head(stage s, int status, std::optional<std::string_view> type = json,
                 std::optional<std::uint64_t> length = std::nullopt) {
    return answerFacts{.stage = s, .answered = true, .status = status, .contentType = type, .contentLength = length};
}
// Leaves everything but the stage at its default, which stands for a request that got no answer.
answerFacts silent(stage s) { return answerFacts{.stage = s}; }
// Facts after a body read. No text means that the read failed. Type and length stay unset, because
// they were already judged at the head stage.
answerFacts body(stage s, int status, std::optional<std::string_view> text) {
    return answerFacts{.stage = s, .answered = true, .status = status, .body = text};
}
// Steps that read nothing carry a limit of 0, and the loop below checks that too.
probeStep ends(act a) { return probeStep{a, 0}; }
probeStep read(std::uint64_t n) { return probeStep{act::readBody, n}; }

TEST(probeSteps, followUpTable) {
    struct row {
        const char* name;
        answerFacts facts;
        probeStep next;
    };
    // Rows are independent, but together they trace whole probes: a find 403 asks for the policy,
    // a 503 there is read up to the policy limit, and the exact sentence makes a possible device.
    // A declared length of 2000 lies between the two limits, so it is read at the find and set-up
    // stages but refused at the policy stage.
    const row rows[] = {
        {"no find answer", silent(stage::findHead), ends(act::noDevice)},
        {"find 403 of any type", head(stage::findHead, 403, "text/html"), ends(act::askPolicy)},
        {"find 403 without a type", head(stage::findHead, 403, std::nullopt), ends(act::askPolicy)},
        {"find 200, length unknown", head(stage::findHead, 200), read(findBodyMax)},
        {"find 503 declaring the limit", head(stage::findHead, 503, json, findBodyMax), read(findBodyMax)},
        {"find 503 declaring 2000 bytes", head(stage::findHead, 503, json, 2000), read(findBodyMax)},
        {"find 200 declaring one byte over", head(stage::findHead, 200, json, findBodyMax + 1), ends(act::noDevice)},
        {"find 200 as text/json", head(stage::findHead, 200, "text/json"), ends(act::noDevice)},
        {"find 200 without a type", head(stage::findHead, 200, std::nullopt), ends(act::noDevice)},
        {"find 404", head(stage::findHead, 404), ends(act::noDevice)},
        {"find 301", head(stage::findHead, 301), ends(act::noDevice)},
        {"find 500", head(stage::findHead, 500), ends(act::noDevice)},

        {"find 503 with the policy sentence", body(stage::findBody, 503, policyError), ends(act::possibleDevice)},
        {"find 503 with another sentence", body(stage::findBody, 503, otherError), ends(act::noDevice)},
        {"find 503 body unreadable", body(stage::findBody, 503, std::nullopt), ends(act::noDevice)},
        {"find 200 body", body(stage::findBody, 200, "{}"), ends(act::judgeFind)},
        {"find 200 with the policy sentence", body(stage::findBody, 200, policyError), ends(act::judgeFind)},
        {"find 200 body unreadable", body(stage::findBody, 200, std::nullopt), ends(act::noDevice)},

        {"record for this address", answerFacts{.stage = stage::findRecord, .recordFound = true}, ends(act::askSetup)},
        {"no record for this address", answerFacts{.stage = stage::findRecord}, ends(act::noDevice)},

        {"no bootstrap answer after a refusal", silent(stage::policyHead), ends(act::noDevice)},
        {"bootstrap 503 after a refusal", head(stage::policyHead, 503), read(policyBodyMax)},
        {"bootstrap 503 declaring the limit", head(stage::policyHead, 503, json, policyBodyMax), read(policyBodyMax)},
        {"bootstrap 503 declaring one byte over", head(stage::policyHead, 503, json, policyBodyMax + 1),
         ends(act::noDevice)},
        {"bootstrap 503 declaring 2000 bytes", head(stage::policyHead, 503, json, 2000), ends(act::noDevice)},
        {"bootstrap 503 as text/plain", head(stage::policyHead, 503, "text/plain"), ends(act::noDevice)},
        {"bootstrap 200 after a refusal", head(stage::policyHead, 200), ends(act::noDevice)},
        {"bootstrap 403 after a refusal", head(stage::policyHead, 403), ends(act::noDevice)},
        {"policy sentence after a refusal", body(stage::policyBody, 503, policyError), ends(act::possibleDevice)},
        {"another sentence after a refusal", body(stage::policyBody, 503, otherError), ends(act::noDevice)},
        {"policy body unreadable", body(stage::policyBody, 503, std::nullopt), ends(act::noDevice)},

        // A found device stays found whatever its set-up answer does.
        {"no set-up answer", silent(stage::setupHead), ends(act::device)},
        {"set-up 404", head(stage::setupHead, 404), ends(act::device)},
        {"set-up 503", head(stage::setupHead, 503), ends(act::device)},
        {"set-up 200", head(stage::setupHead, 200), read(findBodyMax)},
        {"set-up 200 as text/plain", head(stage::setupHead, 200, "text/plain"), ends(act::device)},
        {"set-up 200 declaring one byte over", head(stage::setupHead, 200, json, findBodyMax + 1), ends(act::device)},
        // Over the policy limit, within the find limit: the set-up answer is read.
        {"set-up 200 declaring 2000 bytes", head(stage::setupHead, 200, json, 2000), read(findBodyMax)},
        {"set-up says not configured", body(stage::setupBody, 200, notConfigured), ends(act::deviceNeedsSetup)},
        {"set-up says configured", body(stage::setupBody, 200, configured), ends(act::device)},
        {"another product not configured", body(stage::setupBody, 200, otherProduct), ends(act::device)},
        {"set-up body unreadable", body(stage::setupBody, 200, std::nullopt), ends(act::device)},
    };
    for (const row& r : rows) {
        // The checks below share their source lines for every row, so only this name tells which
        // row failed.
        SCOPED_TRACE(r.name);
        const probeStep got = nextProbeStep(r.facts, limits);
        // Compared as integers so that a failure prints readable numbers. A failed check does not
        // stop the loop, so the remaining rows still run.
        EXPECT_EQ(static_cast<int>(got.action), static_cast<int>(r.next.action));
        // The action alone would not show a body being read under the wrong stage's limit.
        EXPECT_EQ(got.bodyMax, r.next.bodyMax);
    }
}

}  // namespace
}  // namespace lf

// The probe's state machine fed its events by hand: no sockets, no clocks.
// Each row is one probe from start to finish, every action checked on the way.

#include "scan/probe_machine.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/probe_rules.hpp"

namespace lf {

// Stands in lf itself, beside the action type: GoogleTest finds it by argument-dependent lookup,
// which does not look into the unnamed namespace below. Only the fields that matter to the kind
// are printed.
std::ostream& operator<<(std::ostream& os, const probeMachineAction& a) {
    // Indexed by the enum's value, so the words must keep the order of the kinds in
    // probeMachineAction. A new kind needs a word here, or the lookup runs past the end.
    static const char* const kinds[] = {"connect", "send", "readBody", "finish"};
    os << kinds[static_cast<int>(a.what)];
    if (a.what == probeMachineAction::kind::connect) os << (a.request == probeRequest::find ? " find" : " bootstrap");
    if (a.what == probeMachineAction::kind::readBody) os << ' ' << a.bodyMax;
    if (a.what == probeMachineAction::kind::finish) {
        os << (a.found ? " device " + std::string(statusWord(*a.found)) : std::string(" none"));
    }
    return os;
}

namespace {

using act = probeMachineAction;
using event = probeEvent;

const ipv4 probed(10, 0, 0, 5);
// Default settings, the same as a row gets when it names none. Rows take their expected body
// limits from here, so they follow a change of the defaults.
const probeSettings limits;
constexpr std::string_view json = "application/json";

// Built from the shared constant, so the body follows any change to its wording.
const std::string policyError = "{\"error\":\"" + std::string(policyUnavailableSentence) + "\"}";
// The two set-up answers differ in the boolean alone: false leads to needsSetup, true leaves the
// status the find record sent.
const std::string notConfigured = R"({"product":"tarvik-pylo","configured":false})";
const std::string configured = R"({"product":"tarvik-pylo","configured":true})";

// A find answer whose one entry claims `claimed` and names two neighbours.
std::string findBody(const std::string& claimed) {
    // The claimed address comes first and the neighbours after it, an order the hints must keep.
    // The "ready" near the end is the device's own status word, which the rows expect back
    // whenever the set-up exchange changes nothing.
    return R"({"schema":1,"product":"tarvik-pylo-finder","discovery":{"method":"mdns","status":"complete"},)"
           R"("devices":[{"id":"0123456789abcdef0123456789abcdef","name":"Pylo","hostname":"pylo",)"
           R"("addresses":[")" +
           claimed +
           R"(","10.0.0.7","10.0.0.8"],"http_port":80,"https_port":443,"preferred_scheme":"https",)"
           R"("status":"ready"}]})";
}
// Bodies are named: an event holds a view of its body.
const std::string foundHere = findBody("10.0.0.5");
const std::string foundElsewhere = findBody("10.0.0.9");

// In these builders, fields that an action does not use keep their defaults.
act connect(probeRequest r) { return act{.what = act::kind::connect, .request = r}; }
const act connectFind = connect(probeRequest::find);
const act connectBootstrap = connect(probeRequest::bootstrap);
const act send{.what = act::kind::send};
act readUpTo(std::uint64_t n) { return act{.what = act::kind::readBody, .bodyMax = n}; }
act finish(std::optional<deviceStatus> found) { return act{.what = act::kind::finish, .found = found}; }
const act noDevice = finish(std::nullopt);

// With no length given, the head declares none, so the machine cannot refuse the body beforehand
// and must ask for a bounded read.
event head(int status, std::optional<std::string_view> type = json,
           std::optional<std::uint64_t> length = std::nullopt) {
    return event::head(status, type, length);
}

// Event and the action it must lead to.
struct step {
    // Fed to resume, which must return exactly the action beside it.
    event happened;
    act next;
};

// The last two members have defaults, so most rows stop after the status: no hints, default
// settings.
struct row {
    const char* name;
    std::vector<step> steps;              // after start(), which connects for the find request
    std::optional<std::string> status;    // the record's status at the end; none: no device
    std::vector<std::string> hints = {};  // the neighbours the probe hands back
    probeSettings settings = probeSettings{};
};

// The find exchange up to its body, answered 200.
std::vector<step> found(const std::string& body = foundHere) {
    // The event keeps a view of body, so the string must outlive the returned steps; a temporary
    // passed here would leave the view dangling. The steps end as the second connection is asked
    // for, so a row goes on with the outcome of that connection.
    return {
        {event::connected(), send}, {head(200), readUpTo(limits.findBodyMax)}, {event::bodyOf(body), connectBootstrap}};
}
// Puts a row's own steps behind the shared opening, in order.
std::vector<step> operator+(std::vector<step> a, const std::vector<step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(probeMachine, probesFromStartToFinish) {
    const std::vector<std::string> twoHints = {"10.0.0.7", "10.0.0.8"};
    // Once a find record names the probed address, a refused, silent, cut off or 404 set-up
    // exchange still ends in a device with the status it sent; only a cancel drops it. After a 403
    // there is no record to fall back on, so silence there yields none. The body limit depends on
    // the path too: 2000 declared bytes are read after a good record, but exceed the policy limit
    // after a 403. In the last row 600 declared bytes exceed a find limit of 500.
    const std::vector<row> rows = {
        {"connection refused", {{event::error(), noDevice}}, std::nullopt},
        {"connect time-out", {{event::timeOut(), noDevice}}, std::nullopt},
        {"cancelled while connecting", {{event::cancel(), noDevice}}, std::nullopt},
        {"no head in time", {{event::connected(), send}, {event::timeOut(), noDevice}}, std::nullopt},
        {"find 404", {{event::connected(), send}, {head(404), noDevice}}, std::nullopt},
        {"find body cut off",
         {{event::connected(), send}, {head(200), readUpTo(limits.findBodyMax)}, {event::error(), noDevice}},
         std::nullopt},
        {"find 200 declaring one byte over the limit",
         {{event::connected(), send}, {head(200, json, limits.findBodyMax + 1), noDevice}},
         std::nullopt},
        {"a record for another address: no follow-up, the hints stay",
         {{event::connected(), send},
          {head(200), readUpTo(limits.findBodyMax)},
          {event::bodyOf(foundElsewhere), noDevice}},
         std::nullopt,
         {"10.0.0.9", "10.0.0.7", "10.0.0.8"}},

        {"found, not configured",
         found() + std::vector<step>{{event::connected(), send},
                                     {head(200), readUpTo(limits.findBodyMax)},
                                     {event::bodyOf(notConfigured), finish(deviceStatus::needsSetup)}},
         "needs_setup", twoHints},
        {"found, configured",
         found() + std::vector<step>{{event::connected(), send},
                                     {head(200), readUpTo(limits.findBodyMax)},
                                     {event::bodyOf(configured), finish(deviceStatus::sent)}},
         "ready", twoHints},
        // Between the policy limit and the find limit: the set-up answer is read.
        {"found, set-up answer declaring 2000 bytes",
         found() + std::vector<step>{{event::connected(), send},
                                     {head(200, json, 2000), readUpTo(limits.findBodyMax)},
                                     {event::bodyOf(notConfigured), finish(deviceStatus::needsSetup)}},
         "needs_setup", twoHints},
        {"found, set-up refused", found() + std::vector<step>{{event::error(), finish(deviceStatus::sent)}}, "ready",
         twoHints},
        {"found, set-up head times out",
         found() + std::vector<step>{{event::connected(), send}, {event::timeOut(), finish(deviceStatus::sent)}},
         "ready", twoHints},
        {"found, set-up body cut off",
         found() + std::vector<step>{{event::connected(), send},
                                     {head(200), readUpTo(limits.findBodyMax)},
                                     {event::error(), finish(deviceStatus::sent)}},
         "ready", twoHints},
        {"found, set-up 404",
         found() + std::vector<step>{{event::connected(), send}, {head(404), finish(deviceStatus::sent)}}, "ready",
         twoHints},
        // Reporting a cancelled scan is the pool's business: the probe yields none.
        {"found, cancelled during set-up",
         found() + std::vector<step>{{event::connected(), send}, {event::cancel(), noDevice}}, std::nullopt, twoHints},

        {"refused, then the policy error",
         {{event::connected(), send},
          {head(403, "text/html"), connectBootstrap},
          {event::connected(), send},
          {head(503, "application/json; charset=utf-8"), readUpTo(limits.policyBodyMax)},
          {event::bodyOf(policyError), finish(deviceStatus::needsConsoleRepair)}},
         "needs_console_repair"},
        {"refused, policy error declaring 2000 bytes",
         {{event::connected(), send},
          {head(403), connectBootstrap},
          {event::connected(), send},
          {head(503, json, 2000), noDevice}},
         std::nullopt},
        {"refused, bootstrap silent",
         {{event::connected(), send},
          {head(403), connectBootstrap},
          {event::connected(), send},
          {event::timeOut(), noDevice}},
         std::nullopt},
        {"find 503 with the policy sentence",
         {{event::connected(), send},
          {head(503, json, 2000), readUpTo(limits.findBodyMax)},
          {event::bodyOf(policyError), finish(deviceStatus::needsConsoleRepair)}},
         "needs_console_repair"},

        {"a finished probe stays finished",
         {{event::error(), noDevice}, {event::connected(), noDevice}, {event::bodyOf(foundHere), noDevice}},
         std::nullopt},
        {"a body while connecting counts as no answer", {{event::bodyOf(foundHere), noDevice}}, std::nullopt},
        {"the hint cap is the settings'",
         found() + std::vector<step>{{event::error(), finish(deviceStatus::sent)}},
         "ready",
         {"10.0.0.7"},
         probeSettings{.hintCap = 1}},
        {"the body limits are the settings'",
         {{event::connected(), send}, {head(503, json, 600), noDevice}},
         std::nullopt,
         {},
         probeSettings{.findBodyMax = 500}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new machine for each row, as a finished one answers every later event with finish.
        probeMachine machine(probed, r.settings);
        // start comes first and takes no event; each later action is the answer to one.
        EXPECT_EQ(machine.start(), connectFind);
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
            // EXPECT lets the row run on after a mismatch, so the lowest event number reported is
            // the one to look at; later ones may just follow from it.
            EXPECT_EQ(machine.resume(r.steps[i].happened), r.steps[i].next) << "after event " << i;
        }
        // Taken only after the last step, when the machine has finished.
        const std::optional<pylo> device = machine.takeDevice();
        EXPECT_EQ(device.has_value(), r.status.has_value());
        // Both are checked because the EXPECT above does not stop the test, and either one may be
        // empty after a mismatch.
        if (device && r.status) {
            EXPECT_EQ(device->Status, *r.status);
            // Only the probed address is kept, though the find record lists three; the other two
            // come back as hints.
            EXPECT_EQ(device->Addresses, std::vector<std::string>{"10.0.0.5"});
            if (*r.status == "needs_console_repair") {
                // This device rests on the policy error alone, with no find record behind it, so
                // the whole of it must equal what possibleDevice makes from the address.
                EXPECT_EQ(*device, possibleDevice(probed));
            }
        }
        std::vector<std::string> hints;
        // Hints are read whether or not there is a device: a record for another address and a
        // cancelled set-up both yield none, yet still hand back neighbours. The comparison covers
        // order and number, so a cap of 1 must leave just 10.0.0.7.
        for (ipv4 h : machine.takeHints()) hints.push_back(h.text());
        EXPECT_EQ(hints, r.hints);
    }
}

// Two words have a meaning of their own to the probe and convert both ways. Any other word tried
// here becomes sent, which therefore stands for no single word and is left out of the round trip.
TEST(deviceStatus, wordsAreReadAsWritten) {
    for (deviceStatus s : {deviceStatus::needsSetup, deviceStatus::needsConsoleRepair}) {
        EXPECT_EQ(statusOf(statusWord(s)), s) << statusWord(s);
    }
    // Spelled out as well, since the round trip would still pass if a word changed in both
    // directions at once.
    EXPECT_EQ(statusWord(deviceStatus::needsSetup), "needs_setup");
    EXPECT_EQ(statusWord(deviceStatus::needsConsoleRepair), "needs_console_repair");
    // The match is exact: a capital letter or a trailing space is enough to make it a word of the
    // device's own, and so is an empty status.
    for (std::string_view own : {"", "ready", "Needs_setup", "needs_setup "}) {
        EXPECT_EQ(statusOf(own), deviceStatus::sent) << own;
    }
}

}  // namespace
}  // namespace lf

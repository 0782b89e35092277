// Probes against scripted fake devices on 127.0.0.N:18080, probing from
// 127.0.0.1. Each test owns its own addresses, so tests may run in parallel
// processes; the cases of one test run concurrently on one io_context.

#include "scan/probe.hpp"
#include "scan/probe_pass.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "scan/device_record.hpp"
#include "scan/fake_device.hpp"
#include "scan/probe_rules.hpp"

namespace lf {

void PrintTo(const pylo& p, std::ostream* os) {
    *os << "{id=" << p.ID << " name=" << p.Name << " status=" << p.Status << " http=" << p.HTTPPort
        << " https=" << p.HTTPSPort << "}";
}

namespace {

using namespace std::chrono_literals;
using test::answer;
using test::fakeDevice;
using test::route;
using clock = std::chrono::steady_clock;

const std::string sentence(policyUnavailableSentence);
const std::string findPath(findTarget);
const std::string bootPath(bootstrapTarget);

std::string at(int n) { return "127.0.0." + std::to_string(n); }
ipv4 addr(int n) { return ipv4(127, 0, 0, static_cast<std::uint8_t>(n)); }

// Open descriptors of this process; on Windows, where sockets are handles
// (and under Wine live in another process), always 0.
int openDescriptors() {
    int n = 0;
#if defined(__linux__)
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
#endif
    return n;
}

std::string errorBody(const std::string& text, std::size_t padTo = 0) {
    std::string b = "{\"error\":\"" + text + "\"}";
    if (b.size() < padTo) b.append(padTo - b.size(), ' ');
    return b;
}

std::string findBody(const std::string& ip, const std::string& status = "ready") {
    return R"({"schema":1,"product":"tarvik-pylo-finder","discovery":{"method":"mdns","status":"complete"},)"
           R"("devices":[{"id":"0123456789abcdef0123456789abcdef","name":"Pylo one","hostname":"pylo-one",)"
           R"("addresses":[")" +
           ip + R"("],"http_port":8080,"https_port":8443,"preferred_scheme":"https","status":")" + status + R"("}]})";
}

pylo sentDevice(const std::string& ip, const std::string& status = "ready") {
    return pylo{"0123456789abcdef0123456789abcdef", "Pylo one", "pylo-one", {ip}, 8080, 8443, "https", status};
}

std::string expectedRequest(const std::string& target, const std::string& ip) {
    std::string r = "GET " + target + " HTTP/1.1\r\nHost: " + ip + ":18080\r\n";
    if (target == findPath) r += "Accept: application/json\r\n";
    return r + "Connection: close\r\n\r\n";
}

answer policyError(std::string contentType = "application/json", std::string body = errorBody(sentence)) {
    return answer(503, std::move(contentType), std::move(body));
}
answer refused(std::string contentType = "text/plain") { return answer(403, std::move(contentType), "<p>refused</p>"); }
std::string bootstrapBody(const std::string& configured, const std::string& product = "tarvik-pylo") {
    std::string b = R"({"product":")" + product + "\"";
    if (!configured.empty()) b += R"(,"configured":)" + configured;
    return b + "}";
}

// The answer with its status line replaced.
std::string withStatusLine(const answer& a, const std::string& line) {
    const std::string raw = test::rawAnswer(a);
    return line + raw.substr(raw.find("\r\n"));
}

// The answer with a header line that makes its head exactly `bytes` long:
// status line, header lines and the blank line.
std::string headOf(std::size_t bytes, answer a) {
    a.extraHeaders.push_back("X-Pad: ");
    const std::size_t bare = test::rawAnswer(a).size() - a.body.size();
    a.extraHeaders.back().append(bytes - bare, 'p');
    return test::rawAnswer(a);
}

// An interim answer whose head is exactly `bytes` long.
std::string earlyHintsOf(std::size_t bytes) {
    const std::string start = "HTTP/1.1 103 Early Hints\r\nLink: <";
    const std::string end = ">; rel=preload\r\n\r\n";
    return start + std::string(bytes - start.size() - end.size(), 'l') + end;
}

// The same, with a status line that has no reason phrase ("HTTP/1.1 503").
std::string bareHeadOf(std::size_t bytes, answer a) {
    const std::string raw = headOf(bytes + 2, std::move(a));
    return raw.substr(0, 12) + raw.substr(raw.find("\r\n"));
}

// Writes the first `split` bytes, then the rest a moment later, each in a
// segment of its own, so the finder reads them apart.
route inTwoReads(std::string bytes, std::size_t split) {
    struct halves {
        std::string first, second;
    };
    return test::withState(halves{bytes.substr(0, split), bytes.substr(split)},
                           [](halves h, test::socketPtr s) -> asio::awaitable<void> {
                               boost::system::error_code ignored;
                               s->set_option(test::tcp::no_delay(true), ignored);
                               const bool wrote = co_await fakeDevice::send(s, std::move(h.first));
                               if (!wrote) co_return;
                               asio::steady_timer pause(s->get_executor(), 50ms);
                               auto [ec] = co_await pause.async_wait(test::tupled);
                               if (!ec) co_await fakeDevice::send(s, std::move(h.second));
                           });
}

const std::string continueHead = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string earlyHints = "HTTP/1.1 103 Early Hints\r\nLink: </finder.css>; rel=preload; as=style\r\n\r\n";

struct outcome {
    bool done = false;
    std::optional<pylo> device;
    clock::duration took{};
    clock::time_point finished{};
};

asio::awaitable<void> probeInto(contextPtr ctx, clientPtr client, ipv4 a, outcome* out) {
    const auto start = clock::now();
    out->device = co_await probePylo(std::move(ctx), std::move(client), a);
    out->finished = clock::now();
    out->took = out->finished - start;
    out->done = true;
}

// Runs the spawned probes to their end (30 s at most), then lets the devices wind down.
void runToEnd(asio::io_context& io, std::vector<std::unique_ptr<fakeDevice>>& devices,
              const std::vector<outcome>& outcomes) {
    auto allDone = [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); };
    const auto limit = clock::now() + 30s;
    while (!allDone() && clock::now() < limit) io.run_one_for(100ms);
    for (auto& d : devices) d->stop();
    io.run();
    io.restart();
}

// Opens the reactor's own descriptors before anything is counted.
void warmUp(asio::io_context& io) {
    test::tcp::socket s(io);
    s.open(test::tcp::v4());
    s.close();
}

// One io_context with the probe client on 127.0.0.1 and a test's devices. The
// descriptors open before any of them are counted, to be compared at the end.
struct probeRig {
    asio::io_context io;
    int before = 0;
    contextPtr ctx = cancelContext::root();
    clientPtr client;
    std::vector<std::unique_ptr<fakeDevice>> devices;

    explicit probeRig(probeSettings settings = {}) : client(probeClient(addr(1), settings)) {
        warmUp(io);
        before = openDescriptors();
    }
    fakeDevice& device(const std::string& ip, std::map<std::string, route> routes) {
        devices.push_back(std::make_unique<fakeDevice>(io, ip, std::move(routes)));
        return *devices.back();
    }
    void spawn(ipv4 a, outcome* out) { asio::co_spawn(io, probeInto(ctx, client, a, out), asio::detached); }
    void run(const std::vector<outcome>& outcomes) { runToEnd(io, devices, outcomes); }
    // Once the devices are gone, nothing of the probes' stays open.
    void expectAllClosed() {
        devices.clear();
        io.run();
        EXPECT_EQ(openDescriptors(), before);
    }
};

// What a case must yield: no device, the possible device, or the device
// record as sent with this status.
struct expect {
    enum { none, possible, sent } kind = none;
    std::string status;
    std::optional<pylo> at(const std::string& ip) const {
        if (kind == possible) return possibleDevice(*ipv4::parse(ip));
        if (kind == sent) return sentDevice(ip, status);
        return std::nullopt;
    }
};
const expect noDevice{};
const expect possibleOne{expect::possible, ""};
expect asSent(std::string status) { return expect{expect::sent, std::move(status)}; }

struct tableCase {
    std::string name;
    std::string ip;
    std::map<std::string, route> routes;  // empty: nothing listens at the address
    expect expected;
    std::vector<std::string> seen;  // the targets the device must see, in order
};

// Cases of one table, each at the next address from `first` on, all probed
// at once from 127.0.0.1 on one io_context.
class probeTable {
public:
    explicit probeTable(int first) : first_(first) {}

    std::string next() const { return at(first_ + static_cast<int>(cases_.size())); }
    void add(std::string name, std::map<std::string, route> routes, expect e,
             std::vector<std::string> seen = {findPath}) {
        cases_.push_back(tableCase{std::move(name), next(), std::move(routes), std::move(e), std::move(seen)});
    }

    void run() {
        probeRig rig;
        std::vector<outcome> outcomes(cases_.size());
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            if (!cases_[i].routes.empty()) rig.device(cases_[i].ip, cases_[i].routes);
            rig.spawn(*ipv4::parse(cases_[i].ip), &outcomes[i]);
        }
        rig.run(outcomes);

        std::size_t d = 0;
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            const auto& c = cases_[i];
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(outcomes[i].done);
            EXPECT_EQ(outcomes[i].device, c.expected.at(c.ip));
            // Every case answers at once or holds after a head that must be
            // refused unread: none may wait for a deadline.
            EXPECT_LT(outcomes[i].took, 3s);
            if (c.routes.empty()) continue;
            const auto& seen = rig.devices[d++]->requests();
            EXPECT_EQ(seen.size(), c.seen.size());
            for (std::size_t r = 0; r < std::min(seen.size(), c.seen.size()); ++r)
                EXPECT_EQ(seen[r], expectedRequest(c.seen[r], c.ip));
        }
        rig.expectAllClosed();
    }

private:
    int first_;
    std::vector<tableCase> cases_;
};

const std::vector<std::string> both = {findPath, bootPath};

TEST(probePylo, answersTable) {
    probeTable t(10);
    const std::string offByOne = "Management access policy is unavailable; review it from the host consola";
    t.add("403 then policy error with charset",
          {{findPath, test::says(refused())}, {bootPath, test::says(policyError("application/json; charset=utf-8"))}},
          possibleOne, both);
    t.add("403 text/html still follows up",
          {{findPath, test::says(refused("text/html"))}, {bootPath, test::says(policyError())}}, possibleOne, both);
    t.add("policy error of 1024 bytes",
          {{findPath, test::says(refused())},
           {bootPath, test::says(policyError("application/json", errorBody(sentence, 1024)))}},
          possibleOne, both);
    t.add("policy error of 1025 bytes",
          {{findPath, test::says(refused())},
           {bootPath, test::says(policyError("application/json", errorBody(sentence, 1025)))}},
          noDevice, both);
    {
        auto a = policyError("application/json", errorBody(sentence, 1025));
        a.declareLength = false;
        t.add("policy error of 1025 bytes, length unknown",
              {{findPath, test::says(refused())}, {bootPath, test::says(a)}}, noDevice, both);
    }
    t.add(
        "policy error declaring 1025, unread",
        {{findPath, test::says(refused())},
         {bootPath, test::saysThenHolds(test::head(503, {"Content-Type: application/json", "Content-Length: 1025"}))}},
        noDevice, both);
    t.add("403 then bootstrap 200",
          {{findPath, test::says(refused())},
           {bootPath, test::says(answer(200, "application/json", bootstrapBody("false")))}},
          noDevice, both);
    t.add("find 503 with the sentence in 2000 bytes",
          {{findPath, test::says(policyError("application/json", errorBody(sentence, 2000)))}}, possibleOne);
    t.add("sentence off by one letter", {{findPath, test::says(policyError("application/json", errorBody(offByOne)))}},
          noDevice);
    t.add("sentence with a trailing full stop",
          {{findPath, test::says(policyError("application/json", errorBody(sentence + ".")))}}, noDevice);
    t.add("Application/JSON passes", {{findPath, test::says(policyError("Application/JSON"))}}, possibleOne);
    t.add("text/json fails", {{findPath, test::says(policyError("text/json"))}}, noDevice);
    t.add("application/problem+json fails", {{findPath, test::says(policyError("application/problem+json"))}},
          noDevice);
    t.add("no Content-Type fails", {{findPath, test::says(policyError(""))}}, noDevice);
    t.add("find declaring 131073, unread",
          {{findPath,
            test::saysThenHolds(test::head(503, {"Content-Type: application/json", "Content-Length: 131073"}))}},
          noDevice);
    {
        auto a = policyError("application/json", errorBody(sentence, 131072));
        a.declareLength = false;
        t.add("find of 131072 bytes, length unknown", {{findPath, test::says(a)}}, possibleOne);
    }
    {
        auto a = policyError("application/json", errorBody(sentence, 131073));
        a.declareLength = false;
        t.add("find of 131073 bytes, length unknown", {{findPath, test::says(a)}}, noDevice);
    }
    t.add("find of 131073 bytes, declared",
          {{findPath, test::says(policyError("application/json", errorBody(sentence, 131073)))}}, noDevice);
    {
        auto a = policyError();
        a.status = 301;
        a.extraHeaders = {"Location: http://" + t.next() + ":18080/moved"};
        t.add("301 not followed", {{findPath, test::says(a)}, {"/moved", test::says(policyError())}}, noDevice);
    }
    {
        auto a = policyError();
        a.extraHeaders = {"X-Pad: " + std::string(7900, 'p')};
        t.add("head just under 8192 bytes", {{findPath, test::says(a)}}, possibleOne);
        a.extraHeaders = {"X-Pad: " + std::string(8200, 'p')};
        t.add("head over 8192 bytes", {{findPath, test::says(a)}}, noDevice);
    }
    {
        // A length and a transfer coding at once: no way to know where the body ends.
        auto a = policyError();
        a.extraHeaders = {"Transfer-Encoding: chunked"};
        t.add("Content-Length with chunked", {{findPath, test::says(a)}}, noDevice);
        a.declareLength = false;
        const std::string whole = errorBody(sentence);
        auto chunk = [](std::string_view data) {
            char size[20];
            std::snprintf(size, sizeof size, "%zx;ext=1\r\n", data.size());
            return size + std::string(data) + "\r\n";
        };
        a.body = chunk(whole.substr(0, 50)) + chunk(whole.substr(50)) + "0\r\nX-Trailer: y\r\n\r\n";
        t.add("chunked policy error", {{findPath, test::says(a)}}, possibleOne);
    }
    t.add("nothing listens", {}, noDevice, {});
    t.run();
}

TEST(probePylo, setUpFollowUpTable) {
    probeTable t(45);
    ASSERT_EQ(extractPylo(findBody(t.next()), *ipv4::parse(t.next())), sentDevice(t.next()))
        << "the fixture must be a find response that the device record accepts";
    auto validFind = [&t] { return test::says(answer(200, "application/json", findBody(t.next()))); };
    auto bootstrap = [](std::string configured, std::string product = "tarvik-pylo") {
        return test::says(answer(200, "application/json; charset=utf-8", bootstrapBody(configured, product)));
    };
    t.add("valid find, not configured", {{findPath, validFind()}, {bootPath, bootstrap("false")}},
          asSent("needs_setup"), both);
    t.add("needs_console_repair from the device, not configured",
          {{findPath, test::says(answer(200, "application/json", findBody(t.next(), "needs_console_repair")))},
           {bootPath, bootstrap("false")}},
          asSent("needs_setup"), both);
    t.add("valid find, configured", {{findPath, validFind()}, {bootPath, bootstrap("true")}}, asSent("ready"), both);
    t.add("valid find, configured missing", {{findPath, validFind()}, {bootPath, bootstrap("")}}, asSent("ready"),
          both);
    t.add("valid find, configured null", {{findPath, validFind()}, {bootPath, bootstrap("null")}}, asSent("ready"),
          both);
    t.add("valid find, another product",
          {{findPath, validFind()}, {bootPath, bootstrap("false", "tarvik-pylo-finder")}}, asSent("ready"), both);
    t.add("valid find, bootstrap 404", {{findPath, validFind()}}, asSent("ready"), both);
    t.add("valid find, bootstrap not JSON",
          {{findPath, validFind()}, {bootPath, test::says(answer(200, "text/plain", bootstrapBody("false")))}},
          asSent("ready"), both);
    t.add("find 200 that names no device here: no follow-up",
          {{findPath, test::says(answer(200, "application/json", findBody("127.0.0.254")))},
           {bootPath, bootstrap("false")}},
          noDevice);
    t.add("find 200 as text/plain", {{findPath, test::says(answer(200, "text/plain", findBody(t.next())))}}, noDevice);
    {
        std::string body = findBody(t.next());
        body.append(probeSettings{}.findBodyMax - body.size(), ' ');
        t.add("find declaring exactly 131072 bytes", {{findPath, test::says(answer(200, "application/json", body))}},
              asSent("ready"), both);
    }
    t.run();
}

// Interim (1xx) answers come before the final one and are read past; a
// status line without a reason phrase is read like any other.
TEST(probePylo, interimAnswersAndBareStatusLines) {
    probeTable t(90);
    auto find = [&t] { return answer(200, "application/json", findBody(t.next())); };
    const auto notConfigured = answer(200, "application/json", bootstrapBody("false"));
    t.add("100 Continue, then the find answer", {{findPath, test::says(continueHead + test::rawAnswer(find()))}},
          asSent("ready"), both);
    t.add("103 Early Hints, then the find answer", {{findPath, test::says(earlyHints + test::rawAnswer(find()))}},
          asSent("ready"), both);
    t.add("100 and 103, then the policy error, byte by byte",
          {{findPath, test::drips("", continueHead + earlyHints + test::rawAnswer(policyError()), 10us)}}, possibleOne);
    t.add("100 before the 403, 102 before the bootstrap's 503",
          {{findPath, test::says(continueHead + test::rawAnswer(refused()))},
           {bootPath, test::says("HTTP/1.1 102 Processing\r\n\r\n" + test::rawAnswer(policyError()))}},
          possibleOne, both);
    t.add("find answer without a reason phrase", {{findPath, test::says(withStatusLine(find(), "HTTP/1.1 200"))}},
          asSent("ready"), both);
    t.add("find answer with an empty reason phrase", {{findPath, test::says(withStatusLine(find(), "HTTP/1.1 200 "))}},
          asSent("ready"), both);
    t.add("interim and final answers without reason phrases",
          {{findPath, test::says("HTTP/1.1 100\r\n\r\n" + withStatusLine(find(), "HTTP/1.1 200"))}}, asSent("ready"),
          both);
    t.add("bootstrap without a reason phrase",
          {{findPath, test::says(find())}, {bootPath, test::says(withStatusLine(notConfigured, "HTTP/1.1 200"))}},
          asSent("needs_setup"), both);
    t.add("HTTP/1.0 without a reason phrase", {{findPath, test::says(withStatusLine(find(), "HTTP/1.0 200"))}},
          asSent("ready"), both);
    // Nobody asked to switch protocols: what follows a 101 is not HTTP.
    t.add("101 Switching Protocols, then the find answer",
          {{findPath, test::says("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n" +
                                 test::rawAnswer(find()))}},
          noDevice);
    t.add("an interim answer and nothing after it", {{findPath, test::says(continueHead)}}, noDevice);
    t.add("a four-digit status", {{findPath, test::says(withStatusLine(find(), "HTTP/1.1 2000"))}}, noDevice);
    t.add("letters for a status", {{findPath, test::says(withStatusLine(find(), "HTTP/1.1 abc"))}}, noDevice);
    t.add("no space after the version", {{findPath, test::says(withStatusLine(find(), "HTTP/1.1_200"))}}, noDevice);
    t.run();
}

// 8192 bytes of head pass and 8193 do not, however the head arrives. The
// limit holds for each head: an interim answer has its own.
TEST(probePylo, answerHeadLimitIsExact) {
    // A head dripped whole takes 8192 timer waits. Wine's timers tick at half a
    // millisecond at best and at the system's 15.6 ms on a busy machine, which
    // would outlast the 4.5 s head time-out there, so under Windows only the
    // last 32 bytes before the limit come one by one.
#ifdef _WIN32
    static constexpr std::size_t atOnce = 8192 - 32;
#else
    static constexpr std::size_t atOnce = 0;
#endif
    auto dripped = [](std::string head, std::size_t first) {
        first = std::max(first, atOnce);
        return test::drips(head.substr(0, first), head.substr(first), 10us);
    };
    probeTable t(110);
    ASSERT_EQ(headOf(8192, policyError()).find("\r\n\r\n"), 8188u);
    ASSERT_EQ(earlyHintsOf(8193).find("\r\n\r\n"), 8189u);
    t.add("8192 bytes at once", {{findPath, test::says(headOf(8192, policyError()))}}, possibleOne);
    t.add("8193 bytes at once", {{findPath, test::says(headOf(8193, policyError()))}}, noDevice);
    t.add("8192 bytes byte by byte", {{findPath, dripped(headOf(8192, policyError()), 0)}}, possibleOne);
    t.add("8193 bytes byte by byte", {{findPath, dripped(headOf(8193, policyError()), 0)}}, noDevice);
    ASSERT_TRUE(headOf(8193, policyError()).starts_with("HTTP/1.1 503 X\r\n"));
    t.add("start line first, then 8193 bytes in all", {{findPath, dripped(headOf(8193, policyError()), 16)}}, noDevice);
    // The read that reaches the limit brings the head's end and the body with it.
    t.add("8192 bytes, the last read crossing the limit", {{findPath, inTwoReads(headOf(8192, policyError()), 8000)}},
          possibleOne);
    t.add("8193 bytes, the last read crossing the limit", {{findPath, inTwoReads(headOf(8193, policyError()), 8000)}},
          noDevice);
    // The space that reading a bare status line adds is not the device's byte.
    ASSERT_EQ(bareHeadOf(8192, policyError()).find("\r\n\r\n"), 8188u);
    ASSERT_TRUE(bareHeadOf(8192, policyError()).starts_with("HTTP/1.1 503\r\n"));
    t.add("8192 bytes under a bare status line, in two reads",
          {{findPath, inTwoReads(bareHeadOf(8192, policyError()), 10)}}, possibleOne);
    t.add("8193 bytes under a bare status line, in two reads",
          {{findPath, inTwoReads(bareHeadOf(8193, policyError()), 10)}}, noDevice);
    // 8192 bytes and no end: nothing more can make a head of it, so the probe
    // ends now rather than at the head time-out.
    t.add("8192 bytes without the head's end, then silence",
          {{findPath, test::saysThenHolds(headOf(8193, policyError()).substr(0, 8192))}}, noDevice);
    t.add("interim head of 8192 bytes, then the answer",
          {{findPath, test::says(earlyHintsOf(8192) + test::rawAnswer(policyError()))}}, possibleOne);
    t.add("interim head of 8193 bytes, then the answer",
          {{findPath, test::says(earlyHintsOf(8193) + test::rawAnswer(policyError()))}}, noDevice);
    t.add("interim and final heads of 8192 bytes each",
          {{findPath, test::says(earlyHintsOf(8192) + earlyHintsOf(8192) + headOf(8192, policyError()))}}, possibleOne);
    t.add("403 head of 8193 bytes",
          {{findPath, test::says(headOf(8193, refused()))}, {bootPath, test::says(policyError())}}, noDevice);
    t.add("bootstrap head of 8193 bytes",
          {{findPath, test::says(refused())}, {bootPath, test::says(headOf(8193, policyError()))}}, noDevice, both);
    t.run();
}

// Devices that try to hold the finder or fill its memory: each probe ends as
// none (or, for a silent follow-up, the device as sent) within its limit,
// and no descriptor stays open. The client's time-outs are short, in the
// finder's proportions, so the test lasts as long as the shortened request limit.
TEST(probePylo, hostileDevicesEndWithinTheirLimits) {
    const probeSettings limits{.connectTimeout = 150ms, .headerTimeout = 400ms, .requestTimeout = 800ms};
    // Ended by the head time-out, well before the request limit could.
    const clock::duration byHead = limits.headerTimeout, byHeadAtMost = limits.requestTimeout - 100ms;
    // Ended by the request limit.
    const clock::duration byRequest = limits.requestTimeout, byRequestAtMost = limits.requestTimeout + 500ms;
    // Ended by a size limit, before any time-out.
    const clock::duration atOnce = 0s, atOnceAtMost = limits.headerTimeout - 50ms;
    struct hostile {
        std::string name;
        route find;
        clock::duration atLeast, atMost;
        std::optional<route> bootstrap = std::nullopt;
        bool device = false;  // the device as sent, else none
    };
    // A flood that the finder keeps reading goes out whole; one it stops
    // reading gets no further than the sockets' own buffers.
    std::vector<std::shared_ptr<std::size_t>> floods;
    auto flood = [&floods](std::string first, std::string unit) {
        floods.push_back(std::make_shared<std::size_t>(0));
        return test::floods(std::move(first), std::move(unit), floods.back());
    };
    const std::string json = "Content-Type: application/json";
    const std::string chunked = test::head(200, {json, "Transfer-Encoding: chunked"});
    std::vector<hostile> cases = {
        {"accepts and never answers", test::silent(), byHead, byHeadAtMost},
        {"drips the head", test::drips("", test::rawAnswer(policyError()), 150ms), byHead, byHeadAtMost},
        {"drips the body", test::drips(test::head(503, {json, "Content-Length: 100"}), std::string(100, ' '), 100ms),
         byRequest, byRequestAtMost},
        {"endless header lines", flood("HTTP/1.1 503 X\r\n", "X-Pad: aaaaaaaaaaaaaaaa\r\n"), atOnce, atOnceAtMost},
        {"chunked body that never ends", flood(chunked, "400\r\n" + std::string(1024, ' ') + "\r\n"), atOnce,
         atOnceAtMost},
        {"endless chunk extension", flood(chunked + "1;", "ext=value;"), atOnce, atOnceAtMost},
        {"endless trailer", flood(chunked + "2\r\n{}\r\n0\r\n", "X-Trailer: yyyyyyyy\r\n"), atOnce, atOnceAtMost},
        {"chunk size of 2^63", test::saysThenHolds(chunked + "8000000000000000\r\n{}"), atOnce, atOnceAtMost},
        {"reset mid-body", test::resetsAfter(test::head(503, {json, "Content-Length: 1000"}) + std::string(500, ' ')),
         atOnce, atOnceAtMost},
        {"declares 1 GB", test::saysThenHolds(test::head(200, {json, "Content-Length: 1073741824"}) + "{"), atOnce,
         atOnceAtMost},
        {"refused, then a silent follow-up", test::says(refused()), byHead, byHeadAtMost, test::silent()},
    };
    {
        // Interim answers without end: the head time-out covers them all.
        std::string burst;
        for (int i = 0; i < 40; ++i) burst += i % 2 ? continueHead : earlyHints;
        floods.push_back(std::make_shared<std::size_t>(0));
        cases.push_back({"endless interim answers", test::repeats(burst, 1ms, floods.back()), byHead, byHeadAtMost});
    }
    const int first = 60;
    std::string foundAt = at(first + static_cast<int>(cases.size()));
    // A follow-up that fails does not lose the device.
    cases.push_back({"valid find, silent follow-up", test::says(answer(200, "application/json", findBody(foundAt))),
                     byHead, byHeadAtMost, test::silent(), true});
    ASSERT_LT(first + cases.size() + 1, 80u);

    probeRig rig(limits);
    std::vector<outcome> outcomes(cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::map<std::string, route> routes = {{findPath, cases[i].find}};
        if (cases[i].bootstrap) routes[bootPath] = *cases[i].bootstrap;
        rig.device(at(first + static_cast<int>(i)), routes);
        rig.spawn(addr(first + static_cast<int>(i)), &outcomes[i]);
    }
    {
        const test::fullListener full(rig.io, at(79));
        rig.spawn(addr(79), &outcomes.back());
        rig.run(outcomes);
    }
    cases.push_back({"connection never completes", {}, limits.connectTimeout - 10ms, limits.headerTimeout});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outcomes[i].done);
        if (cases[i].device) {
            EXPECT_EQ(outcomes[i].device, sentDevice(foundAt));
        } else {
            EXPECT_EQ(outcomes[i].device, std::nullopt);
        }
        EXPECT_GE(outcomes[i].took, cases[i].atLeast);
        EXPECT_LE(outcomes[i].took, cases[i].atMost);
    }
    for (const auto& sent : floods) EXPECT_LT(*sent, std::size_t{32} << 20);
    rig.expectAllClosed();
}

TEST(probePylo, cancellingEndsWaitingProbesAtOnce) {
    probeRig rig;
    const fakeDevice& waiting = rig.device(at(80), {{findPath, test::silent()}});
    const fakeDevice& late = rig.device(at(81), {{findPath, test::silent()}});
    // 64 probes wait for answers, one more for a connection that never completes.
    std::optional<test::fullListener> full(std::in_place, rig.io, at(82));
    std::vector<outcome> outcomes(66);
    for (std::size_t i = 0; i < 64; ++i) rig.spawn(addr(80), &outcomes[i]);
    rig.spawn(addr(82), &outcomes[64]);

    const auto limit = clock::now() + 10s;
    while (waiting.requests().size() < 64 && clock::now() < limit) rig.io.run_one_for(100ms);
    ASSERT_EQ(waiting.requests().size(), 64u);
    const auto cancelledAt = clock::now();
    rig.ctx->cancel();
    // A probe that starts on a cancelled context sends nothing.
    rig.spawn(addr(81), &outcomes.back());
    rig.run(outcomes);

    for (const auto& o : outcomes) {
        ASSERT_TRUE(o.done);
        EXPECT_EQ(o.device, std::nullopt);
        // Else the header time-out would end them after 4.5 s, the connect time-out after 0.9 s.
        EXPECT_LT(o.finished - cancelledAt, 500ms);
    }
    for (const auto& r : waiting.requests()) EXPECT_EQ(r, expectedRequest(findPath, at(80)));
    EXPECT_TRUE(late.requests().empty());
    full.reset();
    rig.expectAllClosed();
}

TEST(probePylo, connectionsLeaveFromTheNetworksOwnAddress) {
    probeRig rig;
    const fakeDevice& device = rig.device(at(85), {{findPath, test::says(policyError())}});
    // Bound to 127.0.0.3; then left to the system, which picks 127.0.0.1 on
    // loopback; then a whole pass over a network whose own address is 127.0.0.4.
    struct seen {
        std::vector<outcome> outcomes = std::vector<outcome>(3);
        std::vector<scanEvent> events;
        maybeError passError;
    } got;
    auto inTurn = [](seen* into) -> asio::awaitable<void> {
        const contextPtr root = cancelContext::root();
        const clientPtr bound = probeClient(addr(3)), unbound = probeClient(ipv4{});
        co_await probeInto(root, bound, addr(85), &into->outcomes[0]);
        co_await probeInto(root, unbound, addr(85), &into->outcomes[1]);
        const lan network{"lo", addr(4), ipv4Prefix(addr(0), 24)};
        auto targets = std::make_shared<const targetList>(targetList{{addr(85)}, 1});
        const scanSettings defaults;
        const eventSink sink = test::withState(into, [](seen* s, scanEvent e) -> asio::awaitable<maybeError> {
            s->events.push_back(std::move(e));
            co_return std::nullopt;
        });
        into->passError = co_await scanAddresses(root, targets, sink, network, defaults);
        into->outcomes[2].done = true;
    };
    asio::co_spawn(rig.io, inTurn(&got), asio::detached);
    rig.run(got.outcomes);
    EXPECT_EQ(got.outcomes[0].device, possibleDevice(addr(85)));
    EXPECT_EQ(got.outcomes[1].device, possibleDevice(addr(85)));
    EXPECT_FALSE(got.passError);
    ASSERT_EQ(got.events.size(), 3u);  // progress, device, done
    ASSERT_TRUE(got.events[1].Device);
    EXPECT_EQ(*got.events[1].Device, possibleDevice(addr(85)));
    EXPECT_EQ(device.peers(), (std::vector<std::string>{"127.0.0.3", "127.0.0.1", "127.0.0.4"}));
}

// The body of an exchange that got its head, or none.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited at once
asio::awaitable<std::optional<std::string>> bodyOf(httpExchange& x, std::uint64_t max) {
    httpBody read = co_await x.readBody(max);
    if (read.failed) co_return std::nullopt;
    co_return std::move(read.text);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited at once
asio::awaitable<bool> answered(httpExchange& x) {
    const auto notConnected = co_await x.connect();
    if (notConnected) co_return false;
    const auto noHead = co_await x.send();
    co_return !noHead;
}

// The client's own contract, apart from the probe's checks: the body limit
// holds whatever length the answer declares, and the head reads as sent.
TEST(httpClient, bodyLimitAndHeadAsSent) {
    probeRig rig;
    const std::string body(2000, 'b');
    auto sized = test::rawAnswer(answer(200, "text/plain", body));
    auto twoTypes = test::head(200, {"Content-Type: application/json; q=1", "Content-Type: text/html",
                                     "Transfer-Encoding: chunked"}) +
                    "0\r\n\r\n";
    rig.device(at(88), {{"/", test::says(sized)}});
    rig.device(at(89), {{"/", test::says(twoTypes)}});
    const probeSettings limits;
    const httpClient client(httpClientSettings{.localAddress = {},
                                               .connectTimeout = limits.connectTimeout,
                                               .headerTimeout = limits.headerTimeout,
                                               .requestTimeout = limits.requestTimeout,
                                               .headerLimit = limits.headerLimit});
    struct seen {
        std::optional<std::string> under, exact, chunked;
        std::optional<std::string> type;
        std::optional<std::uint64_t> declared, chunkedDeclared = 7;
        std::vector<outcome> done = std::vector<outcome>(1);
    } got;
    auto run = [](const httpClient* on, seen* into) -> asio::awaitable<void> {
        auto ctx = cancelContext::root();
        const auto ex = co_await asio::this_coro::executor;
        const httpGet sizedGet{addr(88), 18080, "/", ""}, chunkedGet{addr(89), 18080, "/", ""};
        httpExchange a = on->open(ex, ctx, sizedGet);
        const bool first = co_await answered(a);
        if (first) {
            into->declared = a.contentLength();
            into->under = co_await bodyOf(a, 1999);
        }
        httpExchange b = on->open(ex, ctx, sizedGet);
        const bool second = co_await answered(b);
        if (second) into->exact = co_await bodyOf(b, 2000);
        httpExchange c = on->open(ex, ctx, chunkedGet);
        const bool chunked = co_await answered(c);
        if (chunked) {
            into->type = c.contentType();
            into->chunkedDeclared = c.contentLength();
            into->chunked = co_await bodyOf(c, 10);
        }
        into->done[0].done = true;
    };
    asio::co_spawn(rig.io, run(&client, &got), asio::detached);
    rig.run(got.done);
    EXPECT_EQ(got.declared, 2000u);
    EXPECT_EQ(got.under, std::nullopt);
    EXPECT_EQ(got.exact, body);
    EXPECT_EQ(got.type, "application/json; q=1");
    EXPECT_EQ(got.chunkedDeclared, std::nullopt);
    EXPECT_EQ(got.chunked, "");
}

TEST(probeRules, jsonMediaType) {
    struct row {
        std::optional<std::string_view> value;
        bool json;
    };
    const row rows[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;charset", true},  // a flawed parameter list is not held against it
        {"application/json;;=", true},
        {"\tapplication/json\t", true},
        {"text/json", false},
        {"application/problem+json", false},
        {"application/jsonx", false},
        {"application/json x", false},
        {"application /json", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(isJSONMediaType(r.value), r.json) << (r.value ? *r.value : "(absent)");
    }
}

TEST(probeRules, possibleDeviceRecord) {
    const pylo p = possibleDevice(ipv4(192, 168, 1, 20));
    EXPECT_EQ(p, (pylo{"192.168.1.20",
                       "Possible Tarvik Pylo",
                       "",
                       {"192.168.1.20"},
                       18080,
                       18443,
                       "http",
                       "needs_console_repair"}));
}

}  // namespace
}  // namespace lf

/*
 * Builds JSON bodies from small string helpers and checks what the readers make of them. A find
 * response is an envelope around device entries; extractPylo takes from it the record of the entry
 * that lists the probed address, and readFindResponse returns the same record plus hints, the
 * other addresses found in passing entries. Most rows change one thing in a body that would
 * otherwise pass, so the outcome can be put down to that change. The last test covers the bodies a
 * device itself sends, its bootstrap answer and its error answer.
 */
#include "scan/device_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scan/scan_settings.hpp"

namespace lf {
namespace {

const ipv4 probed(192, 168, 1, 20);
const std::string goodID = "0123456789abcdef0123456789abcdef";

// One device entry; `extra` is spliced in before the closing brace.
std::string entry(const std::string& fields) { return "{" + fields + "}"; }

std::string good(const std::string& id = goodID, const std::string& more = "") {
    return entry(R"("id":")" + id +
                 R"(","name":"Living room","hostname":"pylo-1.local",)"
                 R"("addresses":["10.0.0.9","192.168.1.20"],"http_port":80,"https_port":443,)"
                 R"("preferred_scheme":"https")" +
                 more);
}

// An empty discovery leaves out the key together with its comma, so the body stays valid JSON and
// is refused for the absence alone.
std::string response(const std::string& devices,
                     const std::string& head = R"("schema":1,"product":"tarvik-pylo-finder")",
                     const std::string& discovery = R"("discovery":{"method":"mdns","status":"complete"})") {
    std::string out = "{" + head;
    if (!discovery.empty()) out += "," + discovery;
    return out + R"(,"devices":[)" + devices + "]}";
}

// An entry that passes but for one field, given in full.
std::string with(const std::string& field) {
    // The fixed fields come first, so a field given again overrides them, as the last occurrence
    // of a key wins: a call with "http_port":0 sends port 80 and then 0, and 0 is the value that
    // gets checked.
    return entry(R"("id":")" + goodID +
                 R"(","addresses":["192.168.1.20"],"http_port":80,"https_port":443,)"
                 R"("preferred_scheme":"http",)" +
                 field);
}

// Lists one address although good() sends two, because the record keeps just the probed one.
pylo expectedGood(const std::string& id = goodID) {
    return pylo{id, "Living room", "pylo-1.local", {"192.168.1.20"}, 80, 443, "https", ""};
}

TEST(extractPylo, findResponses) {
    // The é put in front takes two bytes in UTF-8, so 318 and 319 letters make names of 320 and
    // 321 bytes. A limit counted in characters would let the longer one, 320 characters, through.
    const std::string name320(318, 'n'), name321(319, 'n');
    // The same step for hostnames: 251 + 2 = 253 bytes pass and 252 + 2 = 254 do not.
    const std::string host253(251, 'h'), host254(252, 'h');
    struct row {
        const char* what;
        std::string body;
        std::optional<pylo> expected;
    };
    const auto withName = [](std::string name) {
        auto p = pylo{goodID, std::move(name), "", {"192.168.1.20"}, 80, 443, "http", ""};
        return p;
    };
    // Two kinds of failure differ here. An entry that breaks a rule, such as a bad id, is passed
    // over and the next is tried; a value of the wrong type, such as a port sent as "80", fails
    // the decode and takes the good entry after it along. Keys match in any case but values do
    // not: Schema is read, while the scheme HTTP is refused. A null entry has an empty id, so it
    // is passed over.
    const std::vector<row> rows = {
        {"a good entry, addresses reduced to the probed one", response(good()), expectedGood()},
        {"first passing entry wins", response(good() + "," + good("ffffffffffffffffffffffffffffffff")), expectedGood()},
        {"a failing entry before a good one", response(good("ABCDEF") + "," + good()), expectedGood()},
        {"an entry for another address is passed over",
         response(with(R"("http_port":80,"addresses":["192.168.1.21"])") + "," + good()), expectedGood()},
        {"leading zeros do not match", response(with(R"("addresses":["192.168.001.020"])")), std::nullopt},
        {"port 1 and 65535 pass", response(with(R"("http_port":1,"https_port":65535)")),
         pylo{goodID, "", "", {"192.168.1.20"}, 1, 65535, "http", ""}},
        {"port 0", response(with(R"("http_port":0)")), std::nullopt},
        {"port -1", response(with(R"("https_port":-1)")), std::nullopt},
        {"port 65536", response(with(R"("https_port":65536)")), std::nullopt},
        {"port 80.0 fails the decode", response(with(R"("http_port":80.0)")), std::nullopt},
        {"port 8e1 fails the decode", response(with(R"("http_port":8e1)")), std::nullopt},
        {"name of 320 bytes with a two-byte character", response(with(R"("name":"é)" + name320 + R"(")")),
         withName("é" + name320)},
        {"name of 321 bytes", response(with(R"("name":"é)" + name321 + R"(")")), std::nullopt},
        {"hostname of 253 bytes", response(with(R"("hostname":"é)" + host253 + R"(")")),
         pylo{goodID, "", "é" + host253, {"192.168.1.20"}, 80, 443, "http", ""}},
        {"hostname of 254 bytes", response(with(R"("hostname":"é)" + host254 + R"(")")), std::nullopt},
        {"id with an upper-case letter", response(good("0123456789ABCDEF0123456789abcdef")), std::nullopt},
        {"id of 31 characters", response(good(goodID.substr(1))), std::nullopt},
        {"id of 33 characters", response(good(goodID + "a")), std::nullopt},
        {"id with a trailing line break", response(good(goodID + "\\n")), std::nullopt},
        {"scheme HTTP", response(with(R"("preferred_scheme":"HTTP")")), std::nullopt},
        {"scheme empty", response(with(R"("preferred_scheme":"")")), std::nullopt},
        {"schema 2", response(good(), R"("schema":2,"product":"tarvik-pylo-finder")"), std::nullopt},
        {"schema as text", response(good(), R"("schema":"1","product":"tarvik-pylo-finder")"), std::nullopt},
        {"schema missing", response(good(), R"("product":"tarvik-pylo-finder")"), std::nullopt},
        {"another product", response(good(), R"("schema":1,"product":"tarvik-pylo")"), std::nullopt},
        {"discovery missing", response(good(), R"("schema":1,"product":"tarvik-pylo-finder")", ""), std::nullopt},
        {"discovery status of another word",
         response(good(), R"("schema":1,"product":"tarvik-pylo-finder")",
                  R"("discovery":{"method":"mdns","status":"done"})"),
         std::nullopt},
        {"discovery partial",
         response(good(), R"("schema":1,"product":"tarvik-pylo-finder")",
                  R"("discovery":{"method":"mdns","status":"partial"})"),
         expectedGood()},
        {"discovery unavailable",
         response(good(), R"("schema":1,"product":"tarvik-pylo-finder")",
                  R"("discovery":{"method":"mdns","status":"unavailable"})"),
         expectedGood()},
        {"discovery by another method",
         response(good(), R"("schema":1,"product":"tarvik-pylo-finder")",
                  R"("discovery":{"method":"ssdp","status":"complete"})"),
         std::nullopt},
        {"keys in another case", response(good(), R"("Schema":1,"PRODUCT":"tarvik-pylo-finder")"), expectedGood()},
        {"unknown keys anywhere",
         response(good(goodID, R"(,"extra":{"deep":[1,{"x":null}]})"),
                  R"("schema":1,"product":"tarvik-pylo-finder","vendor":{"a":[true]})"),
         expectedGood()},
        {"a wrong type in an early entry fails all", response(with(R"("http_port":"80")") + "," + good()),
         std::nullopt},
        {"a device's own status is kept", response(good(goodID, R"(,"status":"rebooting")")),
         [] {
             // The lambda is called on the spot, so the row holds a finished record:
             // expectedGood() with the status word carried over as sent.
             auto p = expectedGood();
             p.Status = "rebooting";
             return p;
         }()},
        {"no devices", response(""), std::nullopt},
        {"devices null",
         R"({"schema":1,"product":"tarvik-pylo-finder","discovery":{"method":"mdns","status":"complete"},"devices":null})",
         std::nullopt},
        {"a null entry is an empty one", response("null," + good()), expectedGood()},
        {"not JSON", "<html></html>", std::nullopt},
        {"two values", response(good()) + "{}", std::nullopt},
        {"white space around is fine", " \n\t" + response(good()) + "\r\n", expectedGood()},
    };
    for (const row& r : rows) {
        EXPECT_EQ(extractPylo(r.body, probed), r.expected) << r.what << "\n" << r.body;
    }
}

// An entry that passes tests 1 to 6 and lists `addresses` (a JSON array body).
std::string listing(const std::string& addresses, const std::string& id = goodID) {
    // Lists only what the caller gives; without the probed address the entry can supply hints but
    // not the record.
    return entry(R"("id":")" + id + R"(","addresses":[)" + addresses +
                 R"(],"http_port":80,"https_port":443,)"
                 R"("preferred_scheme":"http")");
}

std::string quotedRun(std::uint32_t first, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? ",\"" : "\"") + ipv4(first + static_cast<std::uint32_t>(i)).text() + "\"";
    return out;
}

TEST(readFindResponse, hints) {
    // device says only whether a record is expected; its contents are compared with extractPylo's
    // result in the loop.
    struct row {
        const char* what;
        std::string body;
        std::vector<std::string> hints;
        bool device;
    };
    const std::uint32_t ten = ipv4(10, 0, 0, 0).value();
    std::vector<std::string> first64;
    for (int i = 1; i <= 64; ++i) first64.push_back(ipv4(ten + static_cast<std::uint32_t>(i)).text());
    const std::vector<row> rows = {
        {"the device's other address, never the probed one", response(good()), {"10.0.0.9"}, true},
        {"only the exact dotted-decimal form",
         response(listing(R"("192.168.001.021"," 10.0.0.1","10.0.0.2 ","10.0.0.256","1.2.3","","10.0.0.3","1.2.3.4.5",)"
                          R"("010.0.0.4","10.0.0.5"," ","192.168.1.20"," 192.168.1.20")")),
         {"10.0.0.3", "10.0.0.5"},
         true},
        {"entries that fail a test give nothing, later ones do",
         response(listing(R"("10.0.0.1")", "ABCDEF") + "," + with(R"("addresses":["10.0.0.2"],"http_port":0)") + "," +
                  with(R"("addresses":["10.0.0.3"],"preferred_scheme":"HTTP")") + "," +
                  with(R"("addresses":["10.0.0.4"],"name":")" + std::string(321, 'n') + "\"") + "," +
                  listing(R"("10.0.0.5")")),
         {"10.0.0.5"},
         false},
        {"entries after the device's own still count, repeats once",
         response(good() + "," + listing(R"("10.0.0.9","10.0.0.7","10.0.0.7")") + "," + listing(R"("10.0.0.8")")),
         {"10.0.0.9", "10.0.0.7", "10.0.0.8"},
         true},
        {"at most 64, repeats take no place",
         response(listing(R"("10.0.0.1","10.0.0.1",)" + quotedRun(ten + 1, 100)) + "," + good()), first64, true},
        {"a wrong product gives no hints",
         response(listing(R"("10.0.0.1")"), R"("schema":1,"product":"other")"),
         {},
         false},
        {"a missing discovery gives no hints",
         response(listing(R"("10.0.0.1")"), R"("schema":1,"product":"tarvik-pylo-finder")", ""),
         {},
         false},
        {"a wrong type anywhere gives no hints",
         response(listing(R"("10.0.0.1")") + "," + with(R"("name":5)")),
         {},
         false},
    };
    for (const row& r : rows) {
        const findReading reading = readFindResponse(r.body, probed, probeSettings{}.hintCap);
        // Turned into text so that a mismatch prints as addresses; comparing vectors checks their
        // order as well.
        std::vector<std::string> hints;
        hints.reserve(reading.hints.size());
        for (ipv4 h : reading.hints) hints.push_back(h.text());
        EXPECT_EQ(hints, r.hints) << r.what;
        EXPECT_EQ(reading.device.has_value(), r.device) << r.what;
        // The record is extractPylo's, whatever the hints.
        EXPECT_EQ(reading.device, extractPylo(r.body, probed)) << r.what;
    }
}

// The strings with a line break at the end or a space in front are 32 characters long, so a length
// check alone would accept them; the characters have to be tested, first and last included.
TEST(extractPylo, idPattern) {
    EXPECT_TRUE(matchesIDPattern(goodID));
    for (const std::string& bad :
         std::vector<std::string>{"", goodID.substr(1), goodID + "0", "g123456789abcdef0123456789abcdef",
                                  goodID.substr(0, 31) + "\n", " " + goodID.substr(1)}) {
        EXPECT_FALSE(matchesIDPattern(bad)) << bad;
    }
}

// Configured has three states: true, false and absent. ASSERT_TRUE comes before each dereference
// because an empty optional means that the body was refused.
TEST(deviceBodies, bootstrapAndError) {
    auto b = decodeBootstrapResponse(R"({"product":"tarvik-pylo","configured":false})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Product, "tarvik-pylo");
    // Compared as an optional, because false as sent and a missing key have to stay distinct.
    EXPECT_EQ(b->Configured, std::optional<bool>(false));
    auto missing = decodeBootstrapResponse(R"({"product":"tarvik-pylo"})");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->Configured);
    // Configured folds onto the key configured, so these are two occurrences of one field.
    auto null = decodeBootstrapResponse(R"({"product":"tarvik-pylo","configured":true,"Configured":null})");
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->Configured);  // the last occurrence, null, leaves it absent
    // A wrong type refuses the whole body; it is not read as an absent value.
    EXPECT_FALSE(decodeBootstrapResponse(R"({"configured":"false"})"));
    EXPECT_FALSE(decodeBootstrapResponse(R"({"configured":0})"));

    auto e =
        decodeErrorResponse(R"({"error":"Management access policy is unavailable; review it from the host console"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Error, "Management access policy is unavailable; review it from the host console");
    EXPECT_FALSE(decodeErrorResponse(R"({"error":["x"]})"));
    EXPECT_FALSE(decodeErrorResponse(R"("just text")"));
}

}  // namespace
}  // namespace lf

/*
 * Checks the text that scan events turn into as JSON lines, byte for byte, in the default escaping
 * for the stream and in the stricter one for a terminal. Whole events go through eventLine; single
 * strings go through appendJSONString, where tables pair input bytes with the expected literal.
 * The last test joins the terminal escaping to terminalSafe by holding both to unsafeChar over the
 * Unicode range. Expected text is spelled out in full, so a changed key order, a dropped field or
 * a different escape fails here.
 */
#include "app/json_lines.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/terminal_text.hpp"
#include "core/unsafe_chars.hpp"
#include "core/utf8.hpp"

namespace lf {
namespace {

// Only name and status vary; the other fields are fixed because the expected lines below repeat
// them literally.
std::shared_ptr<const pylo> device(std::string name, std::string status) {
    // Filled by position, so the values must keep the order in which pylo declares its fields.
    return std::make_shared<const pylo>(pylo{"0123456789abcdef0123456789abcdef",
                                             std::move(name),
                                             "pylo-1.local",
                                             {"10.0.0.5"},
                                             80,
                                             443,
                                             "https",
                                             std::move(status)});
}

TEST(jsonLines, EventsBecomeExactLines) {
    struct row {
        scanEvent event;
        std::string line;
    };
    // An empty message, a null device and an empty status leave their keys out, while zero counts
    // are still written. The lowest 64-bit value is spelled as a subtraction because
    // 9223372036854775808 does not fit a signed 64-bit literal before the minus applies.
    const std::vector<row> rows = {
        {{eventType::progress, 0, 254, nullptr, ""}, R"({"type":"progress","checked":0,"total":254})"},
        {{eventType::done, 254, 254, nullptr, ""}, R"({"type":"done","checked":254,"total":254})"},
        {{eventType::error, 0, 0, nullptr, "No usable network was found."},
         R"({"type":"error","checked":0,"total":0,"message":"No usable network was found."})"},
        {{eventType::progress, -3, -9223372036854775807 - 1, nullptr, ""},
         R"({"type":"progress","checked":-3,"total":-9223372036854775808})"},
        {{eventType::device, 7, 254, device("Pylo", ""), ""},
         R"({"type":"device","checked":7,"total":254,"device":{"id":"0123456789abcdef0123456789abcdef",)"
         R"("name":"Pylo","hostname":"pylo-1.local","addresses":["10.0.0.5"],"http_port":80,"https_port":443,)"
         R"("preferred_scheme":"https"}})"},
        {{eventType::device, 7, 254, device("<b>Tom & Jerry's</b>", "needs_setup"), ""},
         R"({"type":"device","checked":7,"total":254,"device":{"id":"0123456789abcdef0123456789abcdef",)"
         R"("name":"\u003cb\u003eTom \u0026 Jerry's\u003c/b\u003e","hostname":"pylo-1.local",)"
         R"("addresses":["10.0.0.5"],"http_port":80,"https_port":443,"preferred_scheme":"https",)"
         R"("status":"needs_setup"}})"},
    };
    // The rows leave out the terminator, so this also pins one newline at the end of each line.
    for (auto& r : rows) EXPECT_EQ(eventLine(r.event), r.line + "\n");
}

TEST(jsonLines, EmptyDeviceFieldsAreStillWritten) {
    // Value-initialised: ports are 0 and the strings and address list empty. Of the device's keys
    // only status disappears when empty.
    auto empty = std::make_shared<const pylo>();
    EXPECT_EQ(eventLine({eventType::device, 1, 2, empty, ""}),
              R"({"type":"device","checked":1,"total":2,"device":{"id":"","name":"","hostname":"","addresses":[],)"
              R"("http_port":0,"https_port":0,"preferred_scheme":""}})"
              "\n");
}

TEST(jsonLines, TextEscaping) {
    struct row {
        std::string text, json;
    };
    const std::vector<row> rows = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"<>&", R"("\u003c\u003e\u0026")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"\u00e9\u20ac\U0001F600\u2027\u202a", "\"\u00e9\u20ac\U0001F600\u2027\u202a\""},
        {"\xff", R"("\ufffd")"},
        {"a\x80z", R"("a\ufffdz")"},
        {"\xc3", R"("\ufffd")"},                                // truncated at the end
        {"\xe2\x82z", R"("\ufffd\ufffdz")"},                    // truncated in the middle
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
        {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
        {"\xf5", R"("\ufffd")"},
        {"\xe2\x80", R"("\ufffd\ufffd")"},  // a cut U+2028
    };
    for (auto& r : rows) {
        // Fresh for each row, because appendJSONString adds to what the string already holds,
        // quotes included.
        std::string out;
        appendJSONString(out, r.text);
        EXPECT_EQ(out, r.json) << r.json;
    }
}

// For a terminal: the stream's escaping, and DEL, C1 and the bidirectional
// controls as escapes too; their neighbours, and everything the stream
// escapes already, stay as the stream writes them.
TEST(jsonLines, TerminalEscaping) {
    struct row {
        std::string text, json;
    };
    const std::vector<row> rows = {
        {"del\x7f", R"("del\u007f")"},
        {"\xc2\x80\xc2\x9b\xc2\x9f", R"("\u0080\u009b\u009f")"},          // C1, CSI among them
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", R"("\u061c\u200e\u200f")"},  // ALM, LRM, RLM
        {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9", R"("\u202a\u202e\u2066\u2069")"},
        {"~\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",  // neighbours
         "\"~\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\""},
        {"\x1b[31m<\xe2\x80\xa8\x9b", R"("\u001b[31m\u003c\u2028\ufffd")"},
        {"B\xc3\xbcro \xe2\x9c\x93", "\"B\xc3\xbcro \xe2\x9c\x93\""},
    };
    for (auto& r : rows) {
        std::string out;
        appendJSONString(out, r.text, jsonEscaping::terminal);
        EXPECT_EQ(out, r.json) << r.json;
    }
    // The whole line, device text included.
    auto d = device("\xe2\x80\xae\x7f", "\xc2\x9b");
    EXPECT_EQ(eventLine({eventType::device, 1, 2, d, ""}, jsonEscaping::terminal),
              R"({"type":"device","checked":1,"total":2,"device":{"id":"0123456789abcdef0123456789abcdef",)"
              R"("name":"\u202e\u007f","hostname":"pylo-1.local","addresses":["10.0.0.5"],"http_port":80,)"
              R"("https_port":443,"preferred_scheme":"https","status":"\u009b"}})"
              "\n");
    // The same device without the second argument keeps its raw bytes, so the stricter escaping
    // applies only when asked for.
    EXPECT_EQ(
        eventLine({eventType::device, 1, 2, d, ""}),
        "{\"type\":\"device\",\"checked\":1,\"total\":2,\"device\":{\"id\":\"0123456789abcdef0123456789abcdef\","
        "\"name\":\"\xe2\x80\xae\x7f\",\"hostname\":\"pylo-1.local\",\"addresses\":[\"10.0.0.5\"],\"http_port\":80,"
        "\"https_port\":443,\"preferred_scheme\":\"https\",\"status\":\"\xc2\x9b\"}}\n");
}

// The terminal lines and -json hold back the same characters: every code
// point is either shown as it is by both or by neither.
TEST(jsonLines, TerminalEscapingHoldsBackWhatTheTerminalTextReplaces) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no valid UTF-8 form, so they can't take part in a comparison of
        // unchanged text.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text;
        utf8::append(text, c);
        std::string json;
        appendJSONString(json, text, jsonEscaping::terminal);
        const bool replaced = terminalSafe(text) != text;
        // Unescaped text comes out as itself between two quotes; any difference means an escape
        // was used.
        const bool escaped = json != "\"" + text + "\"";
        const bool escapedForTheStream =
            c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029;
        // Stops at the first mismatch rather than reporting up to a million. The cast prints the
        // code point as a hex number, as C++20 streams refuse a char32_t.
        ASSERT_EQ(replaced, unsafeChar(c)) << std::hex << std::uint32_t(c);
        ASSERT_EQ(escaped, unsafeChar(c) || escapedForTheStream) << std::hex << std::uint32_t(c);
    }
}

}  // namespace
}  // namespace lf

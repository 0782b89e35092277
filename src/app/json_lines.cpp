#include "app/json_lines.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/unsafe_chars.hpp"
#include "core/utf8.hpp"
#include "scan/device_record.hpp"

namespace lf {

namespace {

void appendInt(std::string& out, std::int64_t n) { out += std::to_string(n); }

// The key is written without escaping, so it must hold no quote, backslash or control character.
void appendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// The kinds a device record's fields come in; the table is checked below.
constexpr bool writable(json::kind k) {
    return k == json::kind::text || k == json::kind::integer || k == json::kind::textList;
}
static_assert(std::ranges::all_of(pyloFields, [](const json::field& f) { return writable(f.type); }),
              "a device field of a kind the stream does not write");

// An integer never counts as empty, so a zero is written even for a field marked omittedWhenEmpty.
bool isEmpty(const json::field& f, const void* value) {
    if (f.type == json::kind::text) return static_cast<const std::string*>(value)->empty();
    if (f.type == json::kind::textList) return static_cast<const std::vector<std::string>*>(value)->empty();
    return false;
}

void appendEscape(std::string& out, char32_t c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text, jsonEscaping escaping) {
    const bool forTerminal = escaping == jsonEscaping::terminal;
    out += '"';
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.front());
        // Bytes consumed this round; stays 1 for ASCII and for a malformed byte, so the loop
        // always advances.
        std::size_t n = 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            // Escaped in both modes; a JSON parser reads the same character back, and the text
            // cannot form markup if placed in HTML.
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x80) {
                    // Control characters below 0x20 must be escaped in JSON. Others, such as 0x7f,
                    // are only tested with unsafeChar for a terminal.
                    if (c < 0x20 || (forTerminal && unsafeChar(c))) appendEscape(out, c);
                    else out += static_cast<char>(c);
                } else if (const utf8::sequence seq = utf8::sequenceAt(text); !seq.wellFormed) {
                    // Each bad byte on its own: this encoder does not group by maximal subparts.
                    out += "\\ufffd";
                } else {
                    // A well-formed sequence is consumed whole, so its continuation bytes are
                    // never examined as separate characters.
                    n = seq.length;
                    const char32_t point = utf8::decode(text)->value;
                    // U+2028 and U+2029 are legal in JSON strings but were line terminators in
                    // older JavaScript, so they are escaped in both modes.
                    if (point == 0x2028 || point == 0x2029 || (forTerminal && unsafeChar(point)))
                        appendEscape(out, point);
                    else out.append(text.substr(0, n));
                }
        }
        text.remove_prefix(n);
    }
    out += '"';
}

void appendPylo(std::string& out, const pylo& d, jsonEscaping escaping) {
    out += '{';
    bool first = true;
    for (const json::field& f : pyloFields) {
        const void* value = f.read(&d);
        // Skipping comes before the comma is written, so an omitted field leaves no stray comma,
        // even when it is the first.
        if (f.omittedWhenEmpty && isEmpty(f, value)) continue;
        if (!first) out += ',';
        first = false;
        appendKey(out, f.key);
        // The casts follow the kind, which fieldOf took from the member's type.
        switch (f.type) {
            case json::kind::text: appendJSONString(out, *static_cast<const std::string*>(value), escaping); break;
            case json::kind::integer: appendInt(out, *static_cast<const std::int64_t*>(value)); break;
            case json::kind::textList: {
                const auto& texts = *static_cast<const std::vector<std::string>*>(value);
                out += '[';
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    if (i) out += ',';
                    appendJSONString(out, texts[i], escaping);
                }
                out += ']';
                break;
            }
            // The static_assert on pyloFields keeps these kinds out; the cases are listed so the
            // switch names every kind it knows of.
            case json::kind::truth:
            case json::kind::object:
            case json::kind::objectList: break;  // ruled out above
        }
    }
    out += '}';
}

// Type, checked and total are written for every event, zeros included; device and message appear
// only when present.
void appendEventLine(std::string& out, const scanEvent& e, jsonEscaping escaping) {
    out += '{';
    appendKey(out, "type");
    appendJSONString(out, eventTypeName(e.Type), escaping);
    out += ',';
    appendKey(out, "checked");
    appendInt(out, e.Checked);
    out += ',';
    appendKey(out, "total");
    appendInt(out, e.Total);
    if (e.Device) {
        out += ',';
        appendKey(out, "device");
        appendPylo(out, *e.Device, escaping);
    }
    if (!e.Message.empty()) {
        out += ',';
        appendKey(out, "message");
        appendJSONString(out, e.Message, escaping);
    }
    // A line feed inside a string is written as \n, so this raw one is the only one in the record
    // and a reader can split on it.
    out += "}\n";
}

}  // namespace lf

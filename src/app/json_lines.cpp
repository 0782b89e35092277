#include "app/json_lines.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace lf {

namespace {

void appendInt(std::string& out, std::int64_t n) { out += std::to_string(n); }

void appendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.front());
        std::size_t n = 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (const utf8::sequence seq = utf8::sequenceAt(text); !seq.wellFormed) {
                    // Each bad byte on its own: this encoder does not group by maximal subparts.
                    out += "\\ufffd";
                } else if ((n = seq.length) == 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
                           (static_cast<unsigned char>(text[2]) == 0xA8 ||
                            static_cast<unsigned char>(text[2]) == 0xA9)) {
                    out += static_cast<unsigned char>(text[2]) == 0xA8 ? "\\u2028" : "\\u2029";
                } else {
                    out.append(text.substr(0, n));
                }
        }
        text.remove_prefix(n);
    }
    out += '"';
}

void appendPylo(std::string& out, const pylo& d) {
    out += '{';
    appendKey(out, "id");
    appendJsonString(out, d.ID);
    out += ',';
    appendKey(out, "name");
    appendJsonString(out, d.Name);
    out += ',';
    appendKey(out, "hostname");
    appendJsonString(out, d.Hostname);
    out += ',';
    appendKey(out, "addresses");
    out += '[';
    for (std::size_t i = 0; i < d.Addresses.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, d.Addresses[i]);
    }
    out += "],";
    appendKey(out, "http_port");
    appendInt(out, d.HTTPPort);
    out += ',';
    appendKey(out, "https_port");
    appendInt(out, d.HTTPSPort);
    out += ',';
    appendKey(out, "preferred_scheme");
    appendJsonString(out, d.PreferredScheme);
    if (!d.Status.empty()) {
        out += ',';
        appendKey(out, "status");
        appendJsonString(out, d.Status);
    }
    out += '}';
}

void appendEventLine(std::string& out, const scanEvent& e) {
    out += '{';
    appendKey(out, "type");
    appendJsonString(out, e.Type);
    out += ',';
    appendKey(out, "checked");
    appendInt(out, e.Checked);
    out += ',';
    appendKey(out, "total");
    appendInt(out, e.Total);
    if (e.Device) {
        out += ',';
        appendKey(out, "device");
        appendPylo(out, *e.Device);
    }
    if (!e.Message.empty()) {
        out += ',';
        appendKey(out, "message");
        appendJsonString(out, e.Message);
    }
    out += "}\n";
}

}  // namespace lf

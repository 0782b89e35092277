// Hand-written: no library parser gives these exact messages, usage text and
// stopping rules.
#include "app/options.hpp"

#include <cstdint>
#include <optional>

#include "app/version.hpp"
#include "core/utf8.hpp"

namespace lf {

namespace {

constexpr std::string_view interfaceHelp = "Use the named local network adapter.";
constexpr std::string_view noBrowserHelp = "Print the Finder address without opening a browser.";
constexpr std::string_view jsonHelp = "With -list, print the scan as JSON lines, one event a line.";
constexpr std::string_view listHelp = "Scan from this terminal and list each Pylo found, without the page.";
constexpr std::string_view versionHelp = "Print the version and exit.";
constexpr std::string_view wideHelp = "With -list, scan the wider network of one adapter.";

// Whether a code point is shown as itself inside quotes: ASCII graphics and
// space, and beyond ASCII everything except controls, other spaces, format
// characters, private use and noncharacters. Unassigned code points inside
// assigned planes count as printable: a full Unicode table is not worth it here.
bool printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    struct range {
        char32_t lo, hi;
    };
    static constexpr range hidden[] = {
        {0x80, 0xA0},        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
        {0xE000, 0xF8FF},    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD},  {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x40000, 0xE00FF},
        {0xE01F0, 0x10FFFF},
    };
    if ((c & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF of every plane
    for (const auto& r : hidden)
        if (c >= r.lo && c <= r.hi) return false;
    return true;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

std::optional<bool> truthValue(std::string_view s) {
    for (auto word : {"1", "t", "T", "TRUE", "true", "True"})
        if (s == word) return true;
    for (auto word : {"0", "f", "F", "FALSE", "false", "False"})
        if (s == word) return false;
    return std::nullopt;
}

bool* switchNamed(options& o, std::string_view name) {
    if (name == "no-browser") return &o.noBrowser;
    if (name == "list") return &o.list;
    if (name == "wide") return &o.wide;
    if (name == "json") return &o.json;
    return nullptr;
}

parseExit fail(std::string_view program, std::string message) {
    return parseExit{2, message + "\n" + usageText(program), ""};
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        auto decoded = utf8::decode(text);
        if (!decoded) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        auto [c, len] = *decoded;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (printable(c)) {
            out.append(text.substr(0, len));
        } else {
            switch (c) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += "\\x";
                        appendHex(out, c, 2);
                    } else if (c < 0x10000) {
                        out += "\\u";
                        appendHex(out, c, 4);
                    } else {
                        out += "\\U";
                        appendHex(out, c, 8);
                    }
            }
        }
        text.remove_prefix(len);
    }
    return out + "\"";
}

std::string versionLine() { return std::string("lan-finder ") + versionText + "\n"; }

std::string usageText(std::string_view program) {
    std::string out = "Usage of ";
    out.append(program);
    out += ":\n  -interface string\n    \t";
    out += interfaceHelp;
    out += "\n  -json\n    \t";
    out += jsonHelp;
    out += "\n  -list\n    \t";
    out += listHelp;
    out += "\n  -no-browser\n    \t";
    out += noBrowserHelp;
    out += "\n  -version\n    \t";
    out += versionHelp;
    out += "\n  -wide\n    \t";
    out += wideHelp;
    out += "\n";
    return out;
}

std::variant<options, parseExit> parseOptions(std::string_view program, std::span<const std::string> args) {
    options parsed;
    bool version = false;
    std::size_t rest = args.size();  // the first argument left after the options
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {  // the first non-option ends parsing
            rest = i;
            break;
        }
        std::size_t dashes = 1;
        if (arg[1] == '-') {
            if (arg.size() == 2) {  // "--" ends parsing and is dropped
                rest = i + 1;
                break;
            }
            dashes = 2;
        }
        std::string_view name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return fail(program, "bad flag syntax: " + std::string(arg));

        std::optional<std::string_view> value;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }

        if (name == "interface") {
            if (!value) {
                if (i + 1 == args.size()) return fail(program, "flag needs an argument: -interface");
                value = args[++i];
            }
            parsed.interface = std::string(*value);
        } else if (bool* flag = name == "version" ? &version : switchNamed(parsed, name)) {
            // A switch never takes the next argument; only "=" gives it a value.
            if (!value) {
                *flag = true;
            } else if (auto truth = truthValue(*value)) {
                *flag = *truth;
            } else {
                return fail(program,
                            "invalid boolean value " + quoted(*value) + " for -" + std::string(name) + ": parse error");
            }
            // The version comes at once, as help does; -version=false is as if it were not there.
            if (version) return parseExit{0, "", versionLine()};
        } else if (name == "h" || name == "help") {
            return parseExit{0, usageText(program), ""};
        } else {
            return fail(program, "flag provided but not defined: -" + std::string(name));
        }
    }
    // The page mode ignores what follows the options; in the terminal mode,
    // which no older caller knows, a word left over is a mistake worth saying
    // (`-list eth0` meant -interface).
    if (parsed.list && rest < args.size()) return fail(program, "unexpected argument: " + args[rest]);
    // Checked on the final values, so "-wide=false" alone is fine.
    if (!parsed.list) {
        if (parsed.json) return fail(program, "flag needs -list: -json");
        if (parsed.wide) return fail(program, "flag needs -list: -wide");
    }
    return parsed;
}

}  // namespace lf

#include "platform/strict_json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>

#include "core/utf8.hpp"

namespace lf::json {

namespace {

namespace bj = boost::json;
// Boost.JSON's own alias of it is gone from newer releases.
using errorCode = boost::system::error_code;

// ---- UTF-8 ------------------------------------------------------------------

std::size_t firstInvalid(std::string_view s) {
    // ASCII bytes are stepped over without calling the decoder. The result is a byte offset, npos
    // when the whole text is valid, and it always falls between sequences, so the text before it
    // can be copied unchanged.
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const utf8::sequence seq = utf8::sequenceAt(s.substr(i));
        if (!seq.wellFormed) return i;
        i += seq.length;
    }
    return std::string_view::npos;
}

void assignRepaired(std::string& out, std::string_view s) {
    const std::size_t bad = firstInvalid(s);
    if (bad == std::string_view::npos) {
        out.assign(s);
        return;
    }
    // The valid prefix is copied in one go, and only the rest is examined again sequence by
    // sequence.
    out.assign(s.substr(0, bad));
    // One U+FFFD per maximal ill-formed subpart.
    for (std::size_t i = bad; i < s.size();) {
        const utf8::sequence seq = utf8::sequenceAt(s.substr(i));
        if (seq.wellFormed) {
            out.append(s.substr(i, seq.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += seq.length;
    }
}

// ---- escapes ----------------------------------------------------------------

// The UTF-16 unit of the escape "\uXXXX" at `i`, or -1 when there is none.
int escapedUnit(std::string_view s, std::size_t i) {
    // All six characters must be present before any is read, so an offset at or past the end of
    // the text gives -1 as well.
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = s[k];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        // Each digit shifts the earlier ones up by four bits: for 00e9 the unit goes 0, 0, 14,
        // then 14 * 16 + 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

constexpr bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// ---- numbers ----------------------------------------------------------------

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents of more digits than this have their digits zeroed. Up to it every
// Boost release reads an exponent, whatever the mantissa; above it some refuse
// the document (an overflow) and others read an infinity or 0.
constexpr std::size_t longestExponent = 9;

// The body with the digits of every longer exponent turned to zeros, which
// keeps its grammar and length; none when it has none. A number's size thus
// never decides the verdict, only the JSON grammar does: an integer field
// refuses any number with an exponent anyway, and other numbers are skipped
// unread, so their value is never used.
std::optional<std::string> zeroHugeExponents(std::string_view body) {
    std::optional<std::string> out;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        // Outside strings a letter e after a digit starts an exponent, or breaks the document anyway.
        if ((c != 'e' && c != 'E') || i == 0 || !isDigit(body[i - 1])) continue;
        std::size_t start = i + 1;
        if (start < body.size() && (body[start] == '+' || body[start] == '-')) ++start;
        std::size_t end = start;
        while (end < body.size() && isDigit(body[end])) ++end;
        if (end - start > longestExponent) {
            if (!out) out.emplace(body);
            std::fill(out->begin() + static_cast<std::ptrdiff_t>(start),
                      out->begin() + static_cast<std::ptrdiff_t>(end), '0');
        }
        i = end - 1;
    }
    return out;
}

// ---- keys -------------------------------------------------------------------

constexpr std::size_t longestKey = 32;

// `key` folded to lower-case ASCII: ASCII letters, and the two other letters
// whose simple case folding is ASCII (KELVIN SIGN to "k", LONG S to "s").
// False when `key` cannot fold onto any field key (other non-ASCII, too long).
bool foldKey(std::string_view key, std::array<char, longestKey>& out, std::size_t& length) {
    length = 0;
    for (std::size_t i = 0; i < key.size();) {
        // Checked before each letter is stored, so a key that folds to exactly 32 letters still
        // fits and a longer one is refused.
        if (length == out.size()) return false;
        const char c = key[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            out[length++] = 'k';
            i += 3;
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            out[length++] = 's';
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// An exact match anywhere in the shape wins over a folded one, hence two passes. With a field
// "status", the key "Status" misses the first pass and matches in the second.
const field* lookup(const shape& s, std::string_view key) {
    for (const field& f : s.fields) {
        if (f.key == key) return &f;
    }
    std::array<char, longestKey> folded;
    std::size_t length = 0;
    if (!foldKey(key, folded, length)) return nullptr;
    const std::string_view k(folded.data(), length);
    for (const field& f : s.fields) {
        if (f.key == k) return &f;
    }
    return nullptr;
}

// ---- the handler ------------------------------------------------------------

// Where the next value goes: a field's kind and storage, or nowhere.
struct slot {
    bool known = false;  // false: the value is skipped
    kind type = kind::text;
    void* p = nullptr;
    void (*reset)(void*) = nullptr;    // none for a fresh list element
    void* (*append)(void*) = nullptr;  // lists
    const shape* nested = nullptr;     // object, objectList
};

// The field's address is worked out here from its owner, so the owner must not move while the slot
// or a frame made from it is in use.
slot slotOf(const field& f, void* owner) { return {true, f.type, f.member(owner), f.reset, f.append, f.nested}; }

// An open object or list that is being filled.
struct frame {
    kind type;  // object, textList or objectList
    void* p;
    void* (*append)(void*);  // lists
    const shape* nested;     // object: its shape; objectList: each element's
};

class handler {
public:
    // The parser requires these four limits from its handler. The largest size_t leaves sizes
    // unbounded here; nesting is bounded by the parse options instead.
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    // A null `root` accepts any value and keeps nothing.
    handler(const shape* root, void* target) : root_(target), rootShape_(root) {}

    bool on_document_begin(errorCode&) { return true; }
    bool on_document_end(errorCode&) { return true; }

    bool on_object_begin(errorCode& ec) {
        const slot s = take();
        if (!s.known) return enterSkipped();
        if (s.type != kind::object) return fail(ec);
        if (s.reset) s.reset(s.p);
        stack_.push_back({kind::object, s.p, nullptr, s.nested});
        return true;
    }
    bool on_object_end(std::size_t, errorCode&) { return leave(); }

    bool on_array_begin(errorCode& ec) {
        const slot s = take();
        if (!s.known) return enterSkipped();
        if (s.type != kind::textList && s.type != kind::objectList) return fail(ec);
        s.reset(s.p);
        stack_.push_back({s.type, s.p, s.append, s.nested});
        return true;
    }
    bool on_array_end(std::size_t, errorCode&) { return leave(); }

    bool on_key_part(bj::string_view s, std::size_t, errorCode&) {
        if (!skip_) part_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, errorCode&) {
        if (skip_) return true;
        const frame& top = stack_.back();
        const field* f;
        if (part_.empty()) {
            f = lookup(*top.nested, {s.data(), s.size()});
        } else {
            part_.append(s.data(), s.size());
            f = lookup(*top.nested, part_);
            part_.clear();
        }
        pending_ = f ? slotOf(*f, top.p) : slot{};
        return true;
    }

    bool on_string_part(bj::string_view s, std::size_t, errorCode& ec) {
        if (!inString_) {
            inString_ = true;
            string_ = take();
            if (string_.known && string_.type != kind::text) return fail(ec);
        }
        if (string_.known) part_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, errorCode& ec) {
        if (!inString_) {
            string_ = take();
            if (string_.known && string_.type != kind::text) return fail(ec);
        }
        inString_ = false;
        if (!string_.known) return true;
        auto& out = *static_cast<std::string*>(string_.p);
        if (part_.empty()) {
            assignRepaired(out, {s.data(), s.size()});
        } else {
            part_.append(s.data(), s.size());
            assignRepaired(out, part_);
            part_.clear();
        }
        return true;
    }

    bool on_number_part(bj::string_view, errorCode&) { return true; }
    bool on_int64(std::int64_t i, bj::string_view, errorCode& ec) {
        const slot s = take();
        if (!s.known) return true;
        if (s.type != kind::integer) return fail(ec);
        *static_cast<std::int64_t*>(s.p) = i;
        return true;
    }
    // Above the signed 64-bit range, or not an integer literal: never an integer field.
    bool on_uint64(std::uint64_t, bj::string_view, errorCode& ec) { return skippedOnly(ec); }
    bool on_double(double, bj::string_view, errorCode& ec) { return skippedOnly(ec); }

    bool on_bool(bool b, errorCode& ec) {
        const slot s = take();
        if (!s.known) return true;
        if (s.type != kind::truth) return fail(ec);
        *static_cast<std::optional<bool>*>(s.p) = b;
        return true;
    }
    bool on_null(errorCode&) {
        const slot s = take();
        if (s.reset) s.reset(s.p);
        return true;
    }

    bool on_comment_part(bj::string_view, errorCode&) { return true; }
    bool on_comment(bj::string_view, errorCode&) { return true; }

private:
    // The slot of the value that starts now.
    slot take() {
        if (skip_) return {};
        if (stack_.empty()) {
            if (!rootShape_) return {};
            return {true, kind::object, root_, nullptr, nullptr, rootShape_};
        }
        // A list adds its element as the value starts. The element's address stays good while it
        // is filled, since the list cannot grow again until that value ends.
        const frame& top = stack_.back();
        switch (top.type) {
            case kind::textList: return {true, kind::text, top.append(top.p), nullptr, nullptr, nullptr};
            case kind::objectList: return {true, kind::object, top.append(top.p), nullptr, nullptr, top.nested};
            default: return std::exchange(pending_, slot{});
        }
    }

    bool enterSkipped() {
        ++skip_;
        return true;
    }
    bool leave() {
        if (skip_) {
            --skip_;
        } else {
            stack_.pop_back();
        }
        return true;
    }
    bool skippedOnly(errorCode& ec) { return !take().known || fail(ec); }
    static bool fail(errorCode& ec) {
        ec = bj::error::syntax;
        return false;
    }

    void* root_;
    const shape* rootShape_;
    std::vector<frame> stack_;
    std::size_t skip_ = 0;  // nesting depth inside a skipped value
    slot pending_;          // the field named by the last key
    slot string_;           // where the string being read goes
    bool inString_ = false;
    std::string part_;  // the parts of a key or string read so far
};

bool run(std::string_view body, const shape* root, void* target) {
    const std::optional<std::string> repaired = replaceLoneSurrogateEscapes(body);
    if (repaired) body = *repaired;
    const std::optional<std::string> zeroed = zeroHugeExponents(body);
    if (zeroed) body = *zeroed;

    bj::parse_options options;
    options.max_depth = maxDepth;
    options.allow_invalid_utf8 = true;  // repaired into U+FFFD by the handler
    bj::basic_parser<handler> parser(options, root, target);
    errorCode ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    return !ec && parser.done() && used == body.size();
}

}  // namespace

std::string repairUTF8(std::string_view text) {
    std::string out;
    assignRepaired(out, text);
    return out;
}

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view body) {
    std::optional<std::string> out;
    // Outside strings a backslash breaks the document anyway, and inside them
    // every backslash starts an escape, so escapes are found pairwise from the left.
    for (std::size_t i = body.find('\\'); i != std::string_view::npos; i = body.find('\\', i)) {
        const int unit = escapedUnit(body, i);
        if (unit < 0) {
            i += 2;
            continue;
        }
        if (isHigh(unit) && isLow(escapedUnit(body, i + 6))) {
            i += 12;
            continue;
        }
        if (isHigh(unit) || isLow(unit)) {
            // The copy is made at the first replacement only. Lengths never change, so offsets
            // found in body remain valid in the copy.
            if (!out) out.emplace(body);
            std::memcpy(out->data() + i + 2, "FFFD", 4);
        }
        i += 6;
    }
    return out;
}

bool decodeInto(std::string_view body, const shape& root, void* target) { return run(body, &root, target); }

bool wellFormed(std::string_view body) { return run(body, nullptr, nullptr); }

}  // namespace lf::json

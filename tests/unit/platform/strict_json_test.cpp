/*
 * Feeds byte strings to the JSON decoder and its repair helpers and compares each outcome with a
 * table row. Decoding goes through decode<record> and a constexpr shape that ties keys to members;
 * the result is an optional, empty when the body is refused. The two repair functions are also
 * called directly, one on raw bytes and one on JSON source text. The last test reads documents
 * from disk, where the first letter of a file name gives the expected verdict.
 */
#include "platform/strict_json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace lf::json {
namespace {

struct inner {
    std::string a;
    std::int64_t n = 0;
    bool operator==(const inner&) const = default;
};

// Has a member for each kind of target the table tries. A default-constructed record is the
// expected result of "{}", so num needs its initializer for that comparison to hold.
struct record {
    std::string text;
    std::int64_t num = 0;
    std::optional<bool> flag;
    std::vector<std::string> list;
    inner obj;
    std::vector<inner> items;
    std::string keyword;
    bool operator==(const record&) const = default;
};

constexpr field innerFields[] = {fieldOf<&inner::a>("a"), fieldOf<&inner::n>("n")};
constexpr shape innerShape{innerFields};
// The key need not equal the member's name: keyword is filled from "kiss", whose letters k and s
// also have non-ASCII case partners, the Kelvin sign U+212A and the long s U+017F. obj and items
// both point at innerShape, so it has to be declared first.
constexpr field recordFields[] = {
    fieldOf<&record::text>("text"),
    fieldOf<&record::num>("num"),
    fieldOf<&record::flag>("flag"),
    fieldOf<&record::list>("list"),
    fieldOf<&record::obj>("obj", &innerShape),
    fieldOf<&record::items>("items", &innerShape),
    fieldOf<&record::keyword>("kiss"),
};
constexpr shape recordShape{recordFields};

// Starts from the defaults and lets the lambda set what differs, so a row also asserts that the
// members it does not name stayed untouched.
record with(auto change) {
    record r;
    change(r);
    return r;
}

// An empty expected value means the whole body is refused; record{} means it is accepted and
// nothing was set.
struct decodeCase {
    const char* name;
    std::string body;
    std::optional<record> expected;
};

TEST(StrictJSON, DecodesByTheRules) {
    const std::optional<record> fails;
    // Earlier occurrences of a key are type-checked too: {"num":"1","num":1} fails although the
    // later value fits. Values of unknown keys are skipped whatever their type, yet they still
    // have to be valid JSON, as the .1e99999999999 row shows.
    const decodeCase cases[] = {
        {"empty object", "{}", record{}},
        {"white space around", " \t\r\n{}\n ", record{}},
        {"root null leaves defaults", "null", record{}},
        {"every kind",
         R"({"text":"hi","num":-42,"flag":true,"list":["x","y"],"obj":{"a":"b","n":7},"items":[{"a":"c"},null]})",
         with([](record& r) {
             r.text = "hi";
             r.num = -42;
             r.flag = true;
             r.list = {"x", "y"};
             r.obj = {"b", 7};
             // The first element gives no n, so it stays 0; the null element still takes a place
             // in the list, as a default inner.
             r.items = {{"c", 0}, {}};
         })},
        {"escapes resolved", R"({"text":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
         with([](record& r) { r.text = "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"; })},
        {"nulls", R"({"text":null,"num":null,"flag":null,"list":null,"obj":null,"items":null})", record{}},
        {"null list element is empty text", R"({"list":["a",null]})", with([](record& r) { r.list = {"a", ""}; })},
        {"last occurrence wins", R"({"num":1,"num":2,"text":"a","Text":"b"})", with([](record& r) {
             // Text folds to the same key as text, so the two count as occurrences of one field
             // and the later value, "b", stands.
             r.num = 2;
             r.text = "b";
         })},
        {"null after a value clears it", R"({"text":"a","text":null,"flag":false,"flag":null})", record{}},
        {"repeated object is replaced", R"({"obj":{"a":"x","n":1},"obj":{"n":2}})",
         with([](record& r) { r.obj = {"", 2}; })},
        {"repeated list is replaced", R"({"list":["a","b"],"list":["c"]})", with([](record& r) { r.list = {"c"}; })},
        {"wrong type in an early occurrence", R"({"num":"1","num":1})", fails},
        {"exact and folded keys fill one field in document order", R"({"TEXT":"folded","text":"exact","Text":"later"})",
         with([](record& r) { r.text = "later"; })},
        {"folded key", R"({"NUM":5,"Obj":{"A":"z"}})", with([](record& r) {
             r.num = 5;
             r.obj.a = "z";
         })},
        {"kelvin sign and long s fold", "{\"\xE2\x84\xAAi\xC5\xBFs\":\"k\"}", with([](record& r) { r.keyword = "k"; })},
        {"escaped kelvin sign folds", R"({"\u212Aiss":"k"})", with([](record& r) { r.keyword = "k"; })},
        {"other non-ASCII does not fold", "{\"t\xC3\xA9xt\":\"no\"}", record{}},
        {"unknown keys at every depth", R"({"x":{"y":[1,{"num":"no"}]},"obj":{"zz":[[[]]],"a":"b"},"z":1.5e9})",
         with([](record& r) { r.obj.a = "b"; })},
        {"-0 is zero", R"({"num":-0})", record{}},
        {"int64 bounds", R"({"num":9223372036854775807,"obj":{"n":-9223372036854775808}})", with([](record& r) {
             r.num = INT64_MAX;
             r.obj.n = INT64_MIN;
         })},
        {"above int64", R"({"num":9223372036854775808})", fails},
        {"below int64", R"({"num":-9223372036854775809})", fails},
        {"fraction", R"({"num":1.0})", fails},
        {"exponent", R"({"num":1e3})", fails},
        {"negative zero fraction", R"({"num":-0.0})", fails},
        {"big number in unknown key", R"({"x":123456789012345678901234567890})", record{}},
        {"huge exponents in unknown keys",
         R"({"x":[1e2147483648,0.4e-0066999999999999999999,-1E+99999999999999999999,123456789e9999999999],"num":1})",
         with([](record& r) { r.num = 1; })},
        {"longest exponent read as it is", R"({"x":[1e999999999,-1E-999999999,0.5e+000000001],"num":1})",
         with([](record& r) { r.num = 1; })},
        {"huge exponent for integer", R"({"num":1e99999999999999999999})", fails},
        {"exponent after a string", R"({"text":"1","x":1e99999999999999999999})",
         with([](record& r) { r.text = "1"; })},
        {"exponent-like text kept", R"({"text":"1e99999999999999999999 \"2e99999999999\"\\3e99999999999"})",
         with([](record& r) { r.text = R"(1e99999999999999999999 "2e99999999999"\3e99999999999)"; })},
        {"huge exponent without digits before it", R"({"x":.1e99999999999})", fails},
        {"huge exponent in a broken number", R"({"x":1e+-99999999999})", fails},
        {"string for integer", R"({"num":"1"})", fails},
        {"bool for text", R"({"text":true})", fails},
        {"number for truth", R"({"flag":1})", fails},
        {"object for list", R"({"list":{}})", fails},
        {"number in text list", R"({"list":["a",1]})", fails},
        {"string in object list", R"({"items":["a"]})", fails},
        {"array for object", R"({"obj":[]})", fails},
        {"root array", "[]", fails},
        {"root string", R"("x")", fails},
        {"two values", "{} {}", fails},
        {"trailing garbage", "{}x", fails},
        {"empty body", "", fails},
        {"only white space", "  ", fails},
        {"non-JSON white space", "\v{}", fails},
        {"trailing comma", R"({"num":1,})", fails},
        {"comment", "{}//", fails},
        {"BOM", "\xEF\xBB\xBF{}", fails},
        {"invalid UTF-8 repaired",
         "{\"text\":\"a\xFF"
         "b\xE2\x82"
         "c\xED\xA0\x80\"}",
         with([](record& r) {
             // FF becomes one U+FFFD; E2 82 begins a three-byte character, so the two bytes become
             // one; ED cannot be followed by A0, so ED A0 80 becomes three. The literals are split
             // because a hex escape takes in every hex digit after it, and the b or c would join
             // it.
             r.text =
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"
                 "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
         })},
        {"lone surrogates repaired", R"({"text":"\ud800x\uDC00\uD800\uD83D\uDE00"})",
         with([](record& r) { r.text = "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"; })},
        {"lone surrogate in a skipped key", R"({"\udead":1,"num":3})", with([](record& r) { r.num = 3; })},
        {"escaped backslash before u is no escape", R"({"text":"\\ud800"})",
         with([](record& r) { r.text = "\\ud800"; })},
        {"raw control character", "{\"text\":\"a\x01\"}", fails},
        {"bad escape", R"({"text":"\x"})", fails},
    };
    for (const decodeCase& c : cases) {
        EXPECT_EQ(decode<record>(c.body, recordShape), c.expected) << c.name;
    }
}

TEST(StrictJSON, DepthIsBoundedButGenerous) {
    // nested(3) gives {"x":[[]]}: one level for the object and two for the arrays. The argument
    // has to be at least 2, since 1 leaves x without a value and 0 wraps the unsigned subtraction.
    const auto nested = [](std::size_t depth) {
        // The record is depth 1; the unknown value adds the rest.
        return R"({"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(decode<record>(nested(maxDepth), recordShape));
    EXPECT_FALSE(decode<record>(nested(maxDepth + 1), recordShape));
    // The brackets balance, so depth is the only ground for refusal, and wellFormed has to keep a
    // bound just as decode does.
    EXPECT_FALSE(wellFormed(std::string(100000, '[') + std::string(100000, ']')));
}

// One U+FFFD replaces the longest run of bytes that could still begin a valid character, and
// scanning resumes after it. F0 9F 98 is such a run and gives one; in E0 80 AF the 80 cannot
// follow E0, so each byte gives its own.
TEST(StrictJSON, RepairsUTF8ByMaximalSubparts) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\x80", r},
        {"\xC0\xAF", r + r},                  // overlong
        {"\xE0\x80\xAF", r + r + r},          // overlong
        {"\xED\xA0\x80", r + r + r},          // encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF5", r},
        {"\xE2\x82", r},         // truncated at the end
        {"\xE2\x82x", r + "x"},  // truncated before ASCII
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\xC3\xA9", r + "\xC3\xA9"},
        {"a\xFF\xFE"
         "b",
         "a" + r + r + "b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repairUTF8(in), out) << testing::PrintToString(in);
}

// Works on JSON source text, before any unescaping, so quotes and backslashes are part of the
// inputs. An empty result means that nothing had to change; it does not signal an error.
TEST(StrictJSON, RewritesOnlyLoneSurrogateEscapes) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"("plain")", std::nullopt},
        {R"("\uD83D\uDE00")", std::nullopt},
        {R"("\u00e9\n\\")", std::nullopt},
        {R"("\\uD800")", std::nullopt},
        {R"("\uD800")", R"("\uFFFD")"},
        {R"("\udc00")", R"("\uFFFD")"},
        {R"("\uD800\uD800\uDC00")", R"("\uFFFD\uD800\uDC00")"},
        {R"("\uDC00\uD800")", R"("\uFFFD\uFFFD")"},
        {R"("\uD800\n")", R"("\uFFFD\n")"},
        {R"("\uD800","\uDC00")", R"("\uFFFD","\uFFFD")"},
        {R"("\uD8)", std::nullopt},
        {R"(\)", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(replaceLoneSurrogateEscapes(in), out) << in;
}

// Looks beside the tree that LF_SOURCE_DIR names, then at a fixed path. An empty result means that
// neither directory exists, and the caller has to test for it.
std::filesystem::path suiteDir() {
    namespace fs = std::filesystem;
    const char* source = std::getenv("LF_SOURCE_DIR");
    if (source) {
        fs::path beside = fs::path(source) / ".." / "shared" / "data" / "json-test-suite" / "test_parsing";
        if (fs::is_directory(beside)) return beside;
    }
    const fs::path fallback = "/work/shared/data/json-test-suite/test_parsing";
    return fs::is_directory(fallback) ? fallback : fs::path{};
}

// Binary mode keeps line ends and malformed bytes as they are on disk. A file that cannot be
// opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every y_ document is one value, every n_ document is refused, and the i_
// documents (where parsers may differ) get a decision without a crash.
TEST(StrictJSON, JsonTestSuite) {
    const std::filesystem::path dir = suiteDir();
    // The skip returns from the test, so directory_iterator is not given an empty path, which
    // would make it throw.
    if (dir.empty()) GTEST_SKIP() << "the JSON test suite is not beside the source tree";
    // The i_ cases this decoder accepts, and why: lone surrogates and invalid
    // UTF-8 become U+FFFD; integers beyond 64 bits and huge or tiny exponents,
    // of any length, are numbers (any integer field refuses them); 500 levels
    // lie within the depth bound. A BOM and UTF-16 text are not JSON text and
    // are refused.
    const std::set<std::string> acceptedInformative = {
        "i_number_double_huge_neg_exp.json",
        "i_number_huge_exp.json",
        "i_number_neg_int_huge_exp.json",
        "i_number_pos_double_huge_exp.json",
        "i_number_real_neg_overflow.json",
        "i_number_real_pos_overflow.json",
        "i_number_real_underflow.json",
        "i_number_too_big_neg_int.json",
        "i_number_too_big_pos_int.json",
        "i_number_very_big_negative_int.json",
        "i_object_key_lone_2nd_surrogate.json",
        "i_string_1st_surrogate_but_2nd_missing.json",
        "i_string_1st_valid_surrogate_2nd_invalid.json",
        "i_string_UTF-8_invalid_sequence.json",
        "i_string_UTF8_surrogate_U+D800.json",
        "i_string_incomplete_surrogate_and_escape_valid.json",
        "i_string_incomplete_surrogate_pair.json",
        "i_string_incomplete_surrogates_escape_valid.json",
        "i_string_invalid_lonely_surrogate.json",
        "i_string_invalid_surrogate.json",
        "i_string_invalid_utf-8.json",
        "i_string_inverted_surrogates_U+1D11E.json",
        "i_string_iso_latin_1.json",
        "i_string_lone_second_surrogate.json",
        "i_string_lone_utf8_continuation_byte.json",
        "i_string_not_in_unicode_range.json",
        "i_string_overlong_sequence_2_bytes.json",
        "i_string_overlong_sequence_6_bytes.json",
        "i_string_overlong_sequence_6_bytes_null.json",
        "i_string_truncated-utf-8.json",
        "i_structure_500_nested_arrays.json",
    };
    int counted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string body = readFile(entry.path());
        // The verdict comes from wellFormed because decode<record> also refuses valid JSON that
        // does not fit the shape, such as an array at the root.
        const bool accepted = wellFormed(body);
        (void)decode<record>(body, recordShape);  // the record path must not crash either
        // break leaves only the switch and reaches the count; continue in the default case moves
        // on to the next file, so files with other names are neither judged nor counted.
        switch (name[0]) {
            case 'y': EXPECT_TRUE(accepted) << name; break;
            case 'n': EXPECT_FALSE(accepted) << name; break;
            // Equality tests both directions: a listed document that is refused fails the test,
            // and so does an unlisted one that is accepted.
            case 'i': EXPECT_EQ(accepted, acceptedInformative.contains(name)) << name; break;
            default: continue;
        }
        ++counted;
    }
    // Fails when the directory exists but holds no document of the three kinds, a run that would
    // otherwise pass with nothing checked.
    EXPECT_GT(counted, 0);
}

}  // namespace
}  // namespace lf::json

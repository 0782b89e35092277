// TEMPORARY: see temp_body_decoders.hpp.
#include "scan/temp_body_decoders.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace lf::tempdecode {

namespace json = boost::json;

namespace {

// The exact key wins; else a key equal when case is ignored.
const json::value* field(const json::object& o, std::string_view key) {
    // Tried over the whole object first, so with both "Error" and "error" present the second wins
    // whatever their order. The pointer returned points into `o`, which must outlive it.
    if (auto it = o.find(key); it != o.end()) return &it->value();
    for (const auto& kv : o) {
        std::string_view k = kv.key();
        if (k.size() != key.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < k.size() && same; ++i) {
            auto a = static_cast<unsigned char>(k[i]), b = static_cast<unsigned char>(key[i]);
            // Folds ASCII letters only: 'E' (69) becomes 101, the code of 'e'.
            same = (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
        }
        if (same) return &kv.value();
    }
    return nullptr;
}

std::optional<json::object> parseObject(std::string_view body) {
    boost::system::error_code ec;
    auto v = json::parse(body, ec);
    // Malformed or empty input sets `ec`; valid JSON that is an array or a bare value is refused
    // as well.
    if (ec || !v.is_object()) return std::nullopt;
    return std::move(v.as_object());
}

bool text(const json::value* v, std::string& out) {
    // Missing and null both succeed and leave `out` as it was, so {} decodes to an empty Error
    // while {"error":7} fails.
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = std::string(v->as_string());
    return true;
}

}  // namespace

std::optional<bootstrapResponse> decodeBootstrapResponse(std::string_view body) {
    auto o = parseObject(body);
    if (!o) return std::nullopt;
    bootstrapResponse r;
    if (!text(field(*o, "product"), r.Product)) return std::nullopt;
    // Configured stays empty when the key is missing or null, which keeps "not said" apart from
    // false; a string "false" fails the whole answer.
    if (auto c = field(*o, "configured"); c && !c->is_null()) {
        if (!c->is_bool()) return std::nullopt;
        r.Configured = c->as_bool();
    }
    return r;
}

std::optional<errorResponse> decodeErrorResponse(std::string_view body) {
    auto o = parseObject(body);
    if (!o) return std::nullopt;
    errorResponse r;
    if (!text(field(*o, "error"), r.Error)) return std::nullopt;
    return r;
}

}  // namespace lf::tempdecode

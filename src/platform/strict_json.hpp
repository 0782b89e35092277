#pragma once
// Strict decoding of device bodies into plain records.
//
// A record type is described once by a `shape`: its fields with their JSON
// keys and kinds. `decode` then reads one JSON document into a record:
// - exactly one value, with only JSON white space around it;
// - a key fills the field whose key it equals, else the one it equals when
//   case is ignored; keys that fill no field are skipped, at every depth;
// - every occurrence of a key is decoded in document order, so the last one
//   wins and a wrong type in any of them fails the decode;
// - integers take only integer literals in the signed 64-bit range;
// - every number the JSON grammar allows is well-formed, however large or
//   small, whatever the Boost release: only an integer field reads a value;
// - null leaves a text empty, an integer 0, a list empty, an object at its
//   defaults and an optional truth value absent;
// - invalid UTF-8 and escaped lone surrogates in strings become U+FFFD.
// This header stays free of Boost so that record code builds light.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lf::json {

enum class kind : std::uint8_t { text, integer, truth, textList, object, objectList };

struct shape;

// One field of a record, type-erased so that the decoder stays one compiled unit.
struct field {
    std::string_view key;  // lower-case ASCII
    kind type;
    void* (*member)(void* owner);            // the field inside its owner record
    void (*reset)(void* member);             // back to the default value
    void* (*append)(void* member);           // lists: add a default element, return it
    const shape* nested;                     // object, objectList: the element's shape
    const void* (*read)(const void* owner);  // the same field, for writers
    bool omittedWhenEmpty = false;           // writers leave an empty text or list out
};

struct shape {
    std::span<const field> fields;
};

// How deep a document may nest. Deep enough for any sane unknown value, shallow
// enough that the parser's recursion stays well inside a thread's stack.
inline constexpr std::size_t maxDepth = 512;

// Reads `body` into `*target`, which `root` describes; false when any rule is broken.
// `*target` is left in an unspecified state on failure.
bool decodeInto(std::string_view body, const shape& root, void* target);

// True when `body` holds exactly one well-formed JSON value of any kind, under
// the same parser settings as `decodeInto`.
bool wellFormed(std::string_view body);

// Replaces every invalid UTF-8 sequence of `text` with U+FFFD, one per maximal
// ill-formed subpart (the Unicode and WHATWG practice).
std::string repairUTF8(std::string_view text);

// Rewrites escaped lone surrogates (\uD800 without its pair) to \uFFFD, which
// has the same length; none when `body` has none.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view body);

template <class T>
std::optional<T> decode(std::string_view body, const shape& root) {
    std::optional<T> out{std::in_place};
    if (!decodeInto(body, root, &*out)) out.reset();
    return out;
}

namespace detail {

template <class>
struct memberTraits;
template <class C, class T>
struct memberTraits<T C::*> {
    using owner = C;
    using type = T;
};

template <class>
struct isVector : std::false_type {};
template <class T>
struct isVector<std::vector<T>> : std::true_type {};

template <auto M>
void* memberOf(void* owner) {
    using C = typename memberTraits<decltype(M)>::owner;
    return &(static_cast<C*>(owner)->*M);
}

template <auto M>
const void* readOf(const void* owner) {
    using C = typename memberTraits<decltype(M)>::owner;
    return &(static_cast<const C*>(owner)->*M);
}

template <class T>
void resetTo(void* p) {
    *static_cast<T*>(p) = T{};
}

template <class V>
void* appendTo(void* p) {
    return &static_cast<V*>(p)->emplace_back();
}

}  // namespace detail

// A field for member `M` under `key`; its kind follows from the member's type.
// Object and object-list members name the shape of their record in `nested`.
template <auto M>
constexpr field fieldOf(std::string_view key, const shape* nested = nullptr) {
    using T = typename detail::memberTraits<decltype(M)>::type;
    field f{key, kind::object, &detail::memberOf<M>, &detail::resetTo<T>, nullptr, nested, &detail::readOf<M>};
    if constexpr (std::is_same_v<T, std::string>) {
        f.type = kind::text;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        f.type = kind::integer;
    } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
        f.type = kind::truth;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        f.type = kind::textList;
        f.append = &detail::appendTo<T>;
    } else if constexpr (detail::isVector<T>::value) {
        static_assert(std::is_class_v<typename T::value_type>, "lists hold texts or records");
        f.type = kind::objectList;
        f.append = &detail::appendTo<T>;
    } else {
        static_assert(std::is_class_v<T>, "unsupported field type");
    }
    return f;
}

// The same field, left out of what a writer writes while it is empty.
constexpr field omittedWhenEmpty(field f) {
    f.omittedWhenEmpty = true;
    return f;
}

}  // namespace lf::json

#pragma once
// Errors are values that carry one sentence for the user. Every layer passes
// them up unchanged; nothing is logged.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lf {

// What a caller may need to tell apart; the text is only ever for the user.
enum class errorKind {
    failure,    // anything that went wrong
    closed,     // the local service was closed on purpose
    cancelled,  // the work was called off by its context
};

struct error {
    std::string text;
    errorKind kind = errorKind::failure;
    bool operator==(const error&) const = default;
};

// "An error or none": the common return of operations that produce no value.
using maybeError = std::optional<error>;

// A value or an error.
template <class T>
class result {
public:
    result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    result(error err) : state_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const error& err() const { return std::get<1>(state_); }

private:
    std::variant<T, error> state_;
};

}  // namespace lf

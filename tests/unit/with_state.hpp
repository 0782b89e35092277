#pragma once
// A coroutine with state, in the form our std::functions keep: a plain lambda
// holds the state and calls a coroutine lambda that captures nothing, with
// the state as its first argument. Each call's frame holds its own copy, so
// no coroutine refers to a lambda object that may be gone before it ends.

#include <type_traits>
#include <utility>

namespace lf::test {

template <class State, class Body>
auto withState(State state, Body body) {
    static_assert(std::is_empty_v<Body>, "the coroutine captures nothing: what it needs is `state`");
    return
        [state = std::move(state), body](auto&&... args) { return body(state, std::forward<decltype(args)>(args)...); };
}

}  // namespace lf::test

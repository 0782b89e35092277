#pragma once
// A cancellation context: a done signal with a reason. A child is cancelled
// with its parent, or by itself. Everything runs on the one I/O thread, so
// no locks: callbacks run synchronously inside cancel().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/error.hpp"

namespace lf {

class cancelContext;
using contextPtr = std::shared_ptr<cancelContext>;

// The reason a context carries when cancelled without one of its own.
error contextCanceled();

class cancelContext : public std::enable_shared_from_this<cancelContext> {
public:
    // Unregisters its callback when destroyed (or reset); harmless after cancel.
    class subscription {
    public:
        subscription() = default;
        subscription(subscription&& other) noexcept;
        subscription& operator=(subscription&& other) noexcept;
        subscription(const subscription&) = delete;
        subscription& operator=(const subscription&) = delete;
        ~subscription() { reset(); }
        void reset();

    private:
        friend class cancelContext;
        subscription(std::weak_ptr<cancelContext> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        std::weak_ptr<cancelContext> owner_;
        std::uint64_t id_ = 0;
    };

    static contextPtr root();
    // A child that is cancelled, with the parent's reason, when the parent is.
    contextPtr child();

    // First call wins; later calls do nothing.
    void cancel(error reason = contextCanceled());

    bool cancelled() const { return reason_.has_value(); }
    // None while live, the reason once cancelled.
    const maybeError& err() const { return reason_; }

    // Runs `fn` once when the context is cancelled; at once if it already is.
    [[nodiscard]] subscription onCancel(std::function<void()> fn);

    cancelContext(const cancelContext&) = delete;
    cancelContext& operator=(const cancelContext&) = delete;

private:
    struct token {};

public:
    explicit cancelContext(token) {}

private:
    maybeError reason_;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
    subscription parentLink_;  // keeps a child registered with its parent
};

}  // namespace lf

#include "core/cancel_context.hpp"

namespace lf {

error contextCanceled() { return error{errorKind::cancelled}; }

cancelContext::subscription::subscription(subscription&& other) noexcept
    : owner_(std::move(other.owner_)), id_(other.id_) {
    other.id_ = 0;
}

cancelContext::subscription& cancelContext::subscription::operator=(subscription&& other) noexcept {
    if (this != &other) {
        reset();
        owner_ = std::move(other.owner_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void cancelContext::subscription::reset() {
    if (id_ != 0) {
        // After the callback has been taken out to run, or the owner is gone, there is nothing
        // left to erase.
        if (auto owner = owner_.lock()) owner->callbacks_.erase(id_);
    }
    owner_.reset();
    id_ = 0;
}

contextPtr cancelContext::root() { return std::make_shared<cancelContext>(token{}); }

// If the parent is already cancelled, onCancel runs the callback at once and the child comes back
// cancelled too.
contextPtr cancelContext::child() {
    auto kid = std::make_shared<cancelContext>(token{});
    std::weak_ptr<cancelContext> weakKid = kid;
    std::weak_ptr<cancelContext> weakParent = weak_from_this();
    kid->parentLink_ = onCancel([weakKid, weakParent] {
        auto k = weakKid.lock();
        auto p = weakParent.lock();
        if (k && p && p->reason_) k->cancel(*p->reason_);
    });
    return kid;
}

void cancelContext::cancel(error reason) {
    if (reason_) return;
    // Set before any callback runs, so callbacks see the context as cancelled and a nested
    // cancel() returns at once.
    reason_ = std::move(reason);
    parentLink_.reset();
    // Keep this context alive while its callbacks run: one may drop the last owner.
    auto self = shared_from_this();
    // Taken one at a time, so a callback may unsubscribe another that has not run yet.
    while (!callbacks_.empty()) {
        auto node = callbacks_.extract(callbacks_.begin());
        node.mapped()();
    }
}

cancelContext::subscription cancelContext::onCancel(std::function<void()> fn) {
    if (reason_) {
        fn();
        return {};
    }
    // Ids start at 1, leaving 0 to mean an empty subscription.
    auto id = nextID_++;
    callbacks_.emplace(id, std::move(fn));
    return subscription(weak_from_this(), id);
}

}  // namespace lf

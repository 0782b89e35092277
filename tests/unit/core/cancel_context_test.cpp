/*
 * Checks how cancellation spreads through a tree of contexts: from a parent down to its
 * descendants but not upwards, with the first reason kept, and with callbacks that run only while
 * their subscription object is held.
 */
#include "core/cancel_context.hpp"

#include <gtest/gtest.h>

namespace lf {
namespace {

TEST(cancelContext, childFollowsParentWithItsReason) {
    auto root = cancelContext::root();
    auto kid = root->child();
    auto grandkid = kid->child();
    int fired = 0;
    auto sub = grandkid->onCancel([&] { ++fired; });
    root->cancel(error{errorKind::serviceClosed});
    EXPECT_TRUE(kid->cancelled());
    ASSERT_TRUE(grandkid->err());
    EXPECT_EQ(grandkid->err()->kind, errorKind::serviceClosed);  // callers tell reasons apart by kind
    EXPECT_EQ(fired, 1);
    // The first cancel wins: this second one neither replaces the stored reason nor runs the
    // callback again, so fired stays at 1.
    root->cancel(error{errorKind::connectionLost});
    EXPECT_EQ(root->err(), error{errorKind::serviceClosed});
    EXPECT_EQ(fired, 1);
}

TEST(cancelContext, childAloneLeavesParentLive) {
    auto root = cancelContext::root();
    auto kid = root->child();
    // Without an argument, the reason is the one contextCanceled() returns.
    kid->cancel();
    EXPECT_TRUE(kid->cancelled());
    EXPECT_FALSE(root->cancelled());
    EXPECT_EQ(kid->err(), contextCanceled());
    EXPECT_EQ(kid->err()->kind, errorKind::cancelled);
}

TEST(cancelContext, droppedSubscriptionDoesNotFire) {
    auto root = cancelContext::root();
    int fired = 0;
    {
        auto sub = root->onCancel([&] { ++fired; });
    }
    auto late = root->child();
    late.reset();  // a dropped child unregisters itself
    root->cancel();
    EXPECT_EQ(fired, 0);
    auto now = root->onCancel([&] { ++fired; });
    EXPECT_EQ(fired, 1);  // already cancelled: runs at once
    auto kid = root->child();
    EXPECT_TRUE(kid->cancelled());
}

TEST(cancelContext, callbackMayDropAnotherSubscription) {
    auto root = cancelContext::root();
    int fired = 0;
    // Declared before first, whose callback captures it by reference and resets it in the middle
    // of the cancel; fired stays 0 only if callbacks run in the order they were registered.
    cancelContext::subscription second;
    auto first = root->onCancel([&] { second.reset(); });
    second = root->onCancel([&] { ++fired; });
    root->cancel();
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace lf

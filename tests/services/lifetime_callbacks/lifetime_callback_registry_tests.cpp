/*
 * Checks a registry that ties callbacks to the address of a watched object and runs them when that
 * object is reported destroyed. Callbacks are registered either with an explicit user or for the
 * object chosen by Select, which RemoveAll and Unregister also act on. The callbacks write their
 * arguments to a global list, cleared before each test, and the tests compare that list.
 */
#include "services/lifetime_callbacks/lifetime_callback_registry.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::pair<void*, void*>> gCalls;

void Record(void* watched, void* user) {
    gCalls.emplace_back(watched, user);
}
// Stores the pair the other way round, so the list shows which of the two callbacks ran.
void RecordToo(void* watched, void* user) {
    gCalls.emplace_back(user, watched);
}

class LifetimeCallbacksTest : public testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    LifetimeCallbackRegistry registry;
    // Only their addresses matter; the values are never read.
    int watchedA = 0, watchedB = 0, userX = 0, userY = 0;
};

TEST_F(LifetimeCallbacksTest, CallbacksRunOnceWithTheirUserDataInOrder) {
    registry.Register(&watchedA, &Record, &userX);
    registry.Register(&watchedA, &Record, &userX); // the same entry again: ignored
    registry.Register(&watchedA, &RecordToo, &userY);
    registry.Register(&watchedB, &Record, &userY);
    EXPECT_EQ(registry.Count(), 3u);

    registry.NotifyDestroyed(&watchedA);
    const std::vector<std::pair<void*, void*>> expected{{&watchedA, &userX}, {&userY, &watchedA}};
    EXPECT_EQ(gCalls, expected);
    EXPECT_FALSE(registry.HasCallbacksFor(&watchedA));
    EXPECT_TRUE(registry.HasCallbacksFor(&watchedB));

    // The entries went with the first notification, so a second one adds nothing.
    registry.NotifyDestroyed(&watchedA);
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(LifetimeCallbacksTest, SelectedUserRegistersAndRemovesItsOwnCallbacks) {
    registry.Select(&userX);
    registry.Register(&watchedA, &Record);
    registry.Register(&watchedB, &Record);
    registry.Select(&userY);
    registry.Register(&watchedA, &Record);

    registry.Select(&userX);
    // Removes both of userX's entries without running them; userY's entry on the same object
    // stays.
    registry.RemoveAll();
    EXPECT_EQ(registry.Count(), 1u);

    registry.Select(&watchedA);
    registry.Unregister(); // watchedA goes away: its remaining callback runs
    EXPECT_EQ(gCalls, (std::vector<std::pair<void*, void*>>{{&watchedA, &userY}}));
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(LifetimeCallbacksTest, UnregisterForgetsWhatTheGoingObjectWatchedAndRunsWhatWatchedIt) {
    // userX watches A and is itself watched by userY.
    registry.Select(&userX);
    registry.Register(&watchedA, &Record);
    registry.Register(&userX, &Record, &userY);
    registry.Register(&watchedB, &Record, &userY);

    // Unregister acts on the selected object as the one going away, so the selection must be
    // right.
    registry.Select(&userX);
    registry.Unregister();
    EXPECT_EQ(gCalls, (std::vector<std::pair<void*, void*>>{{&userX, &userY}}));

    // userX is gone: A's end must not call back into it.
    registry.NotifyDestroyed(&watchedA);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_TRUE(registry.HasCallbacksFor(&watchedB)) << "other users' callbacks stay";
}

TEST_F(LifetimeCallbacksTest, ACallbackMayRegisterWhileRunning) {
    // Static, so the lambda can reach it without a capture and still convert to a plain function
    // pointer.
    static LifetimeCallbackRegistry* current;
    static int later;
    current = &registry;
    registry.Register(
        &watchedA, [](void*, void* user) { current->Register(&later, &Record, user); }, &userX);
    registry.NotifyDestroyed(&watchedA);
    EXPECT_TRUE(registry.HasCallbacksFor(&later));
    // A null object or null callback is ignored, leaving just the entry added during the
    // notification.
    registry.Register(nullptr, &Record, &userX);
    registry.Register(&watchedA, nullptr, &userX);
    EXPECT_EQ(registry.Count(), 1u);
}

} // namespace

// The animation-state component's life: Initialize and Cleanup on a character, failures at each
// step, the asset messages that run Cleanup, the destructor, the settings and the class machinery.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/class_registry.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// Unlike the fixture of the initialisation tests, this one takes rig and controller from the
// caller, and either may be null. That gives the tests a component that sits on an entity but has
// no blocks.
class AnimationStateLifeCycleTest : public AnimationStateSceneTest {
protected:
    // The generic character with the single-state controller and one clip.
    AnimationStateComponent* GenericCharacter(RigAsset* rig, ControllerAsset* controller) {
        character_ = MakeCharacter(core_test::GenericRigSpec());
        return AddAnimationState(character_, rig, controller);
    }

    static bool Holds(const AnimationStateComponent& c) {
        return c.GetMemory() != nullptr || c.GetInput() != nullptr || c.GetOutput() != nullptr ||
               c.GetWorkspace() != nullptr || c.GetControllerMemory() != nullptr;
    }

    SingleStateController single_;
    SceneEntity* character_ = nullptr;
};

TEST_F(AnimationStateLifeCycleTest, TheClassIsRegisteredUnderItsNameWithTheEnableableBase) {
    const ClassRecord* info = IsClassRegistered(AnimationStateComponent::kTypeId);
    ASSERT_NE(info, nullptr);
    // The registered name differs from the C++ class name, so renaming the C++ class must not
    // change this string.
    EXPECT_EQ(info->name, "RigActor");
    EXPECT_EQ(GetBaseTypeId(AnimationStateComponent::kTypeId), EnableableComponent::kTypeId);
    // The registry carries the size on its own, so it has to follow each change of the class
    // layout.
    EXPECT_EQ(info->instanceSize, static_cast<int32_t>(sizeof(AnimationStateComponent)));
    EXPECT_EQ(info->isAbstract, 0);
    EXPECT_EQ(info->factory, &AnimationStateComponent::Factory);
}

TEST_F(AnimationStateLifeCycleTest, TheFactoryMakesANewComponentWithItsDefaults) {
    // Made without an entity, so nothing has initialised it or put it in a list: both indices are
    // -1. No scene object owns it, which is why the test deletes it itself.
    AnimationStateComponent* c = CreateAnimationStateComponent(kAnimationStateTestCategory, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetListAIndex(), -1);
    EXPECT_EQ(c->GetListBIndex(), -1);
    EXPECT_FALSE(c->IsVisible());
    EXPECT_EQ(c->GetVisibilityCulling(), kAnimationCullUnlessVisible);
    EXPECT_EQ(c->GetRigId(), 0);
    EXPECT_EQ(c->GetControllerId(), 0);
    EXPECT_TRUE(c->GetRootMotionEnabled());
    EXPECT_FALSE(c->GetSecondList());
    EXPECT_EQ(c->GetPlaybackRate(), 1.0f);
    EXPECT_EQ(c->GetPendingInputFlag(), 0);
    EXPECT_FALSE(c->IsRootAligning());
    EXPECT_EQ(c->GetStepRotationDelta(), Float4::IdentityRotation());
    EXPECT_FALSE(c->IsInitialised());
    EXPECT_EQ(c->RuntimeAllocator().Category(), kAnimationStateTestCategory);
    DeleteObject(c);
}

// A reference can fail in four ways: zero, a rig with no joints, an object of another class, and
// an id with no object. All four must return before the first allocation, hence the equal category
// use and the empty log.
TEST_F(AnimationStateLifeCycleTest, WithoutAUsableRigNothingIsMadeAndNothingIsReported) {
    auto* emptyRig = static_cast<RigAsset*>(NewObject(RigAsset::kTypeId)); // no blob: no joints
    ControllerAsset* controller = MakeController(single_.Spec(), {MakeClip("idle", {"Pelvis"})});
    const struct {
        const char* what;
        ObjectId rig;
    } cases[] = {{"no rig", 0},
                 {"a rig without joints", emptyRig->GetId()},
                 {"a reference to a controller", controller->GetId()},
                 {"an id of nothing", -12345}};
    // Starts with no rig, so no earlier blocks blur the comparison. The rows then set raw ids,
    // which allows an id of the wrong class that a RigAsset pointer could not express.
    AnimationStateComponent* component = GenericCharacter(nullptr, controller);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        component->SetRigId(c.rig);
        const CategoryUse before = AnimationStateCategoryUse();
        EXPECT_FALSE(component->Initialize());
        EXPECT_FALSE(Holds(*component));
        EXPECT_EQ(AnimationStateCategoryUse(), before);
        EXPECT_EQ(log.Count(), 0u);
    }
}

// NaN and -0 are the traps. A test such as "rate < 0" is false for both and would let them
// through, while "rate > 0 ? rate : 0" gives 0 for -1, -0 and NaN and keeps 1e-30.
TEST_F(AnimationStateLifeCycleTest, ThePlaybackRateIsNeverNegative) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float rate;
        float stored;
    } cases[] = {{2.5f, 2.5f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {-0.0f, 0.0f}, {nan, 0.0f}, {1e-30f, 1e-30f}};
    AnimationStateComponent* component = GenericCharacter(nullptr, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        component->SetPlaybackRate(c.rate);
        EXPECT_EQ(component->GetPlaybackRate(), c.stored);
        // -0.0f == 0.0f is true, so the comparison above cannot see a negative zero; the sign bit
        // can.
        EXPECT_FALSE(std::signbit(component->GetPlaybackRate()));
    }
}

TEST_F(AnimationStateLifeCycleTest, APendingInputRaisesTheFlagAndAForwardedIntegerIsOne) {
    AnimationStateComponent* component = GenericCharacter(nullptr, nullptr);
    component->SetPendingInput(0.75f);
    EXPECT_EQ(component->GetPendingInputFlag(), 1);
    EXPECT_EQ(component->GetPendingInputValue(), 0.75f);
    // Without this the flag would still be 1 from the direct call, and the check after the message
    // would prove nothing. The message carries the integer 3, which is stored as 3.0f.
    component->ClearPendingInputFlag();
    MessageData data = MessageData::FromInt(3);
    SendMessageToObject(component, ForwardedIntMessage, &data);
    EXPECT_EQ(component->GetPendingInputFlag(), 1);
    EXPECT_EQ(component->GetPendingInputValue(), 3.0f);
}

// Without an input block the setters drop the value and the getters answer 0. The value is not
// kept for a later Initialize to pick up, as far as the getters show.
TEST_F(AnimationStateLifeCycleTest, InputSettingsAreInertWithoutTheMemoryBlock) {
    AnimationStateComponent* component = GenericCharacter(nullptr, nullptr);
    component->SetInputFloat(0.5f);
    component->SetInputFlagA(1);
    component->SetInputFlagB(1);
    EXPECT_EQ(component->GetInputFloat(), 0.0f);
    EXPECT_EQ(component->GetInputFlagA(), 0);
    EXPECT_EQ(component->GetInputFlagB(), 0);
}

} // namespace

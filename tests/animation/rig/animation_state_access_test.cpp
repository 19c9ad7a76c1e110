// Parameter, goal, layer and report access of the animation-state component before it has any
// runtime data: every operation answers its neutral value, readers zero their output, and only the
// index checks that do not depend on the data report.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "animation/runtime_core/runtime_reports.h"
#include "core/memory/mem_category.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

constexpr ObjectId kComponentId = 4242;

// A case that reads parameter 1 into an output that starts as garbage and tells whether the
// reader zeroed it.
template <class T>
std::function<ParameterAccessResult(AnimationStateComponent&, bool&)>
ReadsZero(ParameterAccessResult (AnimationStateComponent::*read)(int32_t, T&) const, T garbage) {
    return [read, garbage](AnimationStateComponent& component, bool& zeroed) {
        T out = garbage;
        const ParameterAccessResult result = (component.*read)(1, out);
        zeroed = out == T();
        return result;
    };
}

class UninitialisedAccessTest : public ::testing::Test {
protected:
    UninitialisedAccessTest() : component_(kMemCategoryGlobalNew, 0) { component_.SetId(kComponentId); }
    AnimationStateComponent component_;
};

TEST_F(UninitialisedAccessTest, EveryParameterOperationAnswersNotInitialisedAndZeroesItsOutput) {
    // Outputs start as garbage so that a reader which forgets to write shows up.
    struct Case {
        const char* name;
        std::function<ParameterAccessResult(AnimationStateComponent&, bool&)> run; // sets zeroed
    };
    const Case cases[] = {
        {"read float", ReadsZero(&AnimationStateComponent::ReadFloatParameter, 7.0f)},
        {"read int", ReadsZero(&AnimationStateComponent::ReadIntParameter, int32_t(7))},
        {"read bool", ReadsZero(&AnimationStateComponent::ReadBoolParameter, uint8_t(7))},
        {"read vector", ReadsZero(&AnimationStateComponent::ReadVectorParameter, Float4(7, 7, 7, 7))},
        {"read vector3", ReadsZero(&AnimationStateComponent::ReadVector3Parameter, Vector3(7, 7, 7))},
        {"read quaternion", ReadsZero(&AnimationStateComponent::ReadQuaternionParameter, Float4(7, 7, 7, 7))},
        {"write float", [](AnimationStateComponent& c, bool&) { return c.WriteFloatParameter(1, 1.0f); }},
        {"write int", [](AnimationStateComponent& c, bool&) { return c.WriteIntParameter(1, 1); }},
        {"write bool", [](AnimationStateComponent& c, bool&) { return c.WriteBoolParameter(1, 1); }},
        {"write vector",
         [](AnimationStateComponent& c, bool&) { return c.WriteVectorParameter(1, Float4()); }},
        {"write vector3",
         [](AnimationStateComponent& c, bool&) { return c.WriteVector3Parameter(1, Vector3()); }},
        {"write quaternion", [](AnimationStateComponent& c,
                                bool&) { return c.WriteQuaternionParameter(1, Float4::IdentityRotation()); }},
        {"damped write",
         [](AnimationStateComponent& c, bool&) { return c.WriteFloatParameterDamped(1, 1, 0.5f, 0.1f); }},
        {"curve driven", [](AnimationStateComponent& c, bool&) { return c.IsParameterCurveDriven(1); }},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool zeroed = true;
        EXPECT_EQ(c.run(component_, zeroed), kParameterAccessNotInitialised);
        EXPECT_TRUE(zeroed);
    }
    EXPECT_EQ(log.Count(), 0u) << "parameter access reports through its result only";
}

TEST_F(UninitialisedAccessTest, GoalIndexOutsideZeroToThreeReportsAndAnswersNeutralValues) {
    for (int32_t goal : {4, -1}) {
        SCOPED_TRACE(goal);
        LogCapture log;
        EXPECT_EQ(component_.GetGoalPosition(goal), Vector3());
        EXPECT_EQ(component_.GetGoalRotation(goal), Float4::IdentityRotation());
        EXPECT_EQ(component_.GetGoalPositionWeight(goal), 0.0f);
        EXPECT_EQ(component_.GetGoalRotationWeight(goal), 0.0f);
        component_.SetGoalPosition(goal, Vector3(1, 2, 3));
        component_.SetGoalRotation(goal, Float4::IdentityRotation());
        component_.SetGoalPositionWeight(goal, 1.0f);
        component_.SetGoalRotationWeight(goal, 1.0f);
        EXPECT_EQ(log.CountAt(kAnimationStateLineGoalIndex, kLogModeError, kAnimationStateSourceName), 8u);
        for (const CapturedLog& entry : log.Entries())
            EXPECT_EQ(entry.objectId, 0);
    }
    // A valid index without the runtime blocks is quiet.
    LogCapture log;
    EXPECT_EQ(component_.GetGoalPosition(3), Vector3());
    EXPECT_EQ(component_.GetGoalRotation(0), Float4::IdentityRotation());
    component_.SetGoalPosition(2, Vector3(1, 2, 3));
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(UninitialisedAccessTest, LayerQueriesAreNeutralAndQuiet) {
    LogCapture log;
    EXPECT_FALSE(component_.IsValidLayerIndex(0));
    EXPECT_FALSE(component_.IsValidLayerIndex(-1));
    EXPECT_EQ(component_.CountLayers(), 0);
    EXPECT_TRUE(component_.LayerNameOf(0).empty());
    // Without a controller the base layer still plays at full weight and no other layer exists.
    EXPECT_EQ(component_.LayerWeightOf(0), 1.0f);
    EXPECT_EQ(component_.LayerWeightOf(1), 0.0f);
    EXPECT_FALSE(component_.AssignLayerWeight(0, 0.5f));
    EXPECT_FALSE(component_.IsLayerTransitioning(0));
    EXPECT_FALSE(component_.HasHumanoidRig());
    EXPECT_EQ(component_.GetHumanSizeFactor(), 1.0f);
    EXPECT_EQ(log.Count(), 0u) << "an invalid layer is reported only while initialised";
}

TEST_F(UninitialisedAccessTest, RuntimeReportsGoToTheirLinesAsRefusalsOfThisComponent) {
    struct Case {
        int32_t kind;
        int line; // 0: ignored
        bool carriesText;
    };
    const Case cases[] = {
        {kRuntimeReportRigRefused, kAnimationStateLineRigRefused, true},
        {kRuntimeReportControllerRefused, kAnimationStateLineControllerRefused, true},
        {kRuntimeReportOutOfMemory, kAnimationStateLineOutOfMemory, false},
        {kRuntimeReportClipRefused, kAnimationStateLineClipRefused, true},
        {0, 0, false},
        {5, 0, false},
        {-1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LogCapture log;
        component_.ReportRuntimeMessage(c.kind, "joint 7 has no parent");
        if (c.line == 0) {
            EXPECT_EQ(log.Count(), 0u);
            continue;
        }
        ASSERT_EQ(log.Count(), 1u);
        const CapturedLog entry = log.Entries()[0];
        EXPECT_EQ(entry.line, c.line);
        EXPECT_EQ(entry.mode, kLogModeRefusal);
        EXPECT_EQ(entry.objectId, kComponentId);
        EXPECT_NE(entry.file.find(kAnimationStateSourceName), std::string::npos);
        EXPECT_EQ(entry.text.find("joint 7 has no parent") != std::string::npos, c.carriesText) << entry.text;
    }
}

TEST_F(UninitialisedAccessTest, RuntimeNumberReportsCarryTheNumber) {
    LogCapture log;
    component_.ReportRuntimeNumber(kRuntimeReportClipRefused, 4000000000u);
    component_.ReportRuntimeNumber(7, 12);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.CountAt(kAnimationStateLineClipRefused, kLogModeRefusal), 1u);
    EXPECT_EQ(log.CountContaining("4000000000"), 1u);
}

} // namespace

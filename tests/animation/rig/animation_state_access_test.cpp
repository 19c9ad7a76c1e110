// Parameter, goal, layer and report access of the animation-state component before it has any
// runtime data: every operation answers its neutral value, readers zero their output, and only the
// index checks that do not depend on the data report.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/runtime_reports.h"
#include "core/math/quaternion.h"
#include "core/memory/mem_category.h"
#include "services/log/log_service.h"
#include "tests/animation/rig/animation_state_test_scene.h"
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

// ---- A running component: the generic test rig playing the two-layer test controller (Speed
// float 0.25, Jump bool, Count int 3, Aim four floats (1, 2, 3, 4)).

namespace {

int32_t IdOf(const char* name) {
    return static_cast<int32_t>(AnimationRuntimeCore::NameId(name));
}

bool Near(const Float4& a, const Float4& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

// The same rotation: q and -q turn alike.
bool SameRotation(const Float4& a, const Float4& b, float tolerance = 1e-5f) {
    return Near(a, b, tolerance) || Near(a, -b, tolerance);
}

class RunningAccessTest : public AnimationStateSceneTest {
protected:
    void SetUp() override {
        AnimationStateSceneTest::SetUp();
        KeyframeClip* clip = MakeClip("sway", {"Pelvis"});
        SceneEntity* hero = MakeCharacter(core_test::GenericRigSpec());
        state_ = AddAnimationState(hero, MakeRig(core_test::GenericRigSpec()),
                                   MakeController(content_.Spec(), {clip, clip, clip, clip, clip, clip}));
        ASSERT_TRUE(state_->IsInitialised());
    }

    // Where the runtime value of a parameter lives, found through the blob's own layout.
    uint32_t LayoutPosition(const char* name) const {
        return static_cast<uint32_t>(AnimationRuntimeCore::FindSortedIdIndex(
            *state_->GetControllerData()->parameterLayout.Peek(), AnimationRuntimeCore::NameId(name)));
    }
    float& StoredSpeed() const {
        const ValueLayoutEntry& entry =
            state_->GetControllerData()->parameterLayout.Peek()->entries.Peek()[LayoutPosition("Speed")];
        return state_->GetControllerMemory()->values.floats.Peek()[entry.index];
    }

    core_test::ControllerContent content_;
    AnimationStateComponent* state_ = nullptr;
};

TEST_F(RunningAccessTest, ResultCodesComeInTheirFixedOrder) {
    // Each case runs on a fresh Speed of 0.25; speedAfter is what the stored value must then be.
    enum Setup { kPlain, kCurveDriven, kFloatsMissing };
    struct Case {
        const char* name;
        Setup setup;
        std::function<ParameterAccessResult(AnimationStateComponent&)> run;
        ParameterAccessResult expected;
        float speedAfter;
    };
    const int32_t speed = IdOf("Speed");
    const int32_t unknown = IdOf("NoSuchParameter");
    auto readFloatZeroed = [speed](AnimationStateComponent& c) {
        float out = 7.0f;
        const ParameterAccessResult r = c.ReadFloatParameter(speed, out);
        EXPECT_TRUE(r == kParameterAccessDone ? out == 0.25f : out == 0.0f) << out;
        return r;
    };
    auto readIntZeroed = [speed](AnimationStateComponent& c) {
        int32_t out = 7;
        const ParameterAccessResult r = c.ReadIntParameter(speed, out);
        EXPECT_EQ(out, 0);
        return r;
    };
    const Case cases[] = {
        {"unknown id write", kPlain,
         [unknown](AnimationStateComponent& c) { return c.WriteFloatParameter(unknown, 1); },
         kParameterAccessNoSuchId, 0.25f},
        {"unknown id read", kPlain,
         [unknown](AnimationStateComponent& c) {
             float out = 7.0f;
             const ParameterAccessResult r = c.ReadFloatParameter(unknown, out);
             EXPECT_EQ(out, 0.0f);
             return r;
         },
         kParameterAccessNoSuchId, 0.25f},
        {"unknown id, curve test", kPlain,
         [unknown](AnimationStateComponent& c) { return c.IsParameterCurveDriven(unknown); },
         kParameterAccessNoSuchId, 0.25f},
        {"own type write", kPlain,
         [speed](AnimationStateComponent& c) { return c.WriteFloatParameter(speed, 2.0f); },
         kParameterAccessDone, 2.0f},
        {"own type read", kPlain, readFloatZeroed, kParameterAccessDone, 0.25f},
        {"other type write", kPlain,
         [speed](AnimationStateComponent& c) { return c.WriteIntParameter(speed, 2); },
         kParameterAccessWrongType, 0.25f},
        {"other type read zeroes", kPlain, readIntZeroed, kParameterAccessWrongType, 0.25f},
        {"curve-driven write of another type", kCurveDriven,
         [speed](AnimationStateComponent& c) { return c.WriteIntParameter(speed, 2); },
         kParameterAccessCurveDriven, 0.25f},
        {"curve-driven write", kCurveDriven,
         [speed](AnimationStateComponent& c) { return c.WriteFloatParameterDamped(speed, 2.0f, 0.0f, 0.1f); },
         kParameterAccessCurveDriven, 0.25f},
        {"curve-driven read", kCurveDriven, readFloatZeroed, kParameterAccessDone, 0.25f},
        {"curve-driven read of another type", kCurveDriven, readIntZeroed, kParameterAccessWrongType, 0.25f},
        {"curve test", kCurveDriven,
         [speed](AnimationStateComponent& c) { return c.IsParameterCurveDriven(speed); },
         kParameterAccessCurveDriven, 0.25f},
        {"curve test, not driven", kPlain,
         [speed](AnimationStateComponent& c) { return c.IsParameterCurveDriven(speed); },
         kParameterAccessDone, 0.25f},
        {"index past its array: write", kFloatsMissing,
         [speed](AnimationStateComponent& c) { return c.WriteFloatParameter(speed, 2.0f); },
         kParameterAccessNoSuchId, 0.25f},
        {"index past its array: read", kFloatsMissing, readFloatZeroed, kParameterAccessNoSuchId, 0.25f},
    };
    ControllerMemory& memory = *state_->GetControllerMemory();
    const uint32_t position = LayoutPosition("Speed");
    ASSERT_LT(position, memory.curveDriven.count);
    const uint32_t floatCount = memory.values.floats.count;
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSpeed() = 0.25f;
        memory.curveDriven.Peek()[position] = c.setup == kCurveDriven ? 1 : 0;
        memory.values.floats.count = c.setup == kFloatsMissing ? 0 : floatCount;
        EXPECT_EQ(c.run(*state_), c.expected);
        memory.values.floats.count = floatCount;
        EXPECT_EQ(StoredSpeed(), c.speedAfter);
    }
    memory.curveDriven.Peek()[position] = 0;
    EXPECT_EQ(log.Count(), 0u) << "parameter access reports through its result only";
    // Not initialised comes first of all.
    state_->Cleanup();
    EXPECT_EQ(state_->WriteIntParameter(speed, 1), kParameterAccessNotInitialised);
    EXPECT_EQ(state_->IsParameterCurveDriven(unknown), kParameterAccessNotInitialised);
}

TEST_F(RunningAccessTest, EveryValueTypeReachesItsOwnArray) {
    uint8_t flag = 0;
    EXPECT_EQ(state_->WriteBoolParameter(IdOf("Jump"), 5), kParameterAccessDone);
    EXPECT_EQ(state_->ReadBoolParameter(IdOf("Jump"), flag), kParameterAccessDone);
    EXPECT_EQ(flag, 1) << "any non-zero byte is true";
    EXPECT_EQ(state_->WriteBoolParameter(IdOf("Jump"), 0), kParameterAccessDone);
    EXPECT_EQ(state_->ReadBoolParameter(IdOf("Jump"), flag), kParameterAccessDone);
    EXPECT_EQ(flag, 0);

    int32_t count = 0;
    EXPECT_EQ(state_->ReadIntParameter(IdOf("Count"), count), kParameterAccessDone);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(state_->WriteIntParameter(IdOf("Count"), -9), kParameterAccessDone);
    EXPECT_EQ(state_->ReadIntParameter(IdOf("Count"), count), kParameterAccessDone);
    EXPECT_EQ(count, -9);

    // The quaternion read normalises through a refined reciprocal square root: near, not exact.
    Float4 aim;
    EXPECT_EQ(state_->ReadQuaternionParameter(IdOf("Aim"), aim), kParameterAccessDone);
    const float length = std::sqrt(30.0f);
    EXPECT_TRUE(Near(aim, Float4(1 / length, 2 / length, 3 / length, 4 / length)));
    EXPECT_EQ(state_->WriteVector3Parameter(IdOf("Aim"), Vector3(5, 6, 7)), kParameterAccessDone);
    EXPECT_EQ(state_->ReadVectorParameter(IdOf("Aim"), aim), kParameterAccessDone);
    EXPECT_EQ(aim, Float4(5, 6, 7, 0));
    Vector3 aim3;
    EXPECT_EQ(state_->ReadVector3Parameter(IdOf("Aim"), aim3), kParameterAccessDone);
    EXPECT_EQ(aim3, Vector3(5, 6, 7));
    Float4 quaternionOut(7, 7, 7, 7);
    EXPECT_EQ(state_->ReadQuaternionParameter(IdOf("Count"), quaternionOut), kParameterAccessWrongType);
    EXPECT_EQ(quaternionOut, Float4());
}

TEST_F(RunningAccessTest, DampedWritesMoveTowardTheTargetAndPlainOnesJump) {
    const int32_t speed = IdOf("Speed");
    EXPECT_EQ(state_->WriteFloatParameterDamped(speed, 1.0f, 0.5f, 0.1f), kParameterAccessDone);
    const float first = StoredSpeed();
    EXPECT_GT(first, 0.25f);
    EXPECT_LT(first, 1.0f);
    EXPECT_EQ(state_->WriteFloatParameterDamped(speed, 1.0f, 0.5f, 0.1f), kParameterAccessDone);
    EXPECT_GT(StoredSpeed(), first) << "each call starts from the stored value";
    for (float dampTime : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(dampTime);
        StoredSpeed() = 0.25f;
        EXPECT_EQ(state_->WriteFloatParameterDamped(speed, 1.0f, dampTime, 0.1f), kParameterAccessDone);
        EXPECT_EQ(StoredSpeed(), 1.0f);
    }
    EXPECT_EQ(state_->WriteFloatParameterDamped(IdOf("Count"), 1.0f, 0.5f, 0.1f), kParameterAccessWrongType);
}

TEST_F(RunningAccessTest, GoalRotationsComeBackAsTheyWereSet) {
    const float s = std::sqrt(0.5f);
    const Float4 rotations[] = {Float4(0, 0, 0, 1), Float4(s, 0, 0, s), Float4(0.5f, -0.5f, 0.5f, 0.5f),
                                Float4(0, 0.6f, 0, 0.8f)};
    for (int32_t goal = 0; goal < 4; ++goal) {
        for (const Float4& rotation : rotations) {
            SCOPED_TRACE(testing::Message() << "goal " << goal << " rotation " << rotation.x << " "
                                            << rotation.y << " " << rotation.z << " " << rotation.w);
            state_->SetGoalRotation(goal, rotation);
            EXPECT_TRUE(SameRotation(state_->GetGoalRotation(goal), rotation));
            // What the IK solver reads is relative to the limb's offset.
            const Float4 offset = AnimationRuntimeCore::GoalRotationOffset(goal);
            const Float4 stored = state_->GetWorkspace()->goals[goal].rotation;
            EXPECT_TRUE(SameRotation(QuaternionMultiply(offset, stored), rotation));
        }
    }
    // The hands' offsets are not the identity, so there the stored value differs from the one set.
    state_->SetGoalRotation(2, Float4::IdentityRotation());
    EXPECT_FALSE(SameRotation(state_->GetWorkspace()->goals[2].rotation, Float4::IdentityRotation()));
}

TEST_F(RunningAccessTest, GoalGazeAndBodyInputsLandInTheWorkspace) {
    const RigWorkspace& workspace = *state_->GetWorkspace();
    state_->SetGoalPosition(3, Vector3(1, 2, 3));
    EXPECT_EQ(workspace.goals[3].position, Float4(1, 2, 3, 0));
    EXPECT_EQ(state_->GetGoalPosition(3), Vector3(1, 2, 3));
    state_->SetGoalPositionWeight(1, 0.25f);
    state_->SetGoalRotationWeight(1, 0.75f);
    EXPECT_EQ(state_->GetGoalPositionWeight(1), 0.25f);
    EXPECT_EQ(state_->GetGoalRotationWeight(1), 0.75f);
    EXPECT_EQ(state_->GetGoalPositionWeight(0), 0.0f) << "goals are independent";

    state_->SetGazePoint(Vector3(4, 5, 6));
    EXPECT_EQ(workspace.gazePosition, Float4(4, 5, 6, 0));
    state_->SetGazeWeight(0.1f);
    state_->SetGazeBodyWeight(0.2f);
    state_->SetGazeHeadWeight(0.3f);
    state_->SetGazeEyesWeight(0.4f);
    EXPECT_EQ(workspace.gazeWeights, Float4(0.1f, 0.2f, 0.3f, 0.4f));
    state_->SetGazeHeadWeight(0.9f);
    EXPECT_EQ(workspace.gazeWeights, Float4(0.1f, 0.2f, 0.9f, 0.4f)) << "one lane changes, three stay";

    state_->SetBodyPlacement(Vector3(7, 8, 9));
    state_->SetBodyOrientation(Float4(0, 1, 0, 0));
    EXPECT_EQ(workspace.bodyPosition, Float4(7, 8, 9, 0));
    EXPECT_EQ(workspace.bodyRotation, Float4(0, 1, 0, 0));

    LogCapture log;
    EXPECT_EQ(state_->GetGoalPosition(4), Vector3());
    EXPECT_EQ(state_->GetGoalRotation(4), Float4::IdentityRotation());
    state_->SetGoalPosition(4, Vector3(1, 1, 1));
    EXPECT_EQ(log.CountAt(kAnimationStateLineGoalIndex, kLogModeError, kAnimationStateSourceName), 3u);
}

TEST_F(RunningAccessTest, LayerQueriesReadTheControllerAndReportBadIndexes) {
    LogCapture log;
    EXPECT_EQ(state_->CountLayers(), 2);
    EXPECT_EQ(std::string(state_->LayerNameOf(0).c_str()), "Base");
    EXPECT_EQ(std::string(state_->LayerNameOf(1).c_str()), "Upper");
    EXPECT_EQ(state_->LayerWeightOf(1), 1.0f);
    EXPECT_TRUE(state_->AssignLayerWeight(1, 0.25f));
    EXPECT_EQ(state_->LayerWeightOf(1), 0.25f);
    EXPECT_EQ(state_->GetControllerMemory()->layerWeights.Peek()[1], 0.25f);
    EXPECT_FALSE(state_->IsLayerTransitioning(0));
    const uint32_t machine = state_->GetControllerData()->layers.Peek()[0].Peek()->stateMachineIndex;
    state_->GetControllerMemory()->machines.Peek()[machine].inTransition = 1;
    EXPECT_TRUE(state_->IsLayerTransitioning(0));
    EXPECT_FALSE(state_->HasHumanoidRig());
    EXPECT_EQ(state_->GetHumanSizeFactor(), 1.0f);
    EXPECT_EQ(log.Count(), 0u);

    // Out of range while running: reported, neutral answers.
    EXPECT_FALSE(state_->IsValidLayerIndex(2));
    EXPECT_FALSE(state_->IsValidLayerIndex(-1));
    EXPECT_TRUE(state_->LayerNameOf(2).empty());
    EXPECT_EQ(state_->LayerWeightOf(2), 0.0f);
    EXPECT_FALSE(state_->AssignLayerWeight(2, 0.5f));
    EXPECT_FALSE(state_->IsLayerTransitioning(7));
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineLayerIndex, kLogModeError), 6u);
    for (const CapturedLog& entry : log.Entries())
        EXPECT_EQ(entry.objectId, 0);
}

class HumanoidAccessTest : public AnimationStateSceneTest {};

TEST_F(HumanoidAccessTest, AHumanoidRigAnswersItsHumanScale) {
    SingleStateController controller;
    SceneEntity* hero = MakeCharacter(core_test::HumanoidRigSpec());
    AnimationStateComponent* state =
        AddAnimationState(hero, MakeRig(core_test::HumanoidRigSpec()), MakeController(controller.Spec(), {}));
    ASSERT_TRUE(state->IsInitialised());
    EXPECT_TRUE(state->HasHumanoidRig());
    EXPECT_EQ(state->GetHumanSizeFactor(), 1.25f);
}

} // namespace

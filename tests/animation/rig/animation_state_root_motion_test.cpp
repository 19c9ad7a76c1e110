// Root motion and root alignment of the animation-state component before it has runtime data: the
// kind checks report from both entry points, everything else is a quiet no-op with neutral
// answers, and the step itself leaves a still root.

#include <cmath>

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "animation/runtime_core/ik_solver.h"
#include "core/entities/entity_component.h"
#include "core/math/quaternion.h"
#include "core/memory/mem_category.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"
#include "tests/animation/rig/animation_state_test_scene.h"
#include "tests/support/log_capture.h"

namespace {

// The component is built directly as a member, with no scene, entity or rig. Its object id is 0,
// which is what the reports below carry.
class UninitialisedRootMotionTest : public ::testing::Test {
protected:
    UninitialisedRootMotionTest() : component_(kMemCategoryGlobalNew, 0) {}
    AnimationStateComponent component_;
};

TEST_F(UninitialisedRootMotionTest, AlignmentKindAboveFiveReportsFromBothEntryPoints) {
    LogCapture log;
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), 6, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), -1, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.SetAlignmentTarget(6, 1.0f);
    // -1 is refused just like 6, and the setter makes the same check as the start, so three bad
    // calls give three reports. The kind is checked before the component looks at whether it is
    // running; otherwise these calls would be as quiet as the valid ones below.
    EXPECT_EQ(log.CountAt(kAnimationStateLineAlignmentKind, kLogModeError, kAnimationStateSourceName), 3u);
    for (const CapturedLog& entry : log.Entries())
        EXPECT_EQ(entry.objectId, 0);
    // A valid kind on a component that is not running is quiet and starts nothing.
    log.Clear();
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), 5, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.SetAlignmentTarget(5, 1.0f);
    EXPECT_FALSE(component_.IsRootAligning());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(UninitialisedRootMotionTest, StepAndRootPoseAreNeutral) {
    LogCapture log;
    component_.StepState();
    EXPECT_EQ(component_.GetStepPositionDelta(), Vector3());
    EXPECT_EQ(component_.GetStepRotationDelta(), Float4::IdentityRotation());
    // The two setters have no memory block to write to, so the getters must still give the zero
    // position and the identity rotation.
    component_.SetMotionRootPosition(Vector3(1, 2, 3));
    component_.SetMotionRootRotation(Float4(0, 1, 0, 0));
    EXPECT_EQ(component_.GetMotionRootPosition(), Vector3());
    EXPECT_EQ(component_.GetMotionRootRotation(), Float4::IdentityRotation());
    EXPECT_EQ(component_.GetMotionScalar(), 0.0f);
    EXPECT_EQ(component_.GetMemoryFloat(), 0.0f);
    EXPECT_EQ(component_.GetBodyPlacement(), Vector3());
    EXPECT_EQ(component_.GetBodyOrientation(), Float4::IdentityRotation());
    component_.SyncRootFromTransform(3);
    component_.WriteBackRootMotion(); // no entity: nothing to tell, nothing to move
    EXPECT_EQ(log.Count(), 0u);
}

} // namespace

// ---- A running component.

// Takes the root-motion messages: counts them, keeps the record it saw and, when asked, takes over
// the move. Its event mask is what the test sets.
class RootMotionProbe : public EntityComponent {
    LODESTAR_DECLARE_CLASS(RootMotionProbe, EntityComponent, 102)

public:
    RootMotionProbe(MemCategory category, int32_t mode) : EntityComponent(category, mode) {}
    // The entity's mask takes in the bits of its components. Through this the probe can make the
    // entity look as if a script handled the root motion.
    uint32_t GetEventMask() const override { return eventMask; }

    uint32_t eventMask = 0;
    bool takeOver = false;
    int rootMotionMessages = 0;
    int scriptMessages = 0;
    MessageData scriptPayload{};
    RootMotionDelta seen{};
};

namespace {

// Receives the record by pointer. It is copied before "handled" is touched, so "seen" shows the
// record as the sender filled it. Taking over must write to the sender's record, not to the copy,
// because that is where the component looks after the message.
int32_t OnRootMotion(BaseObject* receiver, int32_t, MessageData* data) {
    auto* probe = static_cast<RootMotionProbe*>(receiver);
    ++probe->rootMotionMessages;
    auto* record = data->PointerValue<RootMotionDelta>();
    probe->seen = *record;
    if (probe->takeOver)
        record->handled = true;
    return 1;
}

int32_t OnRootMotionScript(BaseObject* receiver, int32_t, MessageData* data) {
    auto* probe = static_cast<RootMotionProbe*>(receiver);
    ++probe->scriptMessages;
    // Keeps the whole message, so the test can check that it carries no parameter: type none,
    // value and extra both 0.
    probe->scriptPayload = *data;
    return 1;
}

// Ties both messages to the probe's class with the parameter type each one carries: a record for
// the root motion, nothing for the script message. It is handed to the class macro below as the
// post-init hook.
void RootMotionProbePostInit() {
    MessageDispatchTable& table = MessageDispatchTable::Global();
    table.RegisterHandler(RootMotionProbe::kTypeId, RootMotionMessage, &OnRootMotion,
                          kMessageParameterRootMotion);
    table.RegisterHandler(RootMotionProbe::kTypeId, RootMotionScriptMessage, &OnRootMotionScript,
                          kMessageParameterNone);
}

// The probe's class joins the built-in ones before the scene builds the class tables.
class RootMotionProbeEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The built-in classes go first, since the probe derives from one of the engine's
        // component classes.
        RegisterBuiltinClasses();
        RootMotionProbe::InitRootMotionProbeClass();
    }
};
// The variable exists for its initialiser: the environment is added before main runs, so its SetUp
// comes before the first test. GoogleTest owns the object and deletes it.
const testing::Environment* const gRootMotionProbeClass =
    testing::AddGlobalTestEnvironment(new RootMotionProbeEnvironment);

// Compares each axis on its own. A NaN on either side makes the comparison false, so a poisoned
// position never counts as near.
bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}
// The same rotation within the tolerance (q and -q turn alike).
bool SameRotation(const Float4& a, const Float4& b, float tolerance = 1e-4f) {
    // For unit quaternions the dot product is the cosine of half the angle between them, so 1 or
    // -1 means the same turn. Both inputs must have unit length. The tolerance of 1e-4 allows a
    // half angle of about 0.014 rad, which is about 1.6 degrees of rotation.
    const float d = std::fabs(Float4Dot(a, b));
    return std::fabs(d - 1.0f) <= tolerance;
}

// A quaternion holds the sine and cosine of half the angle; for 90 degrees both are sqrt(0.5).
const Float4 kQuarterTurnY(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
// The first three lanes weigh the position, the fourth the rotation.
const Float4 kMaskAll(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

LODESTAR_IMPLEMENT_CLASS(RootMotionProbe, "RootMotionProbe", kClassConcrete, &RootMotionProbePostInit,
                         nullptr)

namespace {

// Each call of MakeState builds a new character and points hero_ and probe_ at it. A test that
// makes two components can therefore reach only the second one's entity through these members.
class RunningRootMotionTest : public AnimationStateSceneTest {
protected:
    // A character on a rig built from the given build spec, playing the one-state controller (Idle, looping,
    // one second), with a probe on its entity; the component is initialised.
    AnimationStateComponent* MakeState(const RigBuildSpec& spec, uint32_t probeMask = 0) {
        SceneEntity* hero = MakeCharacter(spec);
        hero_ = hero;
        probe_ = static_cast<RootMotionProbe*>(NewObject(RootMotionProbe::kTypeId));
        // Set before the probe joins the entity, so the mask is already right whenever the entity
        // asks for it.
        probe_->eventMask = probeMask;
        hero->AddComponent(probe_);
        AnimationStateComponent* state =
            AddAnimationState(hero, MakeRig(spec), MakeController(controller_.Spec(), {}));
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used
        // in a function that returns a pointer.
        EXPECT_TRUE(state->IsInitialised());
        return state;
    }
    // A humanoid whose human scale is 1, so that root-relative and human units agree.
    static RigBuildSpec UnitHumanoid() {
        RigBuildSpec spec = core_test::HumanoidRigSpec();
        spec.humanScale = 1.0f;
        return spec;
    }
    // Writes the step straight into the input block, so the component must be initialised.
    // StepState reads the length of the step from there and takes no argument.
    static void Step(AnimationStateComponent& state, float step) {
        state.GetInput()->stepValue = step;
        state.StepState();
    }
    // Gives tests direct access to the first state machine, so that they can place the state at a
    // given time or give it an odd length without stepping there.
    StateMachineMemory& BaseMachine(AnimationStateComponent& state) {
        return state.GetControllerMemory()->machines.Peek()[0];
    }

    SingleStateController controller_;
    SceneEntity* hero_ = nullptr;
    RootMotionProbe* probe_ = nullptr;
};

TEST_F(RunningRootMotionTest, AGenericRigKeepsAStillRootAndIsPlacedAtItsMemoryRoot) {
    AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
    // The controller was made without clips, so nothing moves the root and the deltas can be
    // compared exactly.
    Step(*state, 0.25f);
    EXPECT_EQ(state->GetStepPositionDelta(), Vector3());
    EXPECT_EQ(state->GetStepRotationDelta(), Float4::IdentityRotation());

    state->SetMotionRootPosition(Vector3(1, 2, 3));
    state->SetMotionRootRotation(Float4Scale(kQuarterTurnY, 2.0f)); // not unit: the record normalises it
    // One call does the whole round: it sends the record, moves the transform if nobody took over,
    // and reads the root back from the transform. The checks below follow that order.
    state->WriteBackRootMotion();
    EXPECT_EQ(probe_->rootMotionMessages, 1);
    EXPECT_EQ(probe_->scriptMessages, 0);
    EXPECT_TRUE(SameRotation(probe_->seen.rootRotation, kQuarterTurnY));
    EXPECT_NEAR(probe_->seen.rootRotation.w, kQuarterTurnY.w, 1e-5f);
    EXPECT_EQ(probe_->seen.deltaPosition, Vector3());
    EXPECT_FALSE(probe_->seen.handled);
    EXPECT_EQ(probe_->seen.motionScalar, state->GetMotionScalar());
    TransformComponent* transform = hero_->GetTransform();
    EXPECT_TRUE(Near(transform->GetWorldPosition(), Vector3(1, 2, 3)));
    EXPECT_TRUE(SameRotation(transform->GetWorldRotation(), kQuarterTurnY));
    // The root is read back from the transform: now unit length.
    EXPECT_NEAR(QuaternionLength(state->GetMemory()->rootRotation), 1.0f, 1e-5f);
    EXPECT_EQ(state->GetMemory()->rootPosition.w, 0.0f);
}

// The entity's script bit decides first: with it set, only the script message goes out, whether
// root motion is enabled or not. Without it, the disabled setting sends nothing at all. Only a
// record that is sent and comes back unhandled moves the transform.
TEST_F(RunningRootMotionTest, WhoMovesTheRootAndThatItIsAlwaysReadBack) {
    struct Case {
        const char* name;
        uint32_t probeMask;
        bool rootMotionEnabled;
        bool takeOver;
        int rootMotionMessages;
        int scriptMessages;
        bool moved;
    };
    const Case cases[] = {
        {"built-in move", 0, true, false, 1, 0, true},
        {"a receiver takes over", 0, true, true, 1, 0, false},
        {"root motion disabled", 0, false, false, 0, 0, false},
        {"left to scripts", kEntityEventRootMotionScript, true, false, 0, 1, false},
        {"left to scripts, disabled", kEntityEventRootMotionScript, false, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationStateComponent* state = MakeState(core_test::GenericRigSpec(), c.probeMask);
        // Makes sure that the probe's bit has reached the entity's mask; without that the script
        // rows would quietly test the built-in path.
        ASSERT_EQ(hero_->GetEventMask() & kEntityEventRootMotionScript, c.probeMask);
        state->SetRootMotionEnabled(c.rootMotionEnabled);
        probe_->takeOver = c.takeOver;
        TransformComponent* transform = hero_->GetTransform();
        // The transform starts at (0, 0, 1) and the root is put at (5, 0, 0), so the place where
        // the transform ends up tells who won.
        transform->SetWorldPositionAndRotation(Vector3(0, 0, 1), Float4::IdentityRotation());
        state->SetMotionRootPosition(Vector3(5, 0, 0));
        state->SetMotionRootRotation(kQuarterTurnY);
        state->WriteBackRootMotion();
        EXPECT_EQ(probe_->rootMotionMessages, c.rootMotionMessages);
        EXPECT_EQ(probe_->scriptMessages, c.scriptMessages);
        if (c.scriptMessages != 0) {
            EXPECT_EQ(probe_->scriptPayload.parameterType, kMessageParameterNone);
            EXPECT_EQ(probe_->scriptPayload.value, 0u);
            EXPECT_EQ(probe_->scriptPayload.extra, 0u);
        }
        const Vector3 where = transform->GetWorldPosition();
        EXPECT_EQ(Near(where, Vector3(5, 0, 0)), c.moved);
        EXPECT_EQ(Near(where, Vector3(0, 0, 1)), !c.moved);
        // Whoever moved it (or nobody), the root now is where the transform is.
        EXPECT_TRUE(Near(state->GetMotionRootPosition(), where));
        EXPECT_TRUE(SameRotation(state->GetMotionRootRotation(), transform->GetWorldRotation()));
    }
}

// The argument is a set of bits: 1 copies the position, 2 the rotation, and other tests pass 3 for
// both.
TEST_F(RunningRootMotionTest, SyncCopiesOnlyTheAskedParts) {
    AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
    hero_->GetTransform()->SetWorldPositionAndRotation(Vector3(4, 5, 6), kQuarterTurnY);
    // Root and transform must differ in both parts before the sync, otherwise a part copied
    // without being asked for would go unnoticed.
    state->SetMotionRootPosition(Vector3());
    state->SetMotionRootRotation(Float4::IdentityRotation());
    state->SyncRootFromTransform(2);
    EXPECT_EQ(state->GetMotionRootPosition(), Vector3());
    EXPECT_TRUE(SameRotation(state->GetMotionRootRotation(), kQuarterTurnY));
    state->SyncRootFromTransform(1);
    EXPECT_TRUE(Near(state->GetMotionRootPosition(), Vector3(4, 5, 6)));
}

TEST_F(RunningRootMotionTest, ACompletedAlignmentPutsTheRootOnItsTarget) {
    AnimationStateComponent* state = MakeState(UnitHumanoid());
    ASSERT_TRUE(state->HasHumanoidRig());
    const Vector3 target(2, 0, -3);
    state->StartRootAlignment(target, kQuarterTurnY, kAlignTargetRoot, kMaskAll, 0.0f, 0.9f);
    ASSERT_TRUE(state->IsRootAligning());
    // The window ends at 0.9 and the step below is only 0.1, so without this request the alignment
    // would still be running after it.
    state->StopRootAlignment(true); // finish on the next step, whatever the window says
    Step(*state, 0.1f);
    EXPECT_FALSE(state->IsRootAligning());
    EXPECT_TRUE(Near(state->GetMotionRootPosition(), target));
    EXPECT_TRUE(SameRotation(state->GetMotionRootRotation(), kQuarterTurnY));
    // The step's delta is the whole move, in the world, since the root started unturned at 0.
    EXPECT_TRUE(Near(state->GetStepPositionDelta(), target));
    EXPECT_TRUE(SameRotation(state->GetStepRotationDelta(), kQuarterTurnY));
}

TEST_F(RunningRootMotionTest, AnAlignmentEndingNowBringsTheBodyToItsTargetInOneStep) {
    AnimationStateComponent* state = MakeState(UnitHumanoid());
    const Vector3 target(1, 0.5f, 2);
    // Position only (rotation weight 0); the window ends at the state's current time.
    state->StartRootAlignment(target, Float4::IdentityRotation(), kAlignTargetBody, Float4(1, 1, 1, 0), 0.0f,
                              BaseMachine(*state).currentTime);
    Step(*state, 0.1f);
    EXPECT_FALSE(state->IsRootAligning()) << "w = 1 ends the alignment in this step";
    // The target is set for the body, so the root has to land wherever it brings the body there.
    // Checking the root against the target would be wrong for this kind.
    EXPECT_TRUE(Near(state->GetBodyWorldPlacement(), target));
}

// Two equal components take the same step, one of them with a distant alignment that starts at
// 0.9. The results are compared exactly: before its window an alignment must add nothing, not even
// a rounding error.
TEST_F(RunningRootMotionTest, AWindowThatHasNotBegunLeavesTheMotionAlone) {
    AnimationStateComponent* plain = MakeState(UnitHumanoid());
    AnimationStateComponent* aligned = MakeState(UnitHumanoid());
    aligned->StartRootAlignment(Vector3(50, 0, 50), kQuarterTurnY, kAlignTargetRoot, kMaskAll, 0.9f, 1.0f);
    ASSERT_EQ(aligned->GetAlignmentStartTime(), 0.9f);
    Step(*plain, 0.1f);
    Step(*aligned, 0.1f);
    EXPECT_TRUE(aligned->IsRootAligning());
    EXPECT_EQ(aligned->GetStepPositionDelta(), plain->GetStepPositionDelta());
    EXPECT_EQ(aligned->GetStepRotationDelta(), plain->GetStepRotationDelta());
    EXPECT_EQ(aligned->GetMotionRootPosition(), plain->GetMotionRootPosition());
}

TEST_F(RunningRootMotionTest, AnAllZeroTargetRotationIsTheIdentity) {
    AnimationStateComponent* state = MakeState(UnitHumanoid());
    // The root starts with a quarter turn. From an unturned start the identity would come out even
    // if the target had been ignored.
    hero_->GetTransform()->SetWorldPositionAndRotation(Vector3(), kQuarterTurnY);
    state->SyncRootFromTransform(3);
    state->StartRootAlignment(Vector3(), Float4(0, 0, 0, 0), kAlignTargetRoot, kMaskAll, 0.0f, 0.9f);
    state->StopRootAlignment(true);
    Step(*state, 0.1f);
    EXPECT_TRUE(SameRotation(state->GetMotionRootRotation(), Float4::IdentityRotation()));
}

TEST_F(RunningRootMotionTest, TheWindowIsTakenInTheCurrentPlayOfTheState) {
    struct Case {
        const char* name;
        float now; // the state's time, in plays
        float start;
        float end;
        float startTime;
        float endValue;
    };
    const Case cases[] = {
        {"before the window", 2.25f, 0.5f, 0.75f, 2.5f, 2.75f},
        {"inside the window", 2.6f, 0.5f, 0.75f, 2.6f, 2.75f},
        // The fraction is past the end: the end comes in the next play of the looping state.
        {"past the end", 2.8f, 0.1f, 0.5f, 2.8f, 3.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
        BaseMachine(*state).currentTime = c.now;
        state->StartRootAlignment(Vector3(), Float4::IdentityRotation(), kAlignTargetRoot, kMaskAll, c.start,
                                  c.end);
        EXPECT_NEAR(state->GetAlignmentStartTime(), c.startTime, 1e-5f);
        EXPECT_NEAR(state->GetInput()->alignmentEndValue, c.endValue, 1e-5f);
        EXPECT_EQ(state->GetInput()->alignmentTargetKind, kAlignTargetRoot);
    }
}

TEST_F(RunningRootMotionTest, AStateWithoutLengthFinishesTheAlignmentInsteadOfPoisoningIt) {
    AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
    for (float length : {0.0f, -1.0f}) {
        SCOPED_TRACE(length);
        // The step is measured against this length, so 0 would divide by zero and -1 would run the
        // time backwards. Both must simply end the alignment.
        BaseMachine(*state).currentLength = length;
        state->StartRootAlignment(Vector3(1, 0, 0), Float4::IdentityRotation(), kAlignTargetRoot, kMaskAll,
                                  0.0f, 0.5f);
        ASSERT_TRUE(state->IsRootAligning());
        state->GetInput()->stepValue = 0.0f; // 0 / 0 would be NaN
        // Called on its own, without StepState, so that the changed length and the zero step reach
        // the alignment as they were set.
        state->StepRootAlignment(0);
        EXPECT_FALSE(state->IsRootAligning());
        const TransformTRS& delta = state->GetWorkspace()->rootDelta;
        EXPECT_TRUE(std::isfinite(delta.translation.x) && std::isfinite(delta.translation.y) &&
                    std::isfinite(delta.translation.z));
        EXPECT_TRUE(std::isfinite(delta.rotation.w));
        // Clears what the finished alignment left in the workspace, so the second length starts
        // from a neutral delta.
        state->GetWorkspace()->rootDelta = TransformTRS();
    }
}

// The two entry points treat a running alignment differently. A second start is ignored, and the
// kind stays at the body. Setting the target logs an error but still writes the new kind and end
// value.
TEST_F(RunningRootMotionTest, RetargetingARunningAlignmentReportsAndStillApplies) {
    AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
    LogCapture log;
    state->SetAlignmentTarget(3, 0.5f);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(state->GetInput()->alignmentTargetKind, 3);
    state->StartRootAlignment(Vector3(), Float4::IdentityRotation(), kAlignTargetBody, kMaskAll, 0.0f, 0.5f);
    // A second start while one runs is ignored without a report.
    state->StartRootAlignment(Vector3(), Float4::IdentityRotation(), kAlignTargetRoot, kMaskAll, 0.0f, 0.75f);
    EXPECT_EQ(state->GetInput()->alignmentTargetKind, kAlignTargetBody);
    EXPECT_EQ(log.Count(), 0u);
    state->SetAlignmentTarget(4, 0.75f);
    EXPECT_EQ(log.CountAt(kAnimationStateLineAlignmentRunning, kLogModeError, kAnimationStateSourceName), 1u);
    EXPECT_EQ(state->GetInput()->alignmentTargetKind, 4);
    EXPECT_EQ(state->GetInput()->alignmentEndValue, 0.75f);
    // With false the alignment ends at once, without a step; with true, as in the tests above, it
    // is still running until the next step finishes it.
    state->StopRootAlignment(false);
    EXPECT_FALSE(state->IsRootAligning());
}

TEST_F(RunningRootMotionTest, TheAlignedPartTurnsWithItsGoalOffset) {
    AnimationStateComponent* state = MakeState(UnitHumanoid());
    // The body's pose comes out of a step, so one has to run before it can serve as the reference.
    Step(*state, 0.1f);
    const Float4 body = state->GetBodyWorldRotation();
    state->SetAlignmentTarget(kAlignTargetBody, 0.5f);
    EXPECT_TRUE(SameRotation(state->GetAlignedPartRotation(), body));
    // The four goals follow one another from kAlignTargetFirstGoal. The goal's offset is the
    // right-hand factor, so it turns in the body's own frame and not in the world's.
    for (int32_t goal = 0; goal < 4; ++goal) {
        SCOPED_TRACE(goal);
        state->SetAlignmentTarget(static_cast<uint32_t>(kAlignTargetFirstGoal + goal), 0.5f);
        EXPECT_TRUE(SameRotation(state->GetAlignedPartRotation(),
                                 QuaternionMultiply(body, AnimationRuntimeCore::GoalRotationOffset(goal))));
    }
}

TEST_F(RunningRootMotionTest, TheBodyOfAGenericRigIsItsRootJointCarriedIntoTheWorld) {
    AnimationStateComponent* state = MakeState(core_test::GenericRigSpec());
    // A step of 0 evaluates the pose without moving the time on.
    Step(*state, 0.0f);
    // Root joint 1 ("Pelvis") sits one unit above joint 0 in the default pose.
    hero_->GetTransform()->SetWorldPositionAndRotation(Vector3(3, 0, 0),
                                                       Float4(0, 0, 1, 0)); // half turn about z
    state->SyncRootFromTransform(3);
    // The half turn about z takes the joint's offset (0, 1, 0) to (0, -1, 0), and adding the
    // entity's position (3, 0, 0) gives (3, -1, 0). The root changed after the step, so the getter
    // must apply the present root and not the one the step saw.
    EXPECT_TRUE(Near(state->GetBodyPlacement(), Vector3(3, -1, 0)));
    EXPECT_TRUE(SameRotation(state->GetBodyOrientation(), Float4(0, 0, 1, 0)));
}

} // namespace

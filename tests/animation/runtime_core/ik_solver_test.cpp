/*
 * Poses a humanoid, pulls its hands, feet or gaze toward targets, and checks the joints that come
 * out. A solving case first evaluates the muscles into humanLocal, then writes world-space goals
 * or a gaze point into the workspace and runs SolveIk, which leaves its answer in humanIkLocal.
 * Comparing those two local poses, mostly in model space, shows what the solve changed; RetargetIk
 * then carries the answer into the rig's evaluatedPose where a case looks at the rig itself. The
 * order matters: root and muscles before Evaluate, goals and gaze before SolveIk, SolveIk before
 * RetargetIk. Cases build fresh characters and count on their goal weights starting at zero.
 */
#include "animation/runtime_core/ik_solver.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "humanoid_test_character.h"

namespace {

using namespace AnimationRuntimeCore;
using namespace humanoid_test;

// A root away from the origin and turned, so goals and gaze must come into its frame.
void MoveRoot(HumanoidCharacter& character) {
    character.memory->rootPosition = Float4(3.0f, 0.0f, -1.0f, 0.0f);
    character.memory->rootRotation = AxisRotation(0.0f, 1.0f, 0.0f, 0.7f);
    // Has to follow the two writes above, since it derives the body input from the root in memory.
    // It also has to come before Evaluate; otherwise the body would stay where the old root had it
    // and the pose would no longer be the default one in root space.
    character.PlaceBodyAtDefault();
}

// Turns first and then shifts, with no scale, so rootSpace must be a point and not a direction.
// Model space of the human skeleton and root space are treated as the same frame throughout.
Float4 ToWorld(const HumanoidCharacter& character, const Float4& rootSpace) {
    return character.memory->rootPosition +
           RotateVectorByQuaternion(rootSpace, character.memory->rootRotation);
}

// The index must belong to the skeleton that global was computed for: BoneJoint for HumanGlobal,
// RigJoint for RigGlobal. The two number their joints differently.
Float4 Position(const std::vector<TransformTRS>& global, int32_t joint) {
    return global[static_cast<size_t>(joint)].translation;
}

// Looks at the result of the last SolveIk, translation and rotation only. The cases assert it
// before measuring, so a NaN from a degenerate limb is reported as such and not as a puzzling
// distance.
bool AllFinite(const HumanoidCharacter& character) {
    for (uint32_t h = 0; h < character.workspace->humanJointCount; ++h) {
        const TransformTRS& t = character.workspace->humanIkLocal[h];
        const float v[] = {t.translation.x, t.translation.y, t.translation.z, t.rotation.x,
                           t.rotation.y,    t.rotation.z,    t.rotation.w};
        for (float f : v) {
            if (!std::isfinite(f)) {
                return false;
            }
        }
    }
    return true;
}

// Human skeleton indices from BoneJoint, for use with humanLocal, humanIkLocal and HumanGlobal,
// not with the rig's own pose.
struct LimbJoints {
    int32_t upper;
    int32_t middle;
    int32_t end;
};

LimbJoints JointsOf(const HumanoidCharacter& character, BodyBone upper, BodyBone middle, BodyBone end) {
    return {character.BoneJoint(upper), character.BoneJoint(middle), character.BoneJoint(end)};
}

// Puts goal k at offset (root space) from the limb's upper joint as the pose before IK has it, with
// the position weight given, and solves; answers the target and leaves the IK pose's model-space
// form in after.
Float4 SolveAtOffset(HumanoidCharacter& character, uint32_t k, int32_t upper, const Float4& offset,
                     float weight, std::vector<TransformTRS>& after) {
    // Measured from humanLocal, so Evaluate must have run. The target is fixed here in root space
    // and does not follow the upper joint if the solve moves it, as happens when the gaze turns
    // the chest.
    const Float4 target = Position(character.HumanGlobal(character.workspace->humanLocal), upper) + offset;
    IkGoalState& goal = character.workspace->goals[k];
    goal.position = ToWorld(character, target);
    // Only the position and its weight are set; the goal's rotation fields and the other goals
    // keep what they had.
    goal.positionWeight = weight;
    character.SolveIk();
    after = character.HumanGlobal(character.workspace->humanIkLocal);
    return target;
}

// The left leg with its knee a little bent, evaluated.
void BendLeftKnee(HumanoidCharacter& character, float muscle) {
    // The muscle value only reaches humanLocal through the Evaluate that follows. A knee bent this
    // way also gives the solver a side to keep, which a straight leg does not.
    character.Muscle(BodyBoneAxisToMuscle(static_cast<int32_t>(BodyBone::kLeftLowerLeg), 0)) = muscle;
    character.Evaluate();
}

TEST(IkSolver, ReachableGoalIsReachedWithTheKneeOnItsSide) {
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "root moved and turned" : "root at the origin");
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        if (moved) {
            MoveRoot(character);
        }
        BendLeftKnee(character, 0.3f);
        // Thigh and shin are 0.45 each, so the leg reaches 0.9. The offset used below is
        // sqrt(0.0025 + 0.49 + 0.0625), about 0.745 long, which leaves the knee well bent with the
        // goal in reach.
        const LimbJoints leg =
            JointsOf(character, BodyBone::kLeftUpperLeg, BodyBone::kLeftLowerLeg, BodyBone::kLeftFoot);
        std::vector<TransformTRS> after;
        const Float4 target = SolveAtOffset(character, kIkGoalLeftFoot, leg.upper,
                                            Float4(0.05f, -0.7f, 0.25f, 0.0f), 1.0f, after);
        ASSERT_TRUE(AllFinite(character));
        const int32_t knee = leg.middle;
        const int32_t foot = leg.end;
        ExpectNearPosition(target, Position(after, foot), 1e-4f);
        // The knee stays bent forward of the line from the hip to the foot.
        const Float4 hip = Position(after, leg.upper);
        const Float4 line = target - hip;
        const Float4 offset = Position(after, knee) - hip;
        // The fraction of the hip-to-foot line at which the knee projects. Taking that part away
        // leaves the knee's sideways offset, here about sqrt(0.45² - 0.3725²) = 0.25 long. Its z
        // must be positive: a knee flipped backward would still put the foot on the goal, so the
        // position check alone would not catch it.
        const float along = Float4Dot(offset, line) / Float4Dot(line, line);
        EXPECT_GT((offset - Float4Scale(line, along)).z, 0.01f);
        // The bone lengths hold.
        EXPECT_NEAR(0.45f,
                    std::sqrt(Float4Dot(Position(after, foot) - Position(after, knee),
                                        Position(after, foot) - Position(after, knee))),
                    1e-4f);

        // Carried onto the rig, the rig's foot stands on the goal too.
        character.RetargetIk();
        // Looked up by joint name in the rig, because this pose is the rig's and includes the
        // joint that no human bone maps to. RigGlobal reads evaluatedPose, so without the
        // RetargetIk above it would still show the pose before IK.
        ExpectNearPosition(target, Position(character.RigGlobal(), character.RigJoint("LeftFoot")), 1e-4f);
    }
}

TEST(IkSolver, GoalBeyondReachStraightensTheLimbTowardIt) {
    struct Case {
        float ikReach;
        float expectedFraction; // of the full length
    };
    // A reach between 0 and 1 shortens how far the foot may go. Zero is expected to act as full
    // reach, and 2 to stop at the limb's real length.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {2.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("IK reach " + std::to_string(c.ikReach));
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        BendLeftKnee(character, 0.3f);
        character.input->ikReach = c.ikReach;
        const int32_t upper = character.BoneJoint(BodyBone::kLeftUpperLeg);
        // Unit length (0.64 + 0.36 = 1), so the factors it is scaled by below are distances.
        const Float4 direction(0.0f, -0.8f, 0.6f, 0.0f);
        std::vector<TransformTRS> after;
        const Float4 target =
            SolveAtOffset(character, kIkGoalLeftFoot, upper, Float4Scale(direction, 10.0f), 1.0f, after);
        ASSERT_TRUE(AllFinite(character));
        // Goes back from the target to the hip of the pose before IK. The foot should lie on the
        // ray from there: 0.9 out at full reach, and 0.9 * 0.5 = 0.45 out with a reach of 0.5,
        // where the knee has to stay bent.
        const Float4 hip = target - Float4Scale(direction, 10.0f);
        ExpectNearPosition(hip + Float4Scale(direction, 0.9f * c.expectedFraction),
                           Position(after, character.BoneJoint(BodyBone::kLeftFoot)), 1e-4f);
    }
}

// A goal on the hip itself: the leg (two equal bones) folds as far as it can, and stays defined.
TEST(IkSolver, GoalOnTheUpperJointFoldsTheLimbWithoutNan) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    BendLeftKnee(character, 0.3f);
    const LimbJoints leg =
        JointsOf(character, BodyBone::kLeftUpperLeg, BodyBone::kLeftLowerLeg, BodyBone::kLeftFoot);
    std::vector<TransformTRS> after;
    // A zero offset makes the hip-to-goal distance zero, so that line has no direction to
    // normalize. With bones of 0.45 and 0.45 the shortest reach is 0.45 - 0.45 = 0, so the foot
    // can still arrive; the tolerance below is ten times looser than in the other position checks.
    const Float4 target = SolveAtOffset(character, kIkGoalLeftFoot, leg.upper, Float4(), 1.0f, after);
    ASSERT_TRUE(AllFinite(character));
    ExpectNearPosition(target, Position(after, leg.end), 1e-3f);
}

TEST(IkSolver, StraightLimbBendsForwardToAReachableGoal) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    // No muscle is set, so hip, knee and foot lie on one line and the pose gives no plane to bend
    // in; the solver has to pick the side itself.
    character.Evaluate();
    const LimbJoints leg =
        JointsOf(character, BodyBone::kRightUpperLeg, BodyBone::kRightLowerLeg, BodyBone::kRightFoot);
    std::vector<TransformTRS> after;
    const Float4 target =
        SolveAtOffset(character, kIkGoalRightFoot, leg.upper, Float4(0.0f, -0.6f, 0.0f, 0.0f), 1.0f, after);
    ASSERT_TRUE(AllFinite(character));
    ExpectNearPosition(target, Position(after, leg.end), 1e-4f);
    // The goal is 0.6 straight below the hip, so the knee sits about sqrt(0.45² - 0.3²) = 0.34 off
    // the line. The hip has z near 0 here, so the knee's own z shows which way it went.
    EXPECT_GT(Position(after, leg.middle).z, 0.1f);
}

TEST(IkSolver, ZeroWeightsLeaveThePoseAsItWas) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    BendLeftKnee(character, 0.3f);
    RigWorkspace& w = *character.workspace;
    // Positions and rotations far from the pose are set on purpose while the weights stay
    // untouched: a solve that ignored a zero weight would move the limbs visibly.
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        w.goals[k].position = Float4(1.0f, 0.2f, 0.5f, 0.0f);
        w.goals[k].rotation = AxisRotation(1.0f, 0.0f, 0.0f, 1.0f);
    }
    w.gazePosition = Float4(2.0f, 2.0f, 2.0f, 0.0f);
    w.gazeWeights = Float4(0.0f, 1.0f, 1.0f, 1.0f); // no overall weight: no look-at
    // Copied before the solve because RetargetIk writes over evaluatedPose, leaving nothing to
    // compare with afterwards.
    const std::vector<TransformTRS> evaluated(w.evaluatedPose, w.evaluatedPose + w.jointCount);
    character.SolveIk();
    for (uint32_t h = 0; h < w.humanJointCount; ++h) {
        SCOPED_TRACE(h);
        // Exact equality: with no weight the joints must be passed through, not solved and blended
        // back, which could leave rounding differences.
        EXPECT_EQ(w.humanLocal[h].rotation, w.humanIkLocal[h].rotation);
        EXPECT_EQ(w.humanLocal[h].translation, w.humanIkLocal[h].translation);
    }
    character.RetargetIk();
    // Starts past joint 0, the rig's unnamed root. A small tolerance is allowed here, unlike
    // above, because the poses have gone through retargeting.
    for (uint32_t r = 1; r < w.jointCount; ++r) {
        SCOPED_TRACE(r);
        ExpectSameRotation(evaluated[r].rotation, w.evaluatedPose[r].rotation, 1e-5f);
        ExpectNearPosition(evaluated[r].translation, w.evaluatedPose[r].translation, 1e-6f);
    }
}

// Half the position weight turns each limb joint half way from its pose to the solved one.
TEST(IkSolver, HalfPositionWeightGoesHalfWay) {
    std::vector<TransformTRS> full;
    std::vector<TransformTRS> half;
    std::vector<TransformTRS> start;
    std::vector<size_t> arm;
    // A new character for each weight, so both solves start from the same pose and start holds the
    // same values after either pass. The offset is about 0.47 long against an arm of 0.3 + 0.25 =
    // 0.55, so the full solve can reach it.
    for (float weight : {1.0f, 0.5f}) {
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        character.Evaluate();
        std::vector<TransformTRS> after;
        SolveAtOffset(character, kIkGoalLeftHand, character.BoneJoint(BodyBone::kLeftUpperArm),
                      Float4(0.3f, -0.3f, 0.2f, 0.0f), weight, after);
        const RigWorkspace& w = *character.workspace;
        (weight == 1.0f ? full : half).assign(w.humanIkLocal, w.humanIkLocal + w.humanJointCount);
        start.assign(w.humanLocal, w.humanLocal + w.humanJointCount);
        // Only the two joints that the position solve turns. The blend is per joint rotation, so
        // the hand itself need not end half way along a straight line to the goal.
        arm = {static_cast<size_t>(character.BoneJoint(BodyBone::kLeftUpperArm)),
               static_cast<size_t>(character.BoneJoint(BodyBone::kLeftLowerArm))};
    }
    for (size_t j : arm) {
        SCOPED_TRACE(j);
        const float whole = RotationAngle(start[j].rotation, full[j].rotation);
        // Guards against an empty pass: if the full solve barely turned the joint, the half-way
        // checks below would hold for almost any result.
        EXPECT_GT(whole, 0.1f);
        // Both distances are needed. Half the angle from the start could be a turn about any axis;
        // being half the angle from the full solve as well puts the joint on the shortest arc
        // between them.
        EXPECT_NEAR(0.5f * whole, RotationAngle(start[j].rotation, half[j].rotation), 1e-4f);
        EXPECT_NEAR(0.5f * whole, RotationAngle(half[j].rotation, full[j].rotation), 1e-4f);
    }
}

// The hand's model rotation goes to the goal's actual rotation (offset x stored) by the rotation
// weight, leaving the arm where it is.
TEST(IkSolver, RotationWeightTurnsTheEndTowardTheGoalRotation) {
    for (float weight : {1.0f, 0.5f}) {
        SCOPED_TRACE(weight);
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        MoveRoot(character);
        character.Evaluate();
        const int32_t hand = character.BoneJoint(BodyBone::kLeftHand);
        const std::vector<TransformTRS> before = character.HumanGlobal(character.workspace->humanLocal);
        const Float4 wanted = AxisRotation(0.3f, 1.0f, -0.2f, 1.2f); // root space, actual
        IkGoalState& goal = character.workspace->goals[kIkGoalLeftHand];
        // The solver forms offset x stored, so the stored value is conjugate(offset) x root
        // rotation x wanted. The conjugate serves as the inverse because the offsets are unit
        // quaternions, and it must stand on the left to cancel. The root rotation brings wanted
        // from root space to world space.
        goal.rotation = QuaternionMultiply(QuaternionConjugate(GoalRotationOffset(kIkGoalLeftHand)),
                                           QuaternionMultiply(character.memory->rootRotation, wanted));
        goal.rotationWeight = weight;
        character.SolveIk();
        const std::vector<TransformTRS> after = character.HumanGlobal(character.workspace->humanIkLocal);
        const Float4 start = before[static_cast<size_t>(hand)].rotation;
        const Float4 reached = after[static_cast<size_t>(hand)].rotation;
        const float whole = RotationAngle(start, wanted);
        // At weight 0.5 the hand is half the angle from both ends; at weight 1 this is the whole
        // angle and the next check expects none left.
        EXPECT_NEAR(weight * whole, RotationAngle(start, reached), 1e-4f);
        EXPECT_NEAR((1.0f - weight) * whole, RotationAngle(reached, wanted), 1e-4f);
        // The position weight was left at zero, so turning the hand must not drag the arm.
        ExpectNearPosition(Position(before, hand), Position(after, hand), 1e-5f);
    }
}

TEST(IkSolver, EverySolveStartsFromThePoseBeforeIk) {
    HumanoidCharacter once;
    HumanoidCharacter twice;
    ASSERT_TRUE(once.Ready() && twice.Ready());
    for (HumanoidCharacter* c : {&once, &twice}) {
        BendLeftKnee(*c, 0.2f);
        // Set once and used by both solves of twice, where only the position is rewritten in
        // between.
        c->workspace->goals[kIkGoalLeftFoot].positionWeight = 1.0f;
    }
    // A detour the other character never makes. If a solve began from the previous humanIkLocal,
    // the leg of twice would carry a trace of this goal into its second answer and differ from
    // once.
    twice.workspace->goals[kIkGoalLeftFoot].position = Float4(0.4f, 0.3f, 0.3f, 0.0f);
    twice.SolveIk();
    const Float4 second(0.1f, 0.2f, -0.2f, 0.0f);
    twice.workspace->goals[kIkGoalLeftFoot].position = second;
    twice.SolveIk();
    once.workspace->goals[kIkGoalLeftFoot].position = second;
    once.SolveIk();
    for (uint32_t h = 0; h < once.workspace->humanJointCount; ++h) {
        SCOPED_TRACE(h);
        ExpectSameRotation(once.workspace->humanIkLocal[h].rotation,
                           twice.workspace->humanIkLocal[h].rotation, 1e-6f);
    }
}

// The way a joint looks: model +z carried from its reference pose by its turn since.
Float4 LookDirection(const HumanoidCharacter& character, const std::vector<TransformTRS>& global,
                     int32_t joint) {
    const Float4 reference =
        ComputeJointGlobalPose(character.HumanSkeleton(), character.HumanReference(), joint).rotation;
    // The turn in model space since the reference pose: current x conjugate(reference). In the
    // reference pose it is the identity and the look is plain +z, however the joint's own axes
    // lie.
    const Float4 carried =
        QuaternionMultiply(global[static_cast<size_t>(joint)].rotation, QuaternionConjugate(reference));
    return RotateVectorByQuaternion(Float4(0.0f, 0.0f, 1.0f, 0.0f), carried);
}

// The target must be in root space like global, and must not coincide with the joint, since the
// vector to it is normalized.
float AngleToward(const HumanoidCharacter& character, const std::vector<TransformTRS>& global, int32_t joint,
                  const Float4& target) {
    const Float4 look = LookDirection(character, global, joint);
    Float4 to = target - Position(global, joint);
    const float length = std::sqrt(Float4Dot(to, to));
    to = Float4Scale(to, 1.0f / length);
    const float d = Float4Dot(look, to);
    // When the joint looks straight at the target, rounding can push the dot product just above 1,
    // where acos gives NaN; the cap turns that into an angle of 0.
    return std::acos(d > 1.0f ? 1.0f : d);
}

TEST(IkSolver, LookAtTurnsTheHeadTowardTheGaze) {
    struct Case {
        const char* name;
        Float4 weights; // overall, body, head, eyes
        bool headOnTarget;
        bool chestTurns;
    };
    const Case cases[] = {
        {"head only", Float4(1.0f, 0.0f, 1.0f, 0.0f), true, false},
        {"body and head", Float4(1.0f, 1.0f, 1.0f, 1.0f), true, true},
        {"body only", Float4(1.0f, 1.0f, 0.0f, 0.0f), false, true},
        {"no overall weight", Float4(0.0f, 1.0f, 1.0f, 1.0f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        MoveRoot(character);
        character.Evaluate();
        // The default head is 1.65 up, so the gaze lies about (1.5, 0.35, 0.8) from it, roughly
        // 1.09 radians off +z. That leaves plenty of turn for the thresholds below.
        const Float4 target(1.5f, 2.0f, 0.8f, 0.0f); // root space: up, left and ahead
        character.workspace->gazePosition = ToWorld(character, target);
        character.workspace->gazeWeights = c.weights;
        character.SolveIk();
        ASSERT_TRUE(AllFinite(character));
        // Can be taken after the solve because humanLocal keeps the pose before IK.
        const std::vector<TransformTRS> before = character.HumanGlobal(character.workspace->humanLocal);
        const std::vector<TransformTRS> after = character.HumanGlobal(character.workspace->humanIkLocal);
        const int32_t head = character.BoneJoint(BodyBone::kHead);
        const int32_t chest = character.BoneJoint(BodyBone::kChest);
        const float headBefore = AngleToward(character, before, head, target);
        const float headAfter = AngleToward(character, after, head, target);
        if (c.headOnTarget) {
            EXPECT_LT(headAfter, 1e-3f);
        } else if (c.chestTurns) {
            // With the head weight at zero the chest carries the head part of the way: it must
            // come clearly closer, yet not end on the target.
            EXPECT_LT(headAfter, headBefore - 0.1f);
            EXPECT_GT(headAfter, 0.05f);
        } else {
            EXPECT_NEAR(headBefore, headAfter, 1e-6f);
        }
        const float chestTurn = RotationAngle(before[static_cast<size_t>(chest)].rotation,
                                              after[static_cast<size_t>(chest)].rotation);
        if (c.chestTurns) {
            EXPECT_GT(chestTurn, 0.1f);
        } else {
            // The head-only case lands here too: its body weight is zero, so the head must do the
            // whole turn without help from the chest.
            EXPECT_LT(chestTurn, 1e-5f);
        }
    }
}

// The gaze turns the chest first, so a hand goal set in the same pass is still reached.
TEST(IkSolver, HandGoalHoldsWhileTheBodyTurnsToTheGaze) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    character.Evaluate();
    const std::vector<TransformTRS> before = character.HumanGlobal(character.workspace->humanLocal);
    // Written as a world position without ToWorld, as the root has not been moved. It lies to the
    // right, turning the chest away from the left hand's goal. It must be set before
    // SolveAtOffset, which runs the solve.
    character.workspace->gazePosition = Float4(-2.0f, 1.5f, 1.0f, 0.0f);
    character.workspace->gazeWeights = Float4(1.0f, 1.0f, 1.0f, 0.0f);
    std::vector<TransformTRS> after;
    // The target is measured from the shoulder before the chest turns. An arm solved before that
    // turn would be carried off its goal along with the shoulder.
    const Float4 target =
        SolveAtOffset(character, kIkGoalLeftHand, character.BoneJoint(BodyBone::kLeftUpperArm),
                      Float4(0.25f, -0.15f, 0.2f, 0.0f), 1.0f, after);
    ExpectNearPosition(target, Position(after, character.BoneJoint(BodyBone::kLeftHand)), 1e-4f);
    EXPECT_GT(RotationAngle(before[static_cast<size_t>(character.BoneJoint(BodyBone::kChest))].rotation,
                            after[static_cast<size_t>(character.BoneJoint(BodyBone::kChest))].rotation),
              0.1f);
}

TEST(IkSolver, GoalRotationOffsetsAreUnitAndIdentityOutsideTheGoals) {
    // Goals 0 to 3 are the valid ones; -1 and 4 probe just outside each end, where the lookup must
    // fall back to the identity.
    for (int32_t goal = -1; goal <= 4; ++goal) {
        SCOPED_TRACE(goal);
        const Float4 offset = GoalRotationOffset(goal);
        EXPECT_NEAR(1.0f, Float4Dot(offset, offset), 1e-6f);
        if (goal < 0 || goal > 3) {
            EXPECT_EQ(Float4::IdentityRotation(), offset);
        }
    }
    // The hands mirror each other: each turns toward its own side.
    ExpectSameRotation(GoalRotationOffset(kIkGoalLeftHand),
                       QuaternionConjugate(GoalRotationOffset(kIkGoalRightHand)), 1e-6f);
}

} // namespace

/*
 * Drives a test character from muscle values to a human skeleton pose and on to its rig, then
 * checks both ends and the way back. Most tests set muscles, axes or body input on a fresh
 * character, call Evaluate once, and compare the workspace's human and rig poses with expected
 * turns. Reading muscles back from a pose, on rigs of different proportions too, shows that the
 * two directions undo each other. Other tests cover the joints only the rig has, the hips' path
 * through the root, generic rigs, and the grouped model-space pass.
 */
#include "animation/runtime_core/human_pose.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/simd_mode.h"
#include "humanoid_test_character.h"

namespace {

using namespace AnimationRuntimeCore;
using namespace humanoid_test;

// Radians in one degree, so 60 degrees becomes about 1.047.
constexpr float kDegrees = 3.14159265f / 180.0f;

Float4 AxisOf(int32_t axis) {
    return Float4(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 0.0f);
}

int32_t MuscleOf(int32_t bone, int32_t axis) {
    if (bone < kHumanFirstHandBone) {
        return BodyBoneAxisToMuscle(bone, axis);
    }
    return kFirstHandMuscle + HandBoneAxisToMuscle(bone - kHumanFirstHandBone, axis);
}

// The twist joint turns the chest's reference away from the identity, so the reference's place in
// the product shows.
CharacterShape TwistedShape() {
    CharacterShape shape;
    shape.twist = 0.4f;
    return shape;
}

TEST(HumanPose, MuscleZeroGivesTheReferencePose) {
    HumanoidCharacter character(TwistedShape());
    ASSERT_TRUE(character.Ready());
    const RigWorkspace& w = *character.workspace;
    // The rig starts from its default pose with all masks clear, so a mask bit found afterwards
    // was set by Evaluate.
    for (uint32_t r = 0; r < w.jointCount; ++r) {
        w.evaluatedPose[r] = character.DefaultPose()[r];
        character.output->jointMasks[r] = 0;
    }
    character.Evaluate();
    for (uint32_t h = 0; h < w.humanJointCount; ++h) {
        SCOPED_TRACE("human joint " + std::to_string(h));
        ExpectSameRotation(character.HumanReference()[h].rotation, w.humanLocal[h].rotation, 1e-5f);
        ExpectNearPosition(character.HumanReference()[h].translation, w.humanLocal[h].translation, 1e-5f);
    }
    const int32_t hips = character.RigJoint("Hips");
    const int32_t twist = character.RigJoint("SpineTwist");
    // Joint 0, the rig's root, is left out of these checks.
    for (uint32_t r = 1; r < w.jointCount; ++r) {
        SCOPED_TRACE("rig joint " + std::to_string(r));
        ExpectSameRotation(character.DefaultPose()[r].rotation, w.evaluatedPose[r].rotation, 1e-5f);
        ExpectNearPosition(character.DefaultPose()[r].translation, w.evaluatedPose[r].translation, 1e-5f);
        // The masks tell which channels the human pose wrote. The twist joint has no human
        // counterpart and stays at 0, the hips are placed as well as turned, and the other joints
        // take a rotation only, since their positions are the rig's own bone lengths.
        const uint32_t expected = static_cast<int32_t>(r) == twist  ? 0u
                                  : static_cast<int32_t>(r) == hips ? kJointMaskRotation | kJointMaskPosition
                                                                    : kJointMaskRotation;
        EXPECT_EQ(expected, character.output->jointMasks[r]);
    }
}

TEST(HumanPose, MusclesAtPlusAndMinusOneReachTheirLimitsAboutTheirAxes) {
    struct Case {
        const char* name;
        int32_t bone;
        int32_t axis;
        float value;
        float axisSign;   // vector C's lane
        Float4 rotationA; // the joint's axes frame
        float minimumDeg; // 0 and 0: the built limits (-60, 60)
        float maximumDeg;
    };
    const Float4 identity = Float4::IdentityRotation();
    const Float4 quarterY = AxisRotation(0.0f, 1.0f, 0.0f, 90.0f * kDegrees);
    const Case cases[] = {
        {"upper leg forward to the maximum", static_cast<int32_t>(BodyBone::kLeftUpperLeg), 0, 1.0f, 1.0f,
         identity, 0.0f, 0.0f},
        {"upper leg sideways to the minimum", static_cast<int32_t>(BodyBone::kLeftUpperLeg), 1, -1.0f, 1.0f,
         identity, 0.0f, 0.0f},
        {"upper leg twist, axis turned the other way", static_cast<int32_t>(BodyBone::kLeftUpperLeg), 2, 1.0f,
         -1.0f, identity, 0.0f, 0.0f},
        {"lower arm, uneven limits, maximum side", static_cast<int32_t>(BodyBone::kLeftLowerArm), 0, 1.0f,
         1.0f, identity, -20.0f, 45.0f},
        {"lower arm, uneven limits, minimum side", static_cast<int32_t>(BodyBone::kLeftLowerArm), 0, -1.0f,
         1.0f, identity, -20.0f, 45.0f},
        {"head in a turned axes frame", static_cast<int32_t>(BodyBone::kHead), 2, -1.0f, 1.0f, quarterY, 0.0f,
         0.0f},
        {"chest over a turned reference", static_cast<int32_t>(BodyBone::kChest), 0, 1.0f, 1.0f, identity,
         0.0f, 0.0f},
        {"chest half way", static_cast<int32_t>(BodyBone::kChest), 1, 0.5f, 1.0f, identity, 0.0f, 0.0f},
        {"finger spread", kHumanFirstHandBone + 3, 1, 1.0f, 1.0f, identity, 0.0f, 0.0f},
    };
    // Each case builds its own character, because the axes and limits are edited in place and
    // would carry over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumanoidCharacter character(TwistedShape());
        ASSERT_TRUE(character.Ready());
        const int32_t joint = character.BoneJoint(c.bone);
        ASSERT_GE(joint, 0);
        // A reference into the character's own data: the frame, the sign and the limits must all
        // be set before Evaluate uses them.
        JointAxes& axes = character.Axes(joint);
        axes.rotationA = c.rotationA;
        float* sign = c.axis == 0 ? &axes.vectorC.x : c.axis == 1 ? &axes.vectorC.y : &axes.vectorC.z;
        *sign = c.axisSign;
        // These stand for the limits the character is built with, and must match them for the
        // cases that give 0 and 0.
        float minimum = -60.0f * kDegrees;
        float maximum = 60.0f * kDegrees;
        if (c.minimumDeg != 0.0f || c.maximumDeg != 0.0f) {
            minimum = c.minimumDeg * kDegrees;
            maximum = c.maximumDeg * kDegrees;
            (c.axis == 0   ? axes.range.minimum.x
             : c.axis == 1 ? axes.range.minimum.y
                           : axes.range.minimum.z) = minimum;
            (c.axis == 0   ? axes.range.maximum.x
             : c.axis == 1 ? axes.range.maximum.y
                           : axes.range.maximum.z) = maximum;
        }
        const int32_t muscle = MuscleOf(c.bone, c.axis);
        ASSERT_GE(muscle, 0);
        character.Muscle(muscle) = c.value;
        character.Evaluate();

        // The sign of the value picks the limit and its size the share of it. With limits of -20
        // and 45 degrees, 1 gives 45 and -1 gives -20; 0.5 with 60 gives 30. The axis sign then
        // turns the result round, so the twist case ends at -60.
        const float angle = c.axisSign * (c.value >= 0.0f ? c.value * maximum : -c.value * minimum);
        // The muscle's axis is given in the joint's axes frame and has to be turned by it first.
        // For the head, a quarter turn about y carries z onto x, so that case is a turn about x.
        const Float4 axis = RotateVectorByQuaternion(AxisOf(c.axis), c.rotationA);
        // The reference stands on the left, so the muscle turns the joint within its reference
        // frame. The chest case shows the order, as its reference is not the identity.
        const Float4 expected = QuaternionMultiply(character.HumanReference()[joint].rotation,
                                                   AxisRotation(axis.x, axis.y, axis.z, angle));
        ExpectSameRotation(expected, character.workspace->humanLocal[joint].rotation, 1e-5f);
        // Nothing else turns.
        for (uint32_t h = 1; h < character.workspace->humanJointCount; ++h) {
            if (static_cast<int32_t>(h) != joint) {
                ExpectSameRotation(character.HumanReference()[h].rotation,
                                   character.workspace->humanLocal[h].rotation, 1e-5f);
            }
        }
    }
}

// Every muscle at once, none at zero, with one joint in a turned axes frame and one axis turned the
// other way: read back from the human skeleton pose, and from the rig's evaluated pose on two rigs of
// different proportions, each muscle keeps its value.
std::vector<float> SpreadMuscles() {
    std::vector<float> values(kMuscleCount);
    for (int32_t m = 0; m < kMuscleCount; ++m) {
        // The factor 0.9 keeps every value inside -1 to 1, where reading back does not clamp; a
        // value beyond a limit could not be recovered.
        values[static_cast<size_t>(m)] = 0.9f * std::sin(1.7f * static_cast<float>(m) + 0.3f);
    }
    return values;
}

// The changed axes stay with the character after the call, so a later read-back works with the
// same frame and sign that made the pose.
void Pose(HumanoidCharacter& character, const std::vector<float>& values) {
    const int32_t head = character.BoneJoint(BodyBone::kHead);
    character.Axes(head).rotationA = AxisRotation(1.0f, 1.0f, 0.0f, 0.7f);
    character.Axes(character.BoneJoint(BodyBone::kLeftUpperArm)).vectorC.y = -1.0f;
    for (int32_t m = 0; m < kMuscleCount; ++m) {
        character.Muscle(m) = values[static_cast<size_t>(m)];
    }
    character.Evaluate();
}

// The pose must hold human joints in the human skeleton's order, not rig joints. Bones the
// character has no joint for are passed over, since there is nothing to read for them.
void ExpectMuscles(HumanoidCharacter& character, const std::vector<float>& values,
                   const TransformTRS* local) {
    HumanPose read;
    ResetHumanPose(read);
    ComputeHumanMuscles(*character.rig, local, read);
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t muscle = MuscleOf(bone, axis);
            if (muscle < 0 || character.BoneJoint(bone) < 0) {
                continue;
            }
            SCOPED_TRACE("muscle " + std::to_string(muscle));
            // Body and hand muscles have separate slot ranges in the pose, so a hand muscle is
            // counted from the end of the body muscles before its range's start is added.
            const uint32_t slot =
                muscle < kBodyMuscleCount
                    ? kHumanSlotBodyMuscle + static_cast<uint32_t>(muscle)
                    : kHumanSlotHandMuscle + static_cast<uint32_t>(muscle - kBodyMuscleCount);
            EXPECT_NEAR(values[static_cast<size_t>(muscle)], read.slots[slot], 2e-4f);
        }
    }
}

TEST(HumanPose, MusclesReadBackFromTheHumanPose) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    const std::vector<float> values = SpreadMuscles();
    Pose(character, values);
    // Reads the human pose directly, with no rig between, so a failure here lies in the muscle
    // conversion rather than in the retarget.
    ExpectMuscles(character, values, character.workspace->humanLocal);
}

// A turn past a limit reads back as that limit, one within it as its share of the limit.
TEST(HumanPose, MusclesReadBackClampedToTheirLimits) {
    struct Case {
        const char* name;
        BodyBone bone;
        int32_t axis;
        float degrees;
        float expected;
    };
    // The built limits are 60 degrees each way: 80 would be 1.33 and -75 would be -1.25, so both
    // clamp, while 30 is exactly half.
    const Case cases[] = {
        {"past the maximum", BodyBone::kLeftUpperLeg, 0, 80.0f, 1.0f},
        {"past the minimum", BodyBone::kLeftUpperLeg, 1, -75.0f, -1.0f},
        {"within the limits", BodyBone::kLeftUpperLeg, 2, 30.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumanoidCharacter character;
        ASSERT_TRUE(character.Ready());
        character.Evaluate();
        // Evaluating with the muscles untouched gives a complete pose to start from. It is copied
        // so that a single joint can be turned without touching the workspace.
        std::vector<TransformTRS> local(character.workspace->humanLocal,
                                        character.workspace->humanLocal +
                                            character.workspace->humanJointCount);
        const Float4 axis = AxisOf(c.axis);
        const size_t joint = static_cast<size_t>(character.BoneJoint(c.bone));
        // This replaces the whole rotation, so it equals the muscle's turn only for a joint whose
        // reference is the identity.
        local[joint].rotation = AxisRotation(axis.x, axis.y, axis.z, c.degrees * kDegrees);
        HumanPose read;
        ResetHumanPose(read);
        ComputeHumanMuscles(*character.rig, local.data(), read);
        const int32_t muscle = BodyBoneAxisToMuscle(static_cast<int32_t>(c.bone), c.axis);
        EXPECT_NEAR(c.expected, read.slots[kHumanSlotBodyMuscle + static_cast<uint32_t>(muscle)], 1e-5f);
    }
}

TEST(HumanPose, RetargetingKeepsMusclesAcrossProportions) {
    CharacterShape tall;
    tall.limbs = 1.3f;
    tall.torso = 0.8f;
    tall.twist = -0.5f;
    const std::vector<float> values = SpreadMuscles();
    // Both characters get the same muscle values, though the second has longer limbs, a shorter
    // torso and the opposite kind of twist joint setting.
    for (const CharacterShape& shape : {CharacterShape(), tall}) {
        SCOPED_TRACE(shape.limbs);
        HumanoidCharacter character(shape);
        ASSERT_TRUE(character.Ready());
        Pose(character, values);
        // The human pose is rebuilt from the rig's evaluated joints, so the values have gone
        // through the retarget and back before they are compared.
        const std::vector<TransformTRS> fromRig = character.HumanLocalFromRig();
        ExpectMuscles(character, values, fromRig.data());
        // The rig keeps its own bone lengths: only the hips move.
        for (uint32_t r = 1; r < character.workspace->jointCount; ++r) {
            if (static_cast<int32_t>(r) != character.RigJoint("Hips")) {
                ExpectNearPosition(character.DefaultPose()[r].translation,
                                   character.workspace->evaluatedPose[r].translation, 1e-6f);
            }
        }
    }
}

TEST(HumanPose, JointsOfTheRigAloneKeepTheirValuesAndTheirChildrenFollowTheHumanPose) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    const int32_t twist = character.RigJoint("SpineTwist");
    const Float4 turned = AxisRotation(0.0f, 1.0f, 0.0f, 0.8f);
    // Written before Evaluate, as an animated value for a joint that the human skeleton skips.
    character.workspace->evaluatedPose[twist].rotation = turned;
    character.Muscle(BodyBoneAxisToMuscle(static_cast<int32_t>(BodyBone::kChest), 0)) = 0.5f;
    character.Evaluate();
    // Compared exactly: the joint must be left alone, not recomputed to nearly the same turn.
    EXPECT_EQ(turned, character.workspace->evaluatedPose[twist].rotation);
    const std::vector<TransformTRS> rigGlobal = character.RigGlobal();
    const int32_t chest = character.BoneJoint(BodyBone::kChest);
    // The chest hangs below the turned twist joint, so its local rotation has to cancel that 0.8
    // turn for its model-space rotation to match the human one.
    ExpectSameRotation(character.workspace->humanGlobal[chest].rotation,
                       rigGlobal[static_cast<size_t>(character.RigJoint("Chest"))].rotation, 1e-5f);
    // The retarget leaves the workspace's global pose as the evaluated pose's model-space form.
    for (uint32_t r = 0; r < character.workspace->jointCount; ++r) {
        ExpectSameRotation(rigGlobal[r].rotation, character.workspace->globalPose[r].rotation, 1e-5f);
    }
}

TEST(HumanPose, HipsTakeTheBodyInputThroughTheRoot) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    // The root is moved and turned so that leaving it out, or applying it in the wrong order,
    // would change the hips.
    RigMemory& memory = *character.memory;
    memory.rootPosition = Float4(5.0f, 0.0f, 2.0f, 0.0f);
    memory.rootRotation = AxisRotation(0.0f, 1.0f, 0.0f, 1.5707963f);
    const Float4 bodyLocal(0.2f, 0.9f, 0.1f, 0.0f);
    const Float4 bodyTurn = AxisRotation(1.0f, 0.0f, 0.0f, 0.3f);
    // The body input is given in the space the root stands in, so the local values are carried
    // through the root first. Here (0.2, 0.9, 0.1) turns to (0.1, 0.9, -0.2) and lands at (5.1,
    // 0.9, 1.8); the hips must come back to the local values.
    character.workspace->bodyPosition =
        memory.rootPosition + RotateVectorByQuaternion(bodyLocal, memory.rootRotation);
    character.workspace->bodyRotation = QuaternionMultiply(memory.rootRotation, bodyTurn);
    character.Evaluate();
    const int32_t hips = character.RigJoint("Hips");
    ExpectNearPosition(bodyLocal, character.workspace->evaluatedPose[hips].translation, 1e-5f);
    ExpectSameRotation(bodyTurn, character.workspace->evaluatedPose[hips].rotation, 1e-5f);
    // With every muscle at 0 the legs turn with the hips.
    const std::vector<TransformTRS> global = character.RigGlobal();
    ExpectSameRotation(bodyTurn, global[static_cast<size_t>(character.RigJoint("LeftUpperLeg"))].rotation,
                       1e-5f);
}

// The human passes have nothing to do on a generic rig: its pose and masks stay as the state step
// left them.
TEST(HumanPose, GenericRigIsLeftAsItIs) {
    CharacterShape shape;
    shape.humanoid = false;
    HumanoidCharacter character(shape);
    ASSERT_TRUE(character.Ready());
    const RigWorkspace& w = *character.workspace;
    ASSERT_EQ(0u, w.humanJointCount);
    // Joint 3 gets a turn and a mask bit of its own, so that a pass which reset the pose or
    // cleared the masks would show.
    w.evaluatedPose[3].rotation = AxisRotation(1.0f, 0.0f, 0.0f, 0.5f);
    character.output->jointMasks[3] = kJointMaskRotation;
    const std::vector<TransformTRS> before(w.evaluatedPose, w.evaluatedPose + w.jointCount);
    // The gaze and a foot goal are given full weight, so the passes cannot be idle merely because
    // nothing was asked of them.
    character.workspace->gazeWeights = Float4(1.0f, 1.0f, 1.0f, 1.0f);
    character.workspace->goals[kIkGoalLeftFoot].positionWeight = 1.0f;
    character.Evaluate();
    character.SolveIk();
    character.RetargetIk();
    for (uint32_t r = 0; r < w.jointCount; ++r) {
        SCOPED_TRACE(r);
        // Exact equality, since an untouched joint has no rounding to allow for.
        EXPECT_EQ(before[r].rotation, w.evaluatedPose[r].rotation);
        EXPECT_EQ(before[r].translation, w.evaluatedPose[r].translation);
        EXPECT_EQ(r == 3 ? kJointMaskRotation : 0u, character.output->jointMasks[r]);
    }
}

TEST(HumanPose, GroupsPassAgreesOnTheBuiltRigsOrder) {
    HumanoidCharacter character;
    ASSERT_TRUE(character.Ready());
    const std::vector<float> values = SpreadMuscles();
    Pose(character, values);
    const RigWorkspace& w = *character.workspace;
    const std::vector<TransformTRS> expected = character.RigGlobal();
    // The blocks are a copy, so they are made after the muscles have been evaluated. The group
    // order comes from the workspace itself, not from a list made by the test.
    std::vector<JointGroup> groups = PoseGroups(w.evaluatedPose, w.jointCount);
    std::vector<uint32_t> masks(w.jointCount);
    PoseBuffer local{w.jointCount, groups.data(), masks.data()};
    for (bool simd : {true, false}) {
        SCOPED_TRACE(simd ? "SSE" : "scalar");
        SetSimdEnabled(simd);
        std::vector<TransformTRS> global(w.jointCount);
        ComputeGlobalPoseGroups(character.Skeleton(), w, local, global.data());
        for (uint32_t r = 0; r < w.jointCount; ++r) {
            SCOPED_TRACE(r);
            ExpectNearPosition(expected[r].translation, global[r].translation, 2e-5f);
            ExpectSameRotation(expected[r].rotation, global[r].rotation, 1e-3f);
        }
    }
    // These tests have no fixture to restore the switch, so it is put back by hand. A failed
    // EXPECT does not leave the test early, so this line is still reached.
    SetSimdEnabled(true);
}

} // namespace

#include "animation/runtime_core/ik_solver.h"

#include <cmath>

#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/limb_rotation_math.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/scalar_math.h"
#include "core/math/transform_compose.h"

namespace AnimationRuntimeCore {
namespace {

constexpr float kHalfSqrt2 = 0.70710678f;

struct LimbBones {
    BodyBone upper;
    BodyBone middle;
    BodyBone end;
    float bendForward; // +1: the middle joint of a straight limb bends forward (knee), -1 back (elbow)
};

constexpr LimbBones kLimbs[kIkGoalCount] = {
    {BodyBone::kLeftUpperLeg, BodyBone::kLeftLowerLeg, BodyBone::kLeftFoot, 1.0f},
    {BodyBone::kRightUpperLeg, BodyBone::kRightLowerLeg, BodyBone::kRightFoot, 1.0f},
    {BodyBone::kLeftUpperArm, BodyBone::kLeftLowerArm, BodyBone::kLeftHand, -1.0f},
    {BodyBone::kRightUpperArm, BodyBone::kRightLowerArm, BodyBone::kRightHand, -1.0f},
};

// The characters face model +z with y up; the look-at turns that forward direction, as each joint
// carries it away from its reference pose, toward the gaze.
const Float4 kModelForward(0.0f, 0.0f, 1.0f, 0.0f);

int32_t BoneJoint(const HumanoidMap& map, BodyBone bone) {
    return FindHumanBoneJoint(map, static_cast<int32_t>(bone));
}

TransformTRS ParentGlobal(const JointLink* links, const TransformTRS* global, int32_t joint) {
    const int32_t parent = links[joint].parent;
    return parent < 0 ? TransformTRS() : global[parent];
}

// The pose the IK works on: the human skeleton with its local and model-space poses.
struct IkPose {
    const JointHierarchy* skeleton;
    const JointLink* links;
    TransformTRS* local;
    TransformTRS* global;
};

// Sets joint's model rotation, keeping its parent, and brings the joints after it up to date.
void SetGlobalRotation(IkPose& pose, int32_t joint, const Float4& rotation) {
    const TransformTRS parent = ParentGlobal(pose.links, pose.global, joint);
    pose.local[joint].rotation =
        NormalizeQuaternionSse(QuaternionMultiplySse(QuaternionConjugate(parent.rotation), rotation));
    ComputeGlobalPoseFrom(*pose.skeleton, pose.local, pose.global, static_cast<uint32_t>(joint));
}

// Turns joint by weight of the way from where it looks toward target (root space).
void TurnToward(IkPose& pose, const TransformTRS* reference, int32_t joint, const Float4& target,
                float weight) {
    if (joint < 0 || weight <= 0.0f) {
        return;
    }
    const TransformTRS& current = pose.global[joint];
    const Float4 toTarget = Normalize3OrZero(target - current.translation);
    if (Length3(toTarget) == 0.0f) {
        return;
    }
    const Float4 referenceRotation = ComputeJointGlobalPose(*pose.skeleton, reference, joint).rotation;
    const Float4 carried = QuaternionMultiply(current.rotation, QuaternionConjugate(referenceRotation));
    const Float4 forward = RotateVectorByQuaternion(kModelForward, carried);
    const Float4 turn = NlerpShortest(Float4::IdentityRotation(), RotationBetween(forward, toTarget), weight);
    SetGlobalRotation(pose, joint, QuaternionMultiply(turn, current.rotation));
}

// The spine and chest share the body weight (a third and then half of what is left, so the chest
// ends two thirds of the way), then the head, then the eyes, each of the turn still left.
void LookAt(const HumanoidMap& map, const TransformTRS* reference, const RigWorkspace& workspace,
            const RigMemory& memory, IkPose& pose) {
    const Float4 weights = workspace.gazeWeights;
    const float overall = Clamp01(weights.x);
    if (overall <= 0.0f) {
        return;
    }
    const Float4 target = RootSpacePosition(memory, workspace.gazePosition);
    const float body = overall * Clamp01(weights.y);
    const float head = overall * Clamp01(weights.z);
    const float eyes = overall * Clamp01(weights.w);
    TurnToward(pose, reference, BoneJoint(map, BodyBone::kSpine), target, body / 3.0f);
    TurnToward(pose, reference, BoneJoint(map, BodyBone::kChest), target, body * 0.5f);
    TurnToward(pose, reference, BoneJoint(map, BodyBone::kHead), target, head);
    TurnToward(pose, reference, BoneJoint(map, BodyBone::kLeftEye), target, eyes);
    TurnToward(pose, reference, BoneJoint(map, BodyBone::kRightEye), target, eyes);
}

struct Limb {
    int32_t upper;
    int32_t middle;
    int32_t end;
};

// The limb's three joints when they form a chain, else upper = -1.
Limb FindLimb(const HumanoidMap& map, const JointLink* links, const LimbBones& bones) {
    Limb limb{BoneJoint(map, bones.upper), BoneJoint(map, bones.middle), BoneJoint(map, bones.end)};
    if (limb.upper < 0 || limb.middle < 0 || limb.end < 0 || links[limb.middle].parent != limb.upper ||
        links[limb.end].parent != limb.middle) {
        limb.upper = -1;
    }
    return limb;
}

// The part of v across unit direction d.
Float4 Across(const Float4& v, const Float4& d) {
    return v - Float4Scale(d, Dot3(v, d));
}

// Where the middle joint goes, across the line toward the target: the side it stands out to from
// the limb's line now, or for a straight limb the body's forward or backward axis; any
// perpendicular when that too runs along the line, so the result is always defined.
Float4 BendDirection(const Float4& upperToMiddle, const Float4& upperToEnd, const Float4& direction,
                     const Float4& fallback) {
    Float4 bend = Across(upperToMiddle, Normalize3OrZero(upperToEnd));
    if (Length3(bend) < 1e-4f * Length3(upperToMiddle)) {
        bend = fallback;
    }
    bend = Normalize3OrZero(Across(bend, direction));
    if (Length3(bend) == 0.0f) {
        bend = Normalize3OrZero(Across(fallback, direction));
    }
    if (Length3(bend) == 0.0f) {
        bend = Normalize3OrZero(Cross3(direction, Float4(1.0f, 0.0f, 0.0f, 0.0f)));
    }
    if (Length3(bend) == 0.0f) {
        bend = Normalize3OrZero(Cross3(direction, Float4(0.0f, 1.0f, 0.0f, 0.0f)));
    }
    return bend;
}

// Two-bone IK: the upper and middle rotations that put the end at the goal (within reach), blended
// in by the position weight; then the end's model rotation toward the goal's by the rotation weight.
void SolveLimb(IkPose& pose, const Limb& limb, const Float4& goalPosition, const Float4& goalRotation,
               float positionWeight, float rotationWeight, float reach, const Float4& fallback) {
    TransformTRS* global = pose.global;
    if (positionWeight > 0.0f) {
        const Float4 a = global[limb.upper].translation;
        const Float4 b = global[limb.middle].translation;
        const Float4 c = global[limb.end].translation;
        const float upperLength = Length3(b - a);
        const float lowerLength = Length3(c - b);
        Float4 direction = Normalize3OrZero(goalPosition - a);
        if (Length3(direction) == 0.0f) {
            direction = Normalize3OrZero(c - a);
        }
        if (upperLength > kLimbDirectionEpsilon && lowerLength > kLimbDirectionEpsilon &&
            Length3(direction) > 0.0f) {
            float distance = Length3(goalPosition - a);
            const float longest = reach * (upperLength + lowerLength);
            // A limb of two equal bones folds completely only at distance 0, where the angle at the
            // upper joint is undefined; it stops a hair short of that.
            const float folded = std::fabs(upperLength - lowerLength);
            const float hair = 1e-4f * (upperLength + lowerLength);
            const float shortest = folded > hair ? folded : hair;
            distance = distance > longest ? longest : distance;
            distance = distance < shortest ? shortest : distance;
            const Float4 bend = BendDirection(b - a, c - a, direction, fallback);
            float cosine = (upperLength * upperLength + distance * distance - lowerLength * lowerLength) /
                           (2.0f * upperLength * distance);
            cosine = cosine > 1.0f ? 1.0f : cosine < -1.0f ? -1.0f : cosine;
            const float sine = std::sqrt(1.0f - cosine * cosine);
            const Float4 middle =
                a + Float4Scale(Float4Scale(direction, cosine) + Float4Scale(bend, sine), upperLength);
            const Float4 end = a + Float4Scale(direction, distance);

            const Float4 upperTurn = RotationBetween(Normalize3OrZero(b - a), Normalize3OrZero(middle - a));
            const Float4 upperRotation =
                QuaternionNormalize(QuaternionMultiply(upperTurn, global[limb.upper].rotation));
            const Float4 turnedEnd = middle + RotateVectorByQuaternion(c - b, upperTurn);
            const Float4 middleTurn =
                RotationBetween(Normalize3OrZero(turnedEnd - middle), Normalize3OrZero(end - middle));
            const Float4 middleRotation = QuaternionNormalize(
                QuaternionMultiply(middleTurn, QuaternionMultiply(upperTurn, global[limb.middle].rotation)));

            const TransformTRS parent = ParentGlobal(pose.links, global, limb.upper);
            const Float4 upperLocal = QuaternionMultiply(QuaternionConjugate(parent.rotation), upperRotation);
            const Float4 middleLocal = QuaternionMultiply(QuaternionConjugate(upperRotation), middleRotation);
            pose.local[limb.upper].rotation =
                NlerpShortest(pose.local[limb.upper].rotation, upperLocal, positionWeight);
            pose.local[limb.middle].rotation =
                NlerpShortest(pose.local[limb.middle].rotation, middleLocal, positionWeight);
            ComputeGlobalPoseFrom(*pose.skeleton, pose.local, global, static_cast<uint32_t>(limb.upper));
        }
    }
    if (rotationWeight > 0.0f) {
        SetGlobalRotation(pose, limb.end,
                          NlerpShortest(global[limb.end].rotation, goalRotation, rotationWeight));
    }
}

} // namespace

// The stored goal rotations are in a frame whose +z runs along the limb's end (toes, fingers) and
// +y up. The feet point forward in that frame already (identity); a hand turns a quarter about y
// to its own side, as the arms of a character facing +z reach out along +x (left) and -x (right).
Float4 GoalRotationOffset(int32_t goal) {
    switch (goal) {
    case kIkGoalLeftHand:
        return Float4(0.0f, kHalfSqrt2, 0.0f, kHalfSqrt2);
    case kIkGoalRightHand:
        return Float4(0.0f, -kHalfSqrt2, 0.0f, kHalfSqrt2);
    default:
        return Float4::IdentityRotation();
    }
}

void SolveIk(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
             RigOutput& output, const ControllerData& controller) {
    (void)output;
    (void)controller;
    const HumanSkeletonParts human = FindHumanSkeletonParts(rig, workspace);
    if (human.map == nullptr) {
        return;
    }
    const HumanoidMap* map = human.map;
    for (uint32_t j = 0; j < human.skeleton->jointCount; ++j) {
        workspace.humanIkLocal[j] = workspace.humanLocal[j];
    }
    IkPose pose{human.skeleton, human.skeleton->links.Peek(), workspace.humanIkLocal, workspace.humanGlobal};
    ComputeGlobalPose(*human.skeleton, pose.local, pose.global);

    // The gaze first: turning the spine and chest moves the arms, which the hand goals then follow.
    LookAt(*map, human.reference, workspace, memory, pose);

    const float reach = input.ikReach > 0.0f && input.ikReach <= 1.0f ? input.ikReach : 1.0f;
    const int32_t hips = BoneJoint(*map, BodyBone::kHips);
    const Float4 bodyRotation = hips < 0 ? Float4::IdentityRotation() : pose.global[hips].rotation;
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        const IkGoalState& goal = workspace.goals[k];
        const float positionWeight = Clamp01(goal.positionWeight);
        const float rotationWeight = Clamp01(goal.rotationWeight);
        const Limb limb = FindLimb(*map, pose.links, kLimbs[k]);
        if (limb.upper < 0 || (positionWeight <= 0.0f && rotationWeight <= 0.0f)) {
            continue;
        }
        const Float4 actual = QuaternionMultiply(GoalRotationOffset(static_cast<int32_t>(k)),
                                                 QuaternionNormalizeSafe(goal.rotation));
        const Float4 fallback =
            RotateVectorByQuaternion(Float4Scale(kModelForward, kLimbs[k].bendForward), bodyRotation);
        SolveLimb(pose, limb, RootSpacePosition(memory, goal.position), RootSpaceRotation(memory, actual),
                  positionWeight, rotationWeight, reach, fallback);
    }
}

void RetargetIkPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                    RigOutput& output, const ControllerData& controller) {
    (void)input;
    (void)memory;
    (void)controller;
    if (workspace.humanIkLocal == nullptr) {
        return;
    }
    RetargetHumanPose(rig, workspace.humanIkLocal, workspace, output);
}

} // namespace AnimationRuntimeCore

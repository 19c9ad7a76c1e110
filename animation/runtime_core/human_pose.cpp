/*
 * Converts between muscle values and joint rotations of a human skeleton, and carries the
 * resulting human pose over to the rig's own joints. EvaluateHumanPose runs the forward path:
 * muscle slots become local rotations, the hips are placed at the body input, and
 * RetargetHumanPose matches the rig to the human joints in model space. ComputeHumanMuscles goes
 * the other way, from local rotations to slots. The buffers in between belong to the workspace,
 * and both directions do nothing when the rig lacks a complete human part.
 */
#include "animation/runtime_core/human_pose.h"

#include <cmath>

#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/limb_rotation_math.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/transform_compose.h"

namespace AnimationRuntimeCore {
namespace {

// The human pose slot of a bone's muscle on one axis, or -1 when the bone has none there.
int32_t MuscleSlotOf(int32_t bone, int32_t axis) {
    // Body bones come first, then the two hands, each with the same bone layout. The
    // axis-to-muscle lookups decide which axes a bone can turn on.
    if (bone < kHumanFirstHandBone) {
        const int32_t muscle = BodyBoneAxisToMuscle(bone, axis);
        return muscle < 0 ? -1 : static_cast<int32_t>(kHumanSlotBodyMuscle) + muscle;
    }
    const bool second = bone >= kHumanSecondHandBone;
    const int32_t muscle =
        HandBoneAxisToMuscle(bone - (second ? kHumanSecondHandBone : kHumanFirstHandBone), axis);
    if (muscle < 0) {
        return -1;
    }
    // Both hands share one muscle numbering, so muscle 3 of the second hand lies kHandMuscleCount
    // slots after muscle 3 of the first.
    return static_cast<int32_t>(kHumanSlotHandMuscle) + (second ? kHandMuscleCount : 0) + muscle;
}

float AxisComponent(const Float4& v, int32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// +1 or -1: the direction an axis turns for positive muscle values (0 counts as +1).
float AxisSign(const JointAxes& axes, int32_t axis) {
    return AxisComponent(axes.vectorC, axis) < 0.0f ? -1.0f : 1.0f;
}

// The turn of one muscle value over its limits, before the axis sign.
float MuscleAngle(const JointAxes& axes, int32_t axis, float value) {
    // Each side scales by its own limit, and the minimum is normally negative: with a minimum of
    // -0.5, value -0.4 gives 0.4 x -0.5 = -0.2. Values are not clamped here, so 1.5 turns half as
    // far again as the limit.
    return value >= 0.0f ? value * AxisComponent(axes.range.maximum, axis)
                         : -value * AxisComponent(axes.range.minimum, axis);
}

// The inverse of MuscleAngle within the limits: -1..1, 0 where the limit on that side is empty.
float MuscleValue(const JointAxes& axes, int32_t axis, float angle) {
    float value = 0.0f;
    if (angle >= 0.0f) {
        const float maximum = AxisComponent(axes.range.maximum, axis);
        // An empty limit gives 0 instead of a division by zero.
        value = maximum > 0.0f ? angle / maximum : 0.0f;
    } else {
        const float minimum = AxisComponent(axes.range.minimum, axis);
        // With a minimum of -0.5, angle -0.2 gives 0.2 / -0.5 = -0.4, the value MuscleAngle
        // started from.
        value = minimum < 0.0f ? -angle / minimum : 0.0f;
    }
    return value > 1.0f ? 1.0f : value < -1.0f ? -1.0f : value;
}

// Rz(az) Ry(ay) Rx(ax): x turns first, z last.
Float4 EulerRotation(const float angles[3]) {
    const Float4 rx = AxisAngleRotation(Float4(1.0f, 0.0f, 0.0f, 0.0f), angles[0]);
    const Float4 ry = AxisAngleRotation(Float4(0.0f, 1.0f, 0.0f, 0.0f), angles[1]);
    const Float4 rz = AxisAngleRotation(Float4(0.0f, 0.0f, 1.0f, 0.0f), angles[2]);
    return QuaternionMultiply(rz, QuaternionMultiply(ry, rx));
}

// The angles of EulerRotation back from a unit rotation (y within a quarter turn).
void EulerAngles(const Float4& q, float angles[3]) {
    angles[0] = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    float s = 2.0f * (q.w * q.y - q.z * q.x);
    // Rounding can push the sine slightly past 1, where std::asin would return NaN.
    s = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
    angles[1] = std::asin(s);
    angles[2] = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
}

// What the muscle space needs of one bone: its joint and that joint's axes, or null.
struct BoneAxes {
    // Both fields are set together, so callers test axes alone and may then index with joint.
    int32_t joint = -1;
    const JointAxes* axes = nullptr;
};

BoneAxes FindBoneAxes(const HumanoidMap& map, const JointHierarchy& skeleton, int32_t bone) {
    BoneAxes found;
    const int32_t joint = FindHumanBoneJoint(map, bone);
    const JointLink* links = skeleton.links.Peek();
    const JointAxes* axes = skeleton.axes.Peek();
    if (joint < 0 || links == nullptr || axes == nullptr) {
        return found;
    }
    const int32_t index = links[joint].axesIndex;
    // Not every joint has axes; a negative or too large index makes the bone count as one without
    // muscles.
    if (index < 0 || static_cast<uint32_t>(index) >= skeleton.axes.count) {
        return found;
    }
    found.joint = joint;
    found.axes = &axes[index];
    return found;
}

// The human skeleton local pose from the muscle slots: reference pose, each mapped bone turned.
void PoseFromMuscles(const HumanoidMap& map, const JointHierarchy& skeleton, const TransformTRS* reference,
                     uint32_t jointCount, const HumanPose& pose, TransformTRS* local) {
    // The whole reference is copied first, so joints that no muscle turns keep their reference
    // pose, and turned joints keep its translation and scale.
    for (uint32_t j = 0; j < jointCount; ++j) {
        local[j] = reference[j];
    }
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        const BoneAxes found = FindBoneAxes(map, skeleton, bone);
        if (found.axes == nullptr) {
            continue;
        }
        float angles[3] = {0.0f, 0.0f, 0.0f};
        bool turned = false;
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t slot = MuscleSlotOf(bone, axis);
            if (slot >= 0) {
                // The sign is applied after the limits, so the minimum and maximum are chosen by
                // the muscle value and not by the direction in which the axis turns.
                angles[axis] = AxisSign(*found.axes, axis) * MuscleAngle(*found.axes, axis, pose.slots[slot]);
                turned = true;
            }
        }
        // A bone without muscle slots keeps its exact reference rotation.
        if (!turned) {
            continue;
        }
        const Float4 a = found.axes->rotationA;
        // The angles are measured in the axes frame; a x R x conjugate(a) expresses that turn in
        // the joint's own frame. ComputeHumanMuscles undoes this with the conjugate on the other
        // side.
        const Float4 turn =
            QuaternionMultiply(QuaternionMultiply(a, EulerRotation(angles)), QuaternionConjugate(a));
        TransformTRS& joint = local[found.joint];
        // Multiplying on the right applies the turn within the reference orientation, before the
        // reference rotation itself.
        joint.rotation = QuaternionNormalizeSafe(QuaternionMultiply(reference[found.joint].rotation, turn));
    }
}

// The hips at the body input, in the frame of their parent in the human skeleton.
void PlaceBody(const HumanoidMap& map, const JointHierarchy& skeleton, const RigWorkspace& workspace,
               const RigMemory& memory, TransformTRS* local) {
    const int32_t hips = FindHumanBoneJoint(map, static_cast<int32_t>(BodyBone::kHips));
    if (hips < 0) {
        return;
    }
    const int32_t parent = skeleton.links.Peek()[hips].parent;
    // Needs the local pose from PoseFromMuscles, since joints above the hips may have been posed
    // there.
    const TransformTRS parentGlobal =
        parent < 0 ? TransformTRS() : ComputeJointGlobalPose(skeleton, local, parent);
    // Starts as a copy of the hips so the scale is a sensible one; only translation and rotation
    // are written back below.
    TransformTRS body = local[hips];
    body.translation = RootSpacePosition(memory, workspace.bodyPosition);
    body.rotation = RootSpaceRotation(memory, workspace.bodyRotation);
    // Taking the parent off the left makes parentGlobal x the new local pose land on the body
    // input again.
    const TransformTRS placed = InverseComposeTRS(parentGlobal, body);
    local[hips].translation = placed.translation;
    local[hips].rotation = placed.rotation;
}

// The human joint of rig joint r. Human skeletons list their joints in rig order, so a cursor
// walking both finds each in one step; any other order falls back to a search.
int32_t HumanJointOfRigJoint(const RigWorkspace& workspace, uint32_t humanCount, int32_t rigJoint,
                             uint32_t& cursor) {
    if (cursor < humanCount && workspace.humanToRigJoint[cursor] == rigJoint) {
        return static_cast<int32_t>(cursor++);
    }
    // A miss leaves the cursor where it was. With human joints mapped to rig joints 0, 2, 3, rig
    // joint 1 is searched for in vain, then rig joint 2 is found at the cursor.
    for (uint32_t h = 0; h < humanCount; ++h) {
        if (workspace.humanToRigJoint[h] == rigJoint) {
            cursor = h + 1;
            return static_cast<int32_t>(h);
        }
    }
    return -1;
}

// The rig's side of FindHumanSkeletonParts.
HumanSkeletonParts FindHumanRigParts(const RigData& rig) {
    HumanSkeletonParts parts;
    const HumanoidMap* map = rig.humanoidMap.Peek();
    const JointHierarchy* skeleton = map == nullptr ? nullptr : map->humanSkeleton.Peek();
    const RigPose* reference = map == nullptr ? nullptr : map->humanPose.Peek();
    // The reference must cover every human joint, because it is indexed by joint without further
    // checks.
    if (skeleton == nullptr || skeleton->jointCount == 0 || skeleton->links.Peek() == nullptr ||
        reference == nullptr || reference->transforms.Peek() == nullptr ||
        reference->transforms.count < skeleton->jointCount) {
        return parts;
    }
    parts.map = map;
    parts.skeleton = skeleton;
    parts.reference = reference->transforms.Peek();
    return parts;
}

} // namespace

HumanSkeletonParts FindHumanSkeletonParts(const RigData& rig, const RigWorkspace& workspace) {
    const HumanSkeletonParts parts = FindHumanRigParts(rig);
    // Adds the workspace's side: all human buffers must exist and be large enough for the
    // skeleton, or the caller gets no parts at all.
    if (parts.map == nullptr || workspace.humanJointCount < parts.skeleton->jointCount ||
        workspace.humanPose == nullptr || workspace.humanToRigJoint == nullptr ||
        workspace.humanLocal == nullptr || workspace.humanGlobal == nullptr ||
        workspace.humanIkLocal == nullptr) {
        return HumanSkeletonParts();
    }
    return parts;
}

int32_t FindHumanBoneJoint(const HumanoidMap& map, int32_t bone) {
    const JointHierarchy* skeleton = map.humanSkeleton.Peek();
    if (skeleton == nullptr || bone < 0 || bone >= kHumanBoneCount) {
        return -1;
    }
    int32_t joint = -1;
    if (bone < kHumanFirstHandBone) {
        joint = map.bodyBoneJoints[static_cast<uint32_t>(bone)];
    } else {
        const bool second = bone >= kHumanSecondHandBone;
        const HandBoneMap* hand = second ? map.secondHand.Peek() : map.firstHand.Peek();
        if (hand == nullptr) {
            return -1;
        }
        joint = hand->boneJoints[static_cast<uint32_t>(
            bone - (second ? kHumanSecondHandBone : kHumanFirstHandBone))];
    }
    // Blob indices are checked against the joint count here, so callers may index with any result
    // that is not negative.
    return joint >= 0 && static_cast<uint32_t>(joint) < skeleton->jointCount ? joint : -1;
}

void RetargetHumanPose(const RigData& rig, const TransformTRS* humanLocal, RigWorkspace& workspace,
                       RigOutput& output) {
    const HumanSkeletonParts human = FindHumanSkeletonParts(rig, workspace);
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    if (skeleton == nullptr || human.map == nullptr || workspace.evaluatedPose == nullptr ||
        workspace.globalPose == nullptr) {
        return;
    }
    const uint32_t humanCount = human.skeleton->jointCount;
    // Matching is done in model space, as the rig may have extra joints between two human ones and
    // local rotations would then not correspond.
    ComputeGlobalPose(*human.skeleton, humanLocal, workspace.humanGlobal);
    const int32_t hips = FindHumanBoneJoint(*human.map, static_cast<int32_t>(BodyBone::kHips));
    const JointLink* links = skeleton->links.Peek();
    TransformTRS* pose = workspace.evaluatedPose;
    TransformTRS* global = workspace.globalPose;
    // The smaller count bounds the loop, so neither the skeleton's links nor the workspace poses
    // are read past their end.
    const uint32_t jointCount =
        skeleton->jointCount < workspace.jointCount ? skeleton->jointCount : workspace.jointCount;
    const bool masks = output.jointMasks != nullptr && output.jointCount >= jointCount;
    uint32_t cursor = 0;
    for (uint32_t r = 0; r < jointCount; ++r) {
        const int32_t parent = links[r].parent;
        // Taken from this loop's own results, so a parent must come before its children in the
        // rig.
        const TransformTRS parentGlobal = parent < 0 ? TransformTRS() : global[parent];
        const int32_t h = HumanJointOfRigJoint(workspace, humanCount, static_cast<int32_t>(r), cursor);
        // Leaves out human joint 0 as well as unmapped joints (-1); those rig joints keep the
        // local pose they already had.
        if (h > 0) {
            const TransformTRS& target = workspace.humanGlobal[h];
            uint32_t bits = kJointMaskRotation;
            // Only the hips take a position. The other joints keep their own offsets, so the rig's
            // proportions survive while its rotations follow the human pose.
            if (h == hips) {
                pose[r].translation = InverseComposeTRS(parentGlobal, target).translation;
                bits |= kJointMaskPosition;
            }
            // Removing the parent's rotation gives the local rotation whose model-space result
            // equals the human joint's.
            pose[r].rotation = NormalizeQuaternionSse(
                QuaternionMultiplySse(QuaternionConjugate(parentGlobal.rotation), target.rotation));
            if (masks) {
                // Bits are added, so those set by earlier steps remain.
                output.jointMasks[r] |= bits;
            }
        }
        // Updated for unmapped joints too, so that a mapped joint below them is solved against
        // where its parent really ends up.
        global[r] = parent < 0 ? pose[r] : ComposeTRS(parentGlobal, pose[r]);
    }
}

void EvaluateHumanPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                       RigOutput& output, const ControllerData& controller) {
    (void)input;
    (void)controller;
    const HumanSkeletonParts human = FindHumanSkeletonParts(rig, workspace);
    if (human.map == nullptr) {
        return;
    }
    const uint32_t jointCount = human.skeleton->jointCount;
    // The order is fixed: this step overwrites the whole local pose, so placing the body has to
    // follow it, and retargeting needs both.
    PoseFromMuscles(*human.map, *human.skeleton, human.reference, jointCount, *workspace.humanPose,
                    workspace.humanLocal);
    PlaceBody(*human.map, *human.skeleton, workspace, memory, workspace.humanLocal);
    RetargetHumanPose(rig, workspace.humanLocal, workspace, output);
}

// Writes only the slots of bones that have a joint and axes; the other slots of pose keep their
// values. Turns beyond a limit are clamped, so converting back gives the limit and not the
// original rotation.
void ComputeHumanMuscles(const RigData& rig, const TransformTRS* humanLocal, HumanPose& pose) {
    const HumanSkeletonParts human = FindHumanRigParts(rig);
    if (human.map == nullptr) {
        return;
    }
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        const BoneAxes found = FindBoneAxes(*human.map, *human.skeleton, bone);
        if (found.axes == nullptr) {
            continue;
        }
        // Undo the reference and the axes frame: what is left is Rz Ry Rx of the muscle angles.
        const Float4 a = found.axes->rotationA;
        const Float4 fromReference = QuaternionMultiply(
            QuaternionConjugate(human.reference[found.joint].rotation), humanLocal[found.joint].rotation);
        const Float4 turn = QuaternionNormalizeSafe(
            QuaternionMultiply(QuaternionMultiply(QuaternionConjugate(a), fromReference), a));
        float angles[3];
        EulerAngles(turn, angles);
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t slot = MuscleSlotOf(bone, axis);
            if (slot >= 0) {
                // The sign is its own inverse, so multiplying by it again recovers the angle that
                // MuscleAngle would give.
                pose.slots[slot] = MuscleValue(*found.axes, axis, AxisSign(*found.axes, axis) * angles[axis]);
            }
        }
    }
}

} // namespace AnimationRuntimeCore

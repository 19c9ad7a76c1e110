/*
 * Converts between the flat slot array and the record form of the same pose, finds the slot of a
 * single curve, and fills in the reference pose. Reading and writing use the same slot constants
 * and lane counts, so the copied values survive a round trip; only the fourth lane of a position
 * is dropped and comes back as 0. The functions keep no state and work only on the pose and record
 * passed in.
 */
#include "animation/runtime_core/human_pose_values.h"

#include <cstring>

namespace {

// The human attributes lie in slot order, each taking as many slots as it has lanes.
constexpr uint32_t kFirstHumanAttribute = kAttributeBodyPosition;

// Pose parts and attributes run in parallel, so one constant offset converts between them. The
// range is not checked here; HumanPoseSlot does that before it calls.
uint32_t HumanAttributeOfPart(int32_t posePart) {
    return static_cast<uint32_t>(posePart - kPosePartBodyPosition) + kFirstHumanAttribute;
}

void CopyToSlots(const float* from, uint32_t count, float* slots) {
    std::memcpy(slots, from, count * sizeof(float));
}
void CopyFromSlots(const float* slots, uint32_t count, float* to) {
    std::memcpy(to, slots, count * sizeof(float));
}

// x, y, z of a position into three slots; x, y, z, w of a rotation into four.
void ReadPosition(const Float4& value, float* slots) {
    // Reads on from x into the lanes behind it, which relies on x, y, z and w lying next to each
    // other as floats.
    CopyToSlots(&value.x, 3, slots);
}
void ReadRotation(const Float4& value, float* slots) {
    CopyToSlots(&value.x, 4, slots);
}
void WritePosition(const float* slots, Float4& value) {
    // The slots hold no fourth lane for a position, so it is set to 0 instead of keeping what
    // value held before.
    value = Float4(slots[0], slots[1], slots[2], 0.0f);
}
void WriteRotation(const float* slots, Float4& value) {
    CopyFromSlots(slots, 4, &value.x);
}

constexpr uint32_t kGazePositionLanes = 3;
constexpr uint32_t kHandMuscles = 20;
constexpr uint32_t kBodyMuscles = 52;

} // namespace

namespace AnimationRuntimeCore {

int32_t HumanPoseSlot(int32_t posePart, uint32_t lane) {
    if (posePart < kPosePartBodyPosition || posePart > kPosePartHandMuscle) {
        return -1;
    }
    const uint32_t attribute = HumanAttributeOfPart(posePart);
    // Without this check a lane past the end would land in the next attribute: lane 3 of the body
    // position would give slot 3, the x of the body rotation.
    if (lane >= BuiltinAttributeLaneCount(attribute)) {
        return -1;
    }
    // The slot is the lane plus the lanes of the attributes before this one. Lane 2 of the body
    // rotation: 2 + 3 for the body position = slot 5.
    uint32_t slot = lane;
    for (uint32_t before = kFirstHumanAttribute; before < attribute; ++before) {
        slot += BuiltinAttributeLaneCount(before);
    }
    return static_cast<int32_t>(slot);
}

void ReadClipMotionPose(const ClipMotionPose& record, HumanPose& pose) {
    // Also clears the two padding slots, 134 and 135, which no copy below writes.
    std::memset(pose.slots, 0, sizeof(pose.slots));
    ReadPosition(record.rootTransform.translation, &pose.slots[kHumanSlotBodyPosition]);
    ReadRotation(record.rootTransform.rotation, &pose.slots[kHumanSlotBodyRotation]);
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        const TransformTRS& goal = record.weightedTransforms[k].transform;
        // Goal 2, for example, has its position from slot 7 + 6 = 13 and its rotation from slot 19
        // + 8 = 27.
        ReadPosition(goal.translation, &pose.slots[kHumanSlotGoalPosition + 3 * k]);
        ReadRotation(goal.rotation, &pose.slots[kHumanSlotGoalRotation + 4 * k]);
    }
    ReadPosition(record.vectorA, &pose.slots[kHumanSlotGaze]);
    ReadRotation(record.vectorB, &pose.slots[kHumanSlotGaze + kGazePositionLanes]);
    CopyToSlots(record.values.data(), kBodyMuscles, &pose.slots[kHumanSlotBodyMuscle]);
    CopyToSlots(record.transformSet0.values.data(), kHandMuscles, &pose.slots[kHumanSlotHandMuscle]);
    CopyToSlots(record.transformSet1.values.data(), kHandMuscles,
                &pose.slots[kHumanSlotHandMuscle + kHandMuscles]);
}

// Sets only the fields that have slots; anything else in record keeps its value, and the padding
// slots are not stored.
void WriteClipMotionPose(const HumanPose& pose, ClipMotionPose& record) {
    WritePosition(&pose.slots[kHumanSlotBodyPosition], record.rootTransform.translation);
    WriteRotation(&pose.slots[kHumanSlotBodyRotation], record.rootTransform.rotation);
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        TransformTRS& goal = record.weightedTransforms[k].transform;
        WritePosition(&pose.slots[kHumanSlotGoalPosition + 3 * k], goal.translation);
        WriteRotation(&pose.slots[kHumanSlotGoalRotation + 4 * k], goal.rotation);
    }
    WritePosition(&pose.slots[kHumanSlotGaze], record.vectorA);
    WriteRotation(&pose.slots[kHumanSlotGaze + kGazePositionLanes], record.vectorB);
    CopyFromSlots(&pose.slots[kHumanSlotBodyMuscle], kBodyMuscles, record.values.data());
    CopyFromSlots(&pose.slots[kHumanSlotHandMuscle], kHandMuscles, record.transformSet0.values.data());
    CopyFromSlots(&pose.slots[kHumanSlotHandMuscle + kHandMuscles], kHandMuscles,
                  record.transformSet1.values.data());
}

void ResetHumanPose(HumanPose& pose) {
    std::memset(pose.slots, 0, sizeof(pose.slots));
    // Lane 3 of a rotation is w, and the identity is (0, 0, 0, 1). The cleared array alone would
    // hold all-zero quaternions, which are no rotation.
    pose.slots[kHumanSlotBodyRotation + 3] = 1.0f;
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        pose.slots[kHumanSlotGoalRotation + 4 * k + 3] = 1.0f;
    }
}

} // namespace AnimationRuntimeCore

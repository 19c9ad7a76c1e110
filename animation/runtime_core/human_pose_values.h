#pragma once
// The human pose as the runtime core samples, blends and evaluates it: 134 scalar slots (body,
// four goals, gaze, 52 body muscles, two hands of 20 muscles) in one padded float array, so that
// blending runs four slots per instruction. The slots are the ones a motion blob's index table maps
// to curves (slot k → curve index or -1) and the ones ClipMotionPose stores:
//
//   slots      what                                   ClipMotionPose field
//   0..2       body position x y z (human units)      rootTransform.translation
//   3..6       body rotation x y z w                  rootTransform.rotation
//   7..18      goal k position x y z at 7 + 3k        weightedTransforms[k].transform.translation
//   19..34     goal k rotation x y z w at 19 + 4k     weightedTransforms[k].transform.rotation
//   35..41     gaze position x y z, weights 0..3      vectorA.xyz, vectorB
//   42..93     body muscles 0..51                     values
//   94..133    hand muscles: first hand 94..113,      transformSet0.values, transformSet1.values
//              second hand 114..133
//
// Goals: 0 left foot, 1 right foot, 2 left hand, 3 right hand. Muscle values run from -1 to 1 over
// a muscle's limits; 0 is the reference pose.

#include <cstdint>

#include "animation/blob_layouts/clip_motion_pose.h"
#include "animation/runtime_core/pose_attributes.h"

inline constexpr uint32_t kHumanSlotBodyPosition = 0;
inline constexpr uint32_t kHumanSlotBodyRotation = 3;
inline constexpr uint32_t kHumanSlotGoalPosition = 7;
inline constexpr uint32_t kHumanSlotGoalRotation = 19;
inline constexpr uint32_t kHumanSlotGaze = 35;
inline constexpr uint32_t kHumanSlotBodyMuscle = 42;
inline constexpr uint32_t kHumanSlotHandMuscle = 94;
inline constexpr uint32_t kHumanSlotCount = 134;
inline constexpr uint32_t kHumanSlotStorage = 136; // padded to a multiple of four

inline constexpr uint32_t kIkGoalCount = 4;
inline constexpr uint32_t kIkGoalLeftFoot = 0;
inline constexpr uint32_t kIkGoalRightFoot = 1;
inline constexpr uint32_t kIkGoalLeftHand = 2;
inline constexpr uint32_t kIkGoalRightHand = 3;

struct alignas(16) HumanPose {
    float slots[kHumanSlotStorage];
};
static_assert(sizeof(HumanPose) == 544, "136 floats");

namespace AnimationRuntimeCore {

// The slot of a human curve (pose part code 4..10 and lane), or -1 when the lane is out of range.
int32_t HumanPoseSlot(int32_t posePart, uint32_t lane);

// The pose a ClipMotionPose holds, slot by slot (padding slots 0), and back.
void ReadClipMotionPose(const ClipMotionPose& record, HumanPose& pose);
void WriteClipMotionPose(const HumanPose& pose, ClipMotionPose& record);

// The reference pose: body at the origin with the identity rotation, goals at the origin with the
// identity rotation, gaze zero, every muscle 0.
void ResetHumanPose(HumanPose& pose);

} // namespace AnimationRuntimeCore

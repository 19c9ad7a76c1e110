#pragma once
// The human bone, muscle and setting operations of a rig, over the root of its blob. RigAsset's
// members forward here with their root; the animation-state component calls the same functions.
//
// A rig has rig data when its root exists and its skeleton has at least one joint; it is humanoid
// when, in addition, its HumanoidMap's human skeleton has a joint. Bone to joint answers -1 unless
// the bone is mapped to a joint that the human skeleton has (a stored entry past its joints is not
// mapped); the muscle range setter also needs that joint's axes index to lie within the skeleton's
// axes. Whatever is missing, the operations change nothing. Main thread, like the rig's blob.
//
// Bone and muscle numbering: animation/runtime_core/humanoid_muscles.h.

#include <cstdint>

#include "animation/blob_layouts/rig_blob.h"

// Degrees to the radians stored in a joint's limits.
inline constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// root when its skeleton has at least one joint, else null.
RigData* UsableRigData(RigData* root);
const RigData* UsableRigData(const RigData* root);

// Human bone 0..53 → joint index in the human skeleton, or -1.
int32_t HumanBoneToJoint(const RigData* root, int32_t bone);

// Human bone 0..53 and axis 0..2 → muscle 0..91, or -1 when the bone has no muscle on that axis.
int32_t HumanBoneMuscle(int32_t bone, int32_t axis);

// Writes the muscle's limits, given in degrees, as radians into the lane of its axis in the range
// of its bone's joint axes; the other lanes stay as they were.
void SetMuscleRange(RigData* root, int32_t muscle, float minimumDegrees, float maximumDegrees);

// Stores humanoid setting 0..6; other indexes do nothing.
void SetHumanoidSetting(RigData* root, int32_t index, float value);

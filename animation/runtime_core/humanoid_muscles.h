#pragma once
// The humanoid numbering the animation runtime core animates by: 24 body bones, 15 bones per hand,
// and the muscles that turn each bone about its axes (0, 1, 2: the x, y and z lanes of the joint's
// limits). Every muscle belongs to exactly one bone and axis, and the lookups in both directions
// come from one list, so they are inverse by construction: the muscle found for (bone, axis) maps
// back to that bone. A bone may have fewer than three muscles (the hips none); its other axes answer
// -1.
//
// Human bones as the rig numbers them: 0..23 the body bones below, 24..38 the first hand's, 39..53
// the second hand's (hand bone = bone - 24 or bone - 39). Muscles: 0..51 body muscles, 52..71 the
// first hand's, 72..91 the second hand's (hand muscle = muscle - 52 or muscle - 72).
//
// Every lookup answers -1 for an index outside its range. Tables are constant: any thread.

#include <cstdint>

#include "animation/blob_layouts/rig_blob.h"

inline constexpr int32_t kHumanFirstHandBone = kHumanBodyBoneCount;
inline constexpr int32_t kHumanSecondHandBone = kHumanFirstHandBone + kHandBoneCount;
inline constexpr int32_t kHumanBoneCount = kHumanSecondHandBone + kHandBoneCount;
inline constexpr uint32_t kHumanBoneAxisCount = 3;

inline constexpr int32_t kBodyMuscleCount = 52;
inline constexpr int32_t kHandMuscleCount = 20;
inline constexpr int32_t kFirstHandMuscle = kBodyMuscleCount;
inline constexpr int32_t kSecondHandMuscle = kFirstHandMuscle + kHandMuscleCount;
inline constexpr int32_t kMuscleCount = kSecondHandMuscle + kHandMuscleCount;

// Body bones, in the order of HumanoidMap's body bone arrays.
#define LODESTAR_BODY_BONES(X)                                                                               \
    X(Hips)                                                                                                  \
    X(LeftUpperLeg)                                                                                          \
    X(RightUpperLeg)                                                                                         \
    X(LeftLowerLeg)                                                                                          \
    X(RightLowerLeg)                                                                                         \
    X(LeftFoot)                                                                                              \
    X(RightFoot)                                                                                             \
    X(Spine)                                                                                                 \
    X(Chest)                                                                                                 \
    X(Neck)                                                                                                  \
    X(Head)                                                                                                  \
    X(LeftShoulder)                                                                                          \
    X(RightShoulder)                                                                                         \
    X(LeftUpperArm)                                                                                          \
    X(RightUpperArm)                                                                                         \
    X(LeftLowerArm)                                                                                          \
    X(RightLowerArm)                                                                                         \
    X(LeftHand)                                                                                              \
    X(RightHand)                                                                                             \
    X(LeftToes)                                                                                              \
    X(RightToes)                                                                                             \
    X(LeftEye)                                                                                               \
    X(RightEye)                                                                                              \
    X(Jaw)

enum class BodyBone : int32_t {
#define LODESTAR_BODY_BONE_ENUM(name) k##name,
    LODESTAR_BODY_BONES(LODESTAR_BODY_BONE_ENUM)
#undef LODESTAR_BODY_BONE_ENUM
        kCount
};
static_assert(static_cast<uint32_t>(BodyBone::kCount) == kHumanBodyBoneCount, "one row per body bone slot");

// Hand bones: three phalanges (proximal, intermediate, distal) of each finger, thumb first.
inline constexpr int32_t kHandFingerCount = 5;
inline constexpr int32_t kHandPhalanxCount = 3;
static_assert(kHandFingerCount * kHandPhalanxCount == static_cast<int32_t>(kHandBoneCount), "hand bones");

// The bone's name ("LeftUpperLeg", "Right Index Distal", ...), or "" for no bone.
const char* HumanBoneName(int32_t bone);

namespace AnimationRuntimeCore {

// Body muscle 0..51 → body bone, else -1.
int32_t BodyMuscleToBone(int32_t muscle);
// Hand muscle 0..19 → hand bone 0..14, else -1.
int32_t HandMuscleToBone(int32_t handMuscle);
// Body bone 0..23 and axis 0..2 → body muscle, else -1.
int32_t BodyBoneAxisToMuscle(int32_t bone, int32_t axis);
// Hand bone 0..14 and axis 0..2 → hand muscle, else -1.
int32_t HandBoneAxisToMuscle(int32_t handBone, int32_t axis);

} // namespace AnimationRuntimeCore

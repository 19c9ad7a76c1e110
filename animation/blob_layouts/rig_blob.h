#pragma once
// The rig blob: a joint hierarchy with per-joint axes and limits, a reference pose and a humanoid
// description, in the relocatable form the animation runtime core reads in place. Every record
// lives in the owning rig asset's BlobArena and is reached through RelativePointers and
// RelativeArrays; the byte offsets, sizes and alignments asserted below are part of the format.
//
// Records are created with the alignment of their type (JointHierarchy, JointLink and HandBoneMap
// 4, the others 16) and start as their default members say; HumanoidMap and HandBoneMap are built
// by their constructors. Padding is never stored, so JointAxes (88 stored bytes) and RigHandle (56)
// are stored shorter than they are in memory.
//
// Stored form (binary passes; an RP's record follows in place; an array is its count then its
// elements; arrays that share one count each store it again, and the reader keeps it in the shared
// field; a fixed array stores its full capacity as the count):
//   RigData: skeleton; default pose; humanoid map; human joints; root joint index; root transform.
//   JointHierarchy: links (parent, axes index); path ids; axes.
//   JointAxes: rotation A; rotation B; vector C; range minimum; range maximum; length; axis type.
//   RigPose: transforms.
//   HumanoidMap: transform; human skeleton; human pose; first hand; second hand; handles;
//     colliders; body bone joints; body bone floats; body bone ints; human scale; settings 0 to 6;
//     flags A and B (1 byte each, align).
//   HandBoneMap: hand bone joints.
//   RigHandle: transform; two words.
//   RigCollider: transform; four words; four floats.

#include <cstddef>
#include <cstdint>

#include "animation/blob_layouts/fixed_capacity_array.h"
#include "core/blob/relative_array.h"
#include "core/blob/relative_pointer.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"

// Bone slots of the humanoid map (body) and of each hand map.
inline constexpr uint32_t kHumanBodyBoneCount = 24;
inline constexpr uint32_t kHandBoneCount = 15;
inline constexpr uint32_t kHumanoidSettingCount = 7;

// Stored sizes of the records whose padding is not stored.
inline constexpr uint32_t kJointAxesStoredSize = 88;
inline constexpr uint32_t kRigHandleStoredSize = 56;
inline constexpr uint32_t kRigColliderStoredSize = 80;

// The shared defaults of a new JointAxes. Rotations A and B start as the identity, so a joint's
// limit frame is its own frame; vector C and the range start at zero, so an axis whose limits were
// never set has an empty range rather than an arbitrary one.
inline Float4 JointAxesRotationDefault() { // P
    return Float4::IdentityRotation();
}
inline Float4 JointAxesVectorDefault() { // Q
    return Float4(0.0f, 0.0f, 0.0f, 0.0f);
}
inline Float4 JointAxesMaximumDefault() { // R
    return Float4(0.0f, 0.0f, 0.0f, 0.0f);
}

inline constexpr uint32_t kJointAxesDefaultType = 3;

struct JointLink {
    int32_t parent = -1;    // -1: a root joint
    int32_t axesIndex = -1; // into the hierarchy's axes; -1: none
};

// Limits in radians; the humanoid's muscle limits fill lanes x, y and z (one per bone axis).
struct AxisRange {
    Float4 minimum = JointAxesVectorDefault();
    Float4 maximum = JointAxesMaximumDefault();
};

struct JointAxes {
    Float4 rotationA = JointAxesRotationDefault();
    Float4 rotationB = JointAxesRotationDefault();
    Float4 vectorC = JointAxesVectorDefault();
    AxisRange range;
    float length = 1.0f;
    uint32_t axisType = kJointAxesDefaultType;
    uint8_t padding[8] = {}; // not stored
};

// Created zeroed: no joints, no axes.
struct JointHierarchy {
    uint32_t jointCount = 0; // shared by links and path ids
    RelativePointer<JointLink> links;
    RelativePointer<uint32_t> pathIds; // name ids of the joints, named in the asset's name table
    RelativeArray<JointAxes> axes;
};

struct alignas(16) RigPose {
    RelativeArray<TransformTRS> transforms; // each created as the identity
    uint8_t padding[4] = {};                // not stored
};

struct RigHandle {
    TransformTRS transform;
    uint32_t wordA = 0xFFFFFFFFu;
    uint32_t wordB = 0xFFFFFFFFu;
    uint8_t padding[8] = {}; // not stored
};

// Only the first word has a format default; the rest start at zero here, and a tolerant read of data
// that lacks them keeps whatever the record held.
struct RigCollider {
    TransformTRS transform;
    uint32_t words[4] = {1, 0, 0, 0};
    float floats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Hand bone to human-skeleton joint; -1: the bone is not mapped.
struct HandBoneMap {
    FixedCapacityArray<int32_t, kHandBoneCount> boneJoints;

    // Every hand bone unmapped.
    HandBoneMap();
};

// A rig is humanoid when its human skeleton has at least one joint. Body bones map to joints of the
// human skeleton through bodyBoneJoints (-1: not mapped), hand bones through the two hand maps.
struct alignas(16) HumanoidMap {
    TransformTRS transform;
    RelativePointer<JointHierarchy> humanSkeleton;
    RelativePointer<RigPose> humanPose;
    RelativePointer<HandBoneMap> firstHand;
    RelativePointer<HandBoneMap> secondHand;
    RelativeArray<RigHandle> handles;
    RelativeArray<RigCollider> colliders;
    FixedCapacityArray<int32_t, kHumanBodyBoneCount> bodyBoneJoints;
    FixedCapacityArray<float, kHumanBodyBoneCount> bodyBoneFloats;
    FixedCapacityArray<int32_t, kHumanBodyBoneCount> bodyBoneInts;
    float humanScale;
    float settings[kHumanoidSettingCount];
    bool flagA;
    bool flagB;
    uint8_t padding[6]; // not stored

    // No skeleton, pose, hands, handles or colliders; every body bone unmapped, its float and int
    // 0; human scale 1; settings 0; flags clear. Padding bytes are zeroed as well.
    HumanoidMap();
};

struct alignas(16) RigData {
    RelativePointer<JointHierarchy> skeleton;
    RelativePointer<RigPose> defaultPose;
    RelativePointer<HumanoidMap> humanoidMap; // every loaded rig has one
    RelativeArray<int32_t> humanJoints;       // skeleton joints that belong to the human skeleton
    int32_t rootJointIndex = -1;              // -1: none
    uint8_t padding[8] = {};                  // not stored
    TransformTRS rootTransform;
};

static_assert(sizeof(JointLink) == 8 && alignof(JointLink) == 4 && offsetof(JointLink, axesIndex) == 4,
              "joint link: parent, axes index");
static_assert(sizeof(AxisRange) == 32 && offsetof(AxisRange, maximum) == 16, "axis range: minimum, maximum");
static_assert(sizeof(JointAxes) == 96 && alignof(JointAxes) == 16 && offsetof(JointAxes, rotationB) == 16 &&
                  offsetof(JointAxes, vectorC) == 32 && offsetof(JointAxes, range) == 48 &&
                  offsetof(JointAxes, length) == 80 && offsetof(JointAxes, axisType) == 84 &&
                  offsetof(JointAxes, padding) == kJointAxesStoredSize,
              "joint axes: three Float4, range at 48, length at 80, type at 84, 8 bytes of padding");
static_assert(sizeof(JointHierarchy) == 32 && alignof(JointHierarchy) == 4 &&
                  offsetof(JointHierarchy, links) == 4 && offsetof(JointHierarchy, pathIds) == 12 &&
                  offsetof(JointHierarchy, axes) == 20 && offsetof(JointHierarchy, axes.data) == 24,
              "joint hierarchy: joint count, links, path ids, axes count at 20, axes at 24");
static_assert(sizeof(RigPose) == 16 && alignof(RigPose) == 16 && offsetof(RigPose, transforms.data) == 4 &&
                  offsetof(RigPose, padding) == 12,
              "rig pose: transform count, transforms, 4 bytes of padding");
static_assert(sizeof(RigHandle) == 64 && alignof(RigHandle) == 16 && offsetof(RigHandle, wordA) == 48 &&
                  offsetof(RigHandle, wordB) == 52 && offsetof(RigHandle, padding) == kRigHandleStoredSize,
              "rig handle: transform, two words, 8 bytes of padding");
static_assert(sizeof(RigCollider) == kRigColliderStoredSize && alignof(RigCollider) == 16 &&
                  offsetof(RigCollider, words) == 48 && offsetof(RigCollider, floats) == 64,
              "rig collider: transform, four words at 48, four floats at 64");
static_assert(sizeof(HandBoneMap) == 60 && alignof(HandBoneMap) == 4, "hand bone map: 15 joint indexes");
static_assert(sizeof(HumanoidMap) == 432 && alignof(HumanoidMap) == 16 &&
                  offsetof(HumanoidMap, humanSkeleton) == 48 && offsetof(HumanoidMap, humanPose) == 56 &&
                  offsetof(HumanoidMap, firstHand) == 64 && offsetof(HumanoidMap, secondHand) == 72,
              "humanoid map: transform, then skeleton, pose and hands at 48 to 72");
static_assert(offsetof(HumanoidMap, handles) == 80 && offsetof(HumanoidMap, handles.data) == 84 &&
                  offsetof(HumanoidMap, colliders) == 92 && offsetof(HumanoidMap, colliders.data) == 96,
              "humanoid map: handles at 80, colliders at 92");
static_assert(offsetof(HumanoidMap, bodyBoneJoints) == 104 && offsetof(HumanoidMap, bodyBoneFloats) == 200 &&
                  offsetof(HumanoidMap, bodyBoneInts) == 296 && offsetof(HumanoidMap, humanScale) == 392 &&
                  offsetof(HumanoidMap, settings) == 396 &&
                  offsetof(HumanoidMap, settings) + 4 * (kHumanoidSettingCount - 1) == 420,
              "humanoid map: body bone arrays at 104, 200, 296; scale at 392; settings 396 to 420");
static_assert(offsetof(HumanoidMap, flagA) == 424 && offsetof(HumanoidMap, flagB) == 425 &&
                  offsetof(HumanoidMap, padding) == 426,
              "humanoid map: flags at 424 and 425, 6 bytes of padding");
static_assert(
    sizeof(RigData) == 96 && alignof(RigData) == 16 && offsetof(RigData, defaultPose) == 8 &&
        offsetof(RigData, humanoidMap) == 16 && offsetof(RigData, humanJoints) == 24 &&
        offsetof(RigData, humanJoints.data) == 28 && offsetof(RigData, rootJointIndex) == 36 &&
        offsetof(RigData, padding) == 40 && offsetof(RigData, rootTransform) == 48,
    "rig root: skeleton, pose, humanoid map, human joints at 24, root index at 36, transform at 48");

#pragma once
// Local poses in groups of four joints: one SSE register holds one component of four joints, so
// sampling, blending, masks and the local-to-model pass work on four joints per instruction. A
// pose of n joints has (n + 3) / 4 groups; the lanes past the last joint hold the identity and are
// never written back.
//
// Component order within a group, and the bit each sets in a joint's evaluated mask:
//   0..2 translation x y z   0x1000 0x2000 0x4000   (0x7000)
//   3..6 rotation x y z w    0x10000 ... 0x80000    (0xF0000)
//   7..9 scale x y z         0x100000 ... 0x400000  (0x700000)

#include <cstdint>

#include "core/math/transform_trs.h"

inline constexpr uint32_t kJointsPerGroup = 4;
inline constexpr uint32_t kJointGroupComponents = 10;
inline constexpr uint32_t kJointComponentTranslation = 0;
inline constexpr uint32_t kJointComponentRotation = 3;
inline constexpr uint32_t kJointComponentScale = 7;

inline constexpr uint32_t kJointMaskPosition = 0x7000u;
inline constexpr uint32_t kJointMaskRotation = 0xF0000u;
inline constexpr uint32_t kJointMaskScale = 0x700000u;
inline constexpr uint32_t kJointMaskAll = kJointMaskPosition | kJointMaskRotation | kJointMaskScale;

struct alignas(16) JointGroup {
    float c[kJointGroupComponents][kJointsPerGroup]; // c[component][lane]
};
static_assert(sizeof(JointGroup) == 160 && alignof(JointGroup) == 16, "ten rows of four floats");

inline uint32_t JointGroupCount(uint32_t jointCount) {
    return (jointCount + kJointsPerGroup - 1) / kJointsPerGroup;
}

// The mask bit of component 0..9.
inline uint32_t JointComponentMaskBit(uint32_t component) {
    return component < kJointComponentRotation ? 0x1000u << component
           : component < kJointComponentScale  ? 0x10000u << (component - kJointComponentRotation)
                                               : 0x100000u << (component - kJointComponentScale);
}

// The component a joint curve's (pose part code 0..2, lane) writes.
inline uint32_t JointComponentOfPart(int32_t part, uint32_t lane) {
    return part == 0   ? kJointComponentTranslation + lane
           : part == 1 ? kJointComponentRotation + lane
                       : kJointComponentScale + lane;
}

// A pose over jointCount joints: groups of four plus one component mask per joint. The storage
// belongs to the runtime block that holds the buffer.
struct PoseBuffer {
    uint32_t jointCount = 0;
    JointGroup* groups = nullptr; // JointGroupCount(jointCount)
    uint32_t* masks = nullptr;    // jointCount
};

namespace AnimationRuntimeCore {

// Every joint (padding lanes included) to the identity, masks to 0.
void ResetPose(PoseBuffer& pose);
// Loads count transforms (a rig pose) into the groups; joints past count become the identity. Masks
// to 0.
void LoadPose(const TransformTRS* transforms, uint32_t count, PoseBuffer& pose);
// Writes the groups back as one TransformTRS per joint (w of translation and scale 0).
void StorePose(const PoseBuffer& pose, TransformTRS* transforms);
// Copies groups and masks (both buffers of the same joint count).
void CopyPose(const PoseBuffer& from, PoseBuffer& to);

} // namespace AnimationRuntimeCore

/*
 * Converts local poses between one TransformTRS per joint and the grouped layout that keeps one
 * component of four joints side by side. Loading picks four source transforms per group, with a
 * shared identity standing in past the last one, and transposes them into component rows; storing
 * transposes back and writes just the lanes that have a joint. SimdEnabled is read once per call
 * and picks the SSE or the scalar path, which fill the same rows. Reset and load also clear the
 * per-joint masks, copy carries them over, and store leaves them out.
 */
#include "animation/runtime_core/joint_group_pose.h"

#include <xmmintrin.h>

#include <cstring>

#include "animation/runtime_core/simd_mode.h"

namespace {

// One group of four identity joints, the value every lane starts from.
JointGroup IdentityGroup() {
    JointGroup group;
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            group.c[c][lane] = 0.0f;
        }
        // Component 3 + 3 = 6 is the quaternion's w and 7 to 9 are the scales. These ones
        // overwrite zeros from the loop above, so they have to come after it.
        group.c[kJointComponentRotation + 3][lane] = 1.0f;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            group.c[kJointComponentScale + axis][lane] = 1.0f;
        }
    }
    return group;
}

// Rows 0..3 of the transposed block go to components first..first + rows - 1 (rows 3 or 4).
void TransposeInto(const Float4* const columns[kJointsPerGroup], uint32_t first, uint32_t rows,
                   JointGroup& group) {
    // Each load brings in one joint as x y z w, and after the transpose r0 holds the x of all four
    // joints and r3 their w. The aligned loads and stores need 16-byte aligned addresses.
    __m128 r0 = _mm_load_ps(&columns[0]->x);
    __m128 r1 = _mm_load_ps(&columns[1]->x);
    __m128 r2 = _mm_load_ps(&columns[2]->x);
    __m128 r3 = _mm_load_ps(&columns[3]->x);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(group.c[first + 0], r0);
    _mm_store_ps(group.c[first + 1], r1);
    _mm_store_ps(group.c[first + 2], r2);
    // For a three-row part the w row must be dropped: after translation, first + 3 is component 3,
    // the rotation's x, and after scale it is 10, past the end of the group.
    if (rows == 4) {
        _mm_store_ps(group.c[first + 3], r3);
    }
}

// The four joints of group g as column pointers: real transforms where they exist, the identity
// past count.
void GroupColumns(const TransformTRS* transforms, uint32_t count, uint32_t g, const TransformTRS& identity,
                  const TransformTRS* columns[kJointsPerGroup]) {
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        // With count 6, group 1 covers joints 4 to 7: lanes 0 and 1 point at real transforms,
        // lanes 2 and 3 at the identity. The pointers are borrowed, so identity must outlive their
        // use.
        const uint32_t joint = g * kJointsPerGroup + lane;
        columns[lane] = joint < count ? &transforms[joint] : &identity;
    }
}

void LoadGroupSse(const TransformTRS* const columns[kJointsPerGroup], JointGroup& group) {
    const Float4* translation[kJointsPerGroup];
    const Float4* rotation[kJointsPerGroup];
    const Float4* scale[kJointsPerGroup];
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        translation[lane] = &columns[lane]->translation;
        rotation[lane] = &columns[lane]->rotation;
        scale[lane] = &columns[lane]->scale;
    }
    TransposeInto(translation, kJointComponentTranslation, 3, group);
    TransposeInto(rotation, kJointComponentRotation, 4, group);
    TransposeInto(scale, kJointComponentScale, 3, group);
}

void LoadGroupScalar(const TransformTRS* const columns[kJointsPerGroup], JointGroup& group) {
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        const TransformTRS& t = *columns[lane];
        // The literal rows 0 to 9 have to agree with the kJointComponent constants the SSE path
        // uses; a change of layout touches both, and StoreGroupScalar too.
        group.c[0][lane] = t.translation.x;
        group.c[1][lane] = t.translation.y;
        group.c[2][lane] = t.translation.z;
        group.c[3][lane] = t.rotation.x;
        group.c[4][lane] = t.rotation.y;
        group.c[5][lane] = t.rotation.z;
        group.c[6][lane] = t.rotation.w;
        group.c[7][lane] = t.scale.x;
        group.c[8][lane] = t.scale.y;
        group.c[9][lane] = t.scale.z;
    }
}

// Components first..first + 3 of the group (the fourth row 0 when rows is 3) as four Float4.
void TransposeOut(const JointGroup& group, uint32_t first, uint32_t rows, Float4 out[kJointsPerGroup]) {
    __m128 r0 = _mm_load_ps(group.c[first + 0]);
    __m128 r1 = _mm_load_ps(group.c[first + 1]);
    __m128 r2 = _mm_load_ps(group.c[first + 2]);
    // A three-row part has no w in the group, so zeros stand in and become the w of each Float4,
    // matching the 0.0f that StoreGroupScalar passes.
    __m128 r3 = rows == 4 ? _mm_load_ps(group.c[first + 3]) : _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_store_ps(&out[0].x, r0);
    _mm_store_ps(&out[1].x, r1);
    _mm_store_ps(&out[2].x, r2);
    _mm_store_ps(&out[3].x, r3);
}

void StoreGroupSse(const JointGroup& group, uint32_t lanes, TransformTRS* transforms) {
    alignas(16) Float4 translation[kJointsPerGroup];
    alignas(16) Float4 rotation[kJointsPerGroup];
    alignas(16) Float4 scale[kJointsPerGroup];
    TransposeOut(group, kJointComponentTranslation, 3, translation);
    TransposeOut(group, kJointComponentRotation, 4, rotation);
    TransposeOut(group, kJointComponentScale, 3, scale);
    // The transpose always yields four lanes, so it goes to locals first; copying out only the
    // wanted ones keeps a partly filled last group from writing past the end of transforms.
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        transforms[lane] = TransformTRS(translation[lane], rotation[lane], scale[lane]);
    }
}

void StoreGroupScalar(const JointGroup& group, uint32_t lanes, TransformTRS* transforms) {
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        const auto& c = group.c;
        transforms[lane] = TransformTRS(Float4(c[0][lane], c[1][lane], c[2][lane], 0.0f),
                                        Float4(c[3][lane], c[4][lane], c[5][lane], c[6][lane]),
                                        Float4(c[7][lane], c[8][lane], c[9][lane], 0.0f));
    }
}

} // namespace

namespace AnimationRuntimeCore {

void ResetPose(PoseBuffer& pose) {
    const JointGroup identity = IdentityGroup();
    const uint32_t groups = JointGroupCount(pose.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        pose.groups[g] = identity;
    }
    // Masks are counted per joint, not per lane: 6 joints have 2 groups but 6 masks. An empty pose
    // may hold a null masks pointer, which memset must not be given even for zero bytes.
    if (pose.jointCount != 0) {
        std::memset(pose.masks, 0, pose.jointCount * sizeof(uint32_t));
    }
}

void LoadPose(const TransformTRS* transforms, uint32_t count, PoseBuffer& pose) {
    // A null source counts as zero joints, which turns the whole pose into the identity; a count
    // above the pose's own is cut, and the extra transforms are ignored.
    if (transforms == nullptr || count > pose.jointCount) {
        count = transforms == nullptr ? 0 : pose.jointCount;
    }
    const TransformTRS identity;
    const bool simd = SimdEnabled();
    // The group count comes from the pose and not from count, so joints the source doesn't cover
    // are still overwritten.
    const uint32_t groups = JointGroupCount(pose.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        const TransformTRS* columns[kJointsPerGroup];
        GroupColumns(transforms, count, g, identity, columns);
        if (simd) {
            LoadGroupSse(columns, pose.groups[g]);
        } else {
            LoadGroupScalar(columns, pose.groups[g]);
        }
    }
    if (pose.jointCount != 0) {
        std::memset(pose.masks, 0, pose.jointCount * sizeof(uint32_t));
    }
}

void StorePose(const PoseBuffer& pose, TransformTRS* transforms) {
    const bool simd = SimdEnabled();
    const uint32_t groups = JointGroupCount(pose.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t first = g * kJointsPerGroup;
        // With 6 joints, group 0 has 6 left, cut to 4 lanes, and group 1 has 6 - 4 = 2. The
        // subtraction can't wrap, because the first joint of a counted group is below jointCount.
        const uint32_t left = pose.jointCount - first;
        const uint32_t lanes = left < kJointsPerGroup ? left : kJointsPerGroup;
        if (simd) {
            StoreGroupSse(pose.groups[g], lanes, transforms + first);
        } else {
            StoreGroupScalar(pose.groups[g], lanes, transforms + first);
        }
    }
}

void CopyPose(const PoseBuffer& from, PoseBuffer& to) {
    // Equal counts are the rule; the smaller one keeps a mismatch inside both buffers.
    const uint32_t joints = from.jointCount < to.jointCount ? from.jointCount : to.jointCount;
    if (joints == 0) {
        return;
    }
    // Whole groups are copied, so the padding lanes travel with the joints and keep their identity
    // values.
    std::memcpy(to.groups, from.groups, JointGroupCount(joints) * sizeof(JointGroup));
    std::memcpy(to.masks, from.masks, joints * sizeof(uint32_t));
}

} // namespace AnimationRuntimeCore

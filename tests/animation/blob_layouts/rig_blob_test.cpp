/*
 * Checks what freshly constructed rig records hold. The maps and the joint axes are built by
 * placement new in storage filled with 0xCD, so that leftover bytes stand out; the smaller records
 * are plain locals, compared with their expected defaults or with zero bytes. Joint indices start
 * at -1, which keeps "nothing mapped" apart from joint 0.
 */
#include "animation/blob_layouts/rig_blob.h"

#include <cstring>
#include <new>

#include <gtest/gtest.h>

namespace {

bool SameTransform(const TransformTRS& a, const TransformTRS& b) {
    return a.translation == b.translation && a.rotation == b.rotation && a.scale == b.scale;
}

// Storage filled with a pattern, so a field the constructor forgets shows up.
template <class T> struct alignas(16) DirtyStorage {
    unsigned char bytes[sizeof(T)];
    // A 32-bit float made of these bytes is about -4.3e8 and an integer of them is neither 0, 1
    // nor -1, so no default checked below can match the pattern by accident.
    DirtyStorage() { std::memset(bytes, 0xCD, sizeof(bytes)); }
};

TEST(RigBlob, HumanoidMapIsBuiltInPlaceWithNothingMapped) {
    DirtyStorage<HumanoidMap> storage;
    // Default-initialisation writes just what the constructor and the member initializers cover,
    // so a member that neither of them sets still holds 0xCD here.
    HumanoidMap* map = ::new (storage.bytes) HumanoidMap;
    EXPECT_TRUE(SameTransform(map->transform, TransformTRS()));
    EXPECT_TRUE(map->humanSkeleton.IsNull());
    EXPECT_TRUE(map->humanPose.IsNull());
    EXPECT_TRUE(map->firstHand.IsNull());
    EXPECT_TRUE(map->secondHand.IsNull());
    EXPECT_EQ(0u, map->handles.count);
    EXPECT_TRUE(map->handles.data.IsNull());
    EXPECT_EQ(0u, map->colliders.count);
    EXPECT_TRUE(map->colliders.data.IsNull());
    for (uint32_t i = 0; i < kHumanBodyBoneCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(-1, map->bodyBoneJoints[i]);
        EXPECT_EQ(0.0f, map->bodyBoneFloats[i]);
        EXPECT_EQ(0, map->bodyBoneInts[i]);
    }
    EXPECT_EQ(1.0f, map->humanScale);
    for (float setting : map->settings) {
        EXPECT_EQ(0.0f, setting);
    }
    EXPECT_FALSE(map->flagA);
    EXPECT_FALSE(map->flagB);
    // Padding is a named member and has to be zero too, otherwise two new maps with equal values
    // could differ byte by byte.
    for (uint8_t pad : map->padding) {
        EXPECT_EQ(0u, pad);
    }
}

TEST(RigBlob, HandBoneMapIsBuiltInPlaceWithEveryBoneUnmapped) {
    DirtyStorage<HandBoneMap> storage;
    HandBoneMap* hand = ::new (storage.bytes) HandBoneMap;
    for (uint32_t i = 0; i < kHandBoneCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(-1, hand->boneJoints[i]);
    }
}

// A new axis has the identity limit frame, an empty range, length 1 and the default type.
TEST(RigBlob, JointAxesStartFromTheSharedDefaults) {
    DirtyStorage<JointAxes> storage;
    const JointAxes* axes = ::new (storage.bytes) JointAxes();
    EXPECT_EQ(Float4(0.0f, 0.0f, 0.0f, 1.0f), axes->rotationA);
    EXPECT_EQ(JointAxesRotationDefault(), axes->rotationB);
    EXPECT_EQ(JointAxesVectorDefault(), axes->vectorC);
    EXPECT_EQ(JointAxesVectorDefault(), axes->range.minimum);
    EXPECT_EQ(JointAxesMaximumDefault(), axes->range.maximum);
    EXPECT_EQ(1.0f, axes->length);
    EXPECT_EQ(3u, axes->axisType);
}

TEST(RigBlob, NewRecordsCarryTheirDefaults) {
    // A const local without an initializer compiles only if its class provides the defaults
    // itself, so these declarations are already part of the check.
    const RigData root;
    EXPECT_TRUE(root.skeleton.IsNull() && root.defaultPose.IsNull() && root.humanoidMap.IsNull());
    EXPECT_EQ(0u, root.humanJoints.count);
    EXPECT_EQ(-1, root.rootJointIndex);
    EXPECT_TRUE(SameTransform(root.rootTransform, TransformTRS()));

    const JointLink link;
    EXPECT_EQ(-1, link.parent);
    EXPECT_EQ(-1, link.axesIndex);

    const RigHandle handle;
    EXPECT_TRUE(SameTransform(handle.transform, TransformTRS()));
    EXPECT_EQ(0xFFFFFFFFu, handle.wordA);
    EXPECT_EQ(0xFFFFFFFFu, handle.wordB);

    const RigCollider collider;
    EXPECT_TRUE(SameTransform(collider.transform, TransformTRS()));
    EXPECT_EQ(1u, collider.words[0]);
}

// The records a pass takes zeroed are zero bytes through and through, so a zeroed allocation is
// their default.
TEST(RigBlob, ZeroedRecordsAreAllZeroBytes) {
    const JointHierarchy skeleton;
    const RigPose pose;
    // memcmp reads the full size of the record from both sides, so this array must stay at least
    // as large as the larger of the two records. Comparing bytes also covers any gaps between
    // members.
    const unsigned char zeros[32] = {};
    EXPECT_EQ(0, std::memcmp(&skeleton, zeros, sizeof(skeleton)));
    EXPECT_EQ(0, std::memcmp(&pose, zeros, sizeof(pose)));
}

} // namespace

/*
 * Checks that poses move correctly between an array of joint transforms and the four-wide layout,
 * in which a group holds ten component rows of four joints. LoadPose, StorePose, ResetPose and
 * CopyPose run on buffers prefilled with junk, so a lane or mask they fail to write stands out.
 * The fixture runs the same cases with SIMD switched off and on, which holds both code paths to
 * the same exact values.
 */
#include "animation/runtime_core/joint_group_pose.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/simd_mode.h"

namespace {

using namespace AnimationRuntimeCore;

// A pose buffer with its own storage; masks start dirty so that the calls' mask reset shows.
struct OwnedPose {
    // Groups are rounded up while masks are not: 6 joints take 2 groups, so 8 lanes, but 6 masks.
    // The pose points into both vectors, so they must not be resized while it is in use.
    explicit OwnedPose(uint32_t joints) : groups(JointGroupCount(joints)), masks(joints, 0xDEADu) {
        pose.jointCount = joints;
        pose.groups = groups.data();
        pose.masks = masks.data();
        for (JointGroup& g : groups) {
            for (auto& row : g.c) {
                for (float& v : row) {
                    // Neither 0 nor 1, so a lane left unwritten cannot pass for the identity.
                    v = 7.0f;
                }
            }
        }
    }
    std::vector<JointGroup> groups;
    std::vector<uint32_t> masks;
    PoseBuffer pose;
};

// Distinct values in every component, so a swapped row or lane shows.
TransformTRS JointTransform(uint32_t j) {
    const float b = static_cast<float>(j) * 10.0f;
    return TransformTRS(Float4(b + 1, b + 2, b + 3, 0), Float4(b + 4, b + 5, b + 6, b + 7),
                        Float4(b + 8, b + 9, b + 10, 0));
}

void ExpectIdentityLane(const JointGroup& g, uint32_t lane) {
    // Row order is translation xyz, rotation xyzw, scale xyz; the ones are the rotation's w and
    // the three scales.
    const float identity[kJointGroupComponents] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
        EXPECT_EQ(identity[c], g.c[c][lane]) << "component " << c;
    }
}

class JointGroupPoseTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetSimdEnabled(GetParam()); }
    // The switch outlives the test, so it is turned back on for whatever runs next in the process.
    void TearDown() override { SetSimdEnabled(true); }
};

TEST_P(JointGroupPoseTest, LoadPlacesComponentsInRowsAndPadsWithIdentity) {
    // Covers a lone joint, a full group, a part-filled second group and a third group with one
    // joint. With one transform missing, 1 joint means loading nothing and 9 means loading exactly
    // two full groups.
    for (uint32_t joints : {1u, 4u, 6u, 9u}) {
        SCOPED_TRACE("joints " + std::to_string(joints));
        std::vector<TransformTRS> transforms;
        for (uint32_t j = 0; j < joints; ++j) {
            transforms.push_back(JointTransform(j));
        }
        OwnedPose owned(joints);
        // One transform short: the last joint becomes the identity like the padding lanes.
        LoadPose(transforms.data(), joints - 1, owned.pose);
        for (uint32_t j = 0; j + 1 < joints; ++j) {
            // Joint 5, for example, is lane 1 of group 1.
            const JointGroup& g = owned.groups[j / 4];
            const float* t = &transforms[j].translation.x;
            const float* r = &transforms[j].rotation.x;
            const float* s = &transforms[j].scale.x;
            const float expected[kJointGroupComponents] = {t[0], t[1], t[2], r[0], r[1],
                                                           r[2], r[3], s[0], s[1], s[2]};
            for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
                EXPECT_EQ(expected[c], g.c[c][j % 4]) << "joint " << j << " component " << c;
            }
        }
        // For 6 joints this covers joint 5, which had no transform, and the padding lanes 6 and 7.
        for (uint32_t j = joints - 1; j < JointGroupCount(joints) * 4; ++j) {
            SCOPED_TRACE("identity joint " + std::to_string(j));
            ExpectIdentityLane(owned.groups[j / 4], j % 4);
        }
        for (uint32_t m : owned.masks) {
            EXPECT_EQ(0u, m);
        }
    }
}

TEST_P(JointGroupPoseTest, StoreGivesBackWhatWasLoadedAndWritesNoPaddingJoint) {
    const uint32_t joints = 6;
    std::vector<TransformTRS> transforms;
    for (uint32_t j = 0; j < joints; ++j) {
        transforms.push_back(JointTransform(j));
    }
    OwnedPose owned(joints);
    LoadPose(transforms.data(), joints, owned.pose);
    const TransformTRS guard = JointTransform(99);
    // One slot more than the pose has joints. Storing lane 6, the first padding lane, would
    // replace the guard's values with the identity.
    std::vector<TransformTRS> out(joints + 1, guard);
    StorePose(owned.pose, out.data());
    for (uint32_t j = 0; j < joints; ++j) {
        SCOPED_TRACE("joint " + std::to_string(j));
        EXPECT_EQ(transforms[j].translation, out[j].translation);
        EXPECT_EQ(transforms[j].rotation, out[j].rotation);
        EXPECT_EQ(transforms[j].scale, out[j].scale);
    }
    EXPECT_EQ(guard.translation, out[joints].translation);
    EXPECT_EQ(guard.scale, out[joints].scale);
}

TEST_P(JointGroupPoseTest, ResetAndCopy) {
    OwnedPose a(5);
    ResetPose(a.pose);
    for (uint32_t j = 0; j < 8; ++j) {
        ExpectIdentityLane(a.groups[j / 4], j % 4);
    }
    for (uint32_t m : a.masks) {
        EXPECT_EQ(0u, m);
    }
    // Lane 0 of group 1 is joint 4 and row 2 its translation z. Together with the mask below, this
    // marks the last joint, so a copy that stopped after the first group would miss it.
    a.groups[1].c[2][0] = 3.5f;
    a.masks[4] = kJointMaskRotation;
    OwnedPose b(5);
    CopyPose(a.pose, b.pose);
    EXPECT_EQ(3.5f, b.groups[1].c[2][0]);
    EXPECT_EQ(kJointMaskRotation, b.masks[4]);
    // The mask in b began as junk, so a zero here must have come from the copy.
    EXPECT_EQ(0u, b.masks[0]);
    ExpectIdentityLane(b.groups[0], 3);
}

// Bool() yields false and true, so each case runs once per code path, and the lambda names the
// path in the test's name.
INSTANTIATE_TEST_SUITE_P(SimdAndScalar, JointGroupPoseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Sse" : "Scalar");
                         });

} // namespace

/*
 * Builds small joint hierarchies by hand and checks how local poses compose into model-space ones.
 * A whole-pose pass is first checked against worked numbers, then serves as the reference for the
 * one-joint query and for the pass that takes four joints at a time, with SIMD on and off. That
 * grouped pass reads its joints from a level-ordered index list, so the helpers here make both the
 * poses and that list from one parent array. The last test takes the middle of a finished pose's
 * bounding box.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/quaternion.h"
#include "core/math/transform_compose.h"
#include "humanoid_test_character.h"

namespace {

using namespace AnimationRuntimeCore;

// A joint hierarchy over its own links, as a blob would hold it.
struct TestHierarchy {
    JointHierarchy skeleton;
    std::vector<JointLink> links;

    // The vector gets its full size in the initializer because the skeleton is handed the address
    // of its storage; growing it later would move the links away. A parent of -1 marks a root.
    explicit TestHierarchy(const std::vector<int32_t>& parents) : links(parents.size()) {
        for (size_t j = 0; j < parents.size(); ++j) {
            links[j].parent = parents[j];
        }
        skeleton.jointCount = static_cast<uint32_t>(parents.size());
        skeleton.links.Set(links.data());
    }
};

// The axis may have any length except zero, since it is divided by its own length to give a unit
// quaternion; a zero axis would give NaN.
TransformTRS Pose(float tx, float ty, float tz, float ax, float ay, float az, float angle, float scale) {
    const float n = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(0.5f * angle) / n;
    return TransformTRS(Float4(tx, ty, tz, 0.0f), Float4(ax * s, ay * s, az * s, std::cos(0.5f * angle)),
                        Float4(scale, scale, scale, 0.0f));
}

// Two branches of uneven depth, so groups mix levels and padding lanes appear.
const std::vector<int32_t> kParents = {-1, 0, 1, 2, 1, 4, 5, 0, 7, 8, 3};

// The x part of the axis stays 1, so no axis is zero. Joint 4 alone is scaled, which its
// descendants 5 and 6 must inherit while the other branches stay at scale 1.
std::vector<TransformTRS> LocalPoses() {
    std::vector<TransformTRS> poses;
    for (size_t j = 0; j < kParents.size(); ++j) {
        const float f = static_cast<float>(j);
        poses.push_back(Pose(0.1f * f, 1.0f - 0.05f * f, 0.3f, 1.0f, f, 2.0f - f, 0.2f + 0.15f * f,
                             j == 4 ? 1.5f : 1.0f));
    }
    return poses;
}

// Groups level by level (every parent in an earlier level), four joints at most, -1 padding.
std::vector<int32_t> LevelGroups(const std::vector<int32_t>& parents) {
    // One forward pass finds the depths because each parent has a lower index than its children.
    // For kParents they are 0, 1, 2, 3, 2, 3, 4, 1, 2, 3, 4.
    std::vector<int32_t> depth(parents.size(), 0);
    int32_t deepest = 0;
    for (size_t j = 0; j < parents.size(); ++j) {
        depth[j] = parents[j] < 0 ? 0 : depth[static_cast<size_t>(parents[j])] + 1;
        deepest = depth[j] > deepest ? depth[j] : deepest;
    }
    std::vector<int32_t> groups;
    for (int32_t level = 0; level <= deepest; ++level) {
        std::vector<int32_t> row;
        for (size_t j = 0; j < parents.size(); ++j) {
            if (depth[j] == level) {
                row.push_back(static_cast<int32_t>(j));
            }
        }
        // Padding ends each level on a whole row, so no joint shares a row with its parent, whose
        // result it needs. Level 1 of kParents becomes {1, 7, -1, -1}, and the five levels give 20
        // entries.
        while (row.size() % 4 != 0) {
            row.push_back(-1);
        }
        groups.insert(groups.end(), row.begin(), row.end());
    }
    return groups;
}

// Compares component by component, so a quaternion and its negation count as different although
// they are the same turn. The w lanes of translation and scale are left out.
void ExpectNear(const TransformTRS& expected, const TransformTRS& actual, float tolerance) {
    const float e[] = {expected.translation.x, expected.translation.y, expected.translation.z,
                       expected.rotation.x,    expected.rotation.y,    expected.rotation.z,
                       expected.rotation.w,    expected.scale.x,       expected.scale.y,
                       expected.scale.z};
    const float a[] = {actual.translation.x, actual.translation.y, actual.translation.z, actual.rotation.x,
                       actual.rotation.y,    actual.rotation.z,    actual.rotation.w,    actual.scale.x,
                       actual.scale.y,       actual.scale.z};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(e[i], a[i], tolerance) << "component " << i;
    }
}

class SimdModeRestore : public ::testing::Test {
protected:
    // The switch outlives a test, so it is turned on again here even when a test ends with the
    // scalar form chosen.
    ~SimdModeRestore() override { SetSimdEnabled(true); }
};

using GlobalPose = SimdModeRestore;

TEST_F(GlobalPose, ChildrenComposeOntoTheirParents) {
    TestHierarchy h({-1, 0, 1});
    const std::vector<TransformTRS> local = {
        Pose(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.5707963f, 2.0f),
        Pose(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.5707963f, 1.0f),
        Pose(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f),
    };
    std::vector<TransformTRS> global(3);
    ComputeGlobalPose(h.skeleton, local.data(), global.data());
    // Joint 1 sits 2 (the parent's scale) along the parent's turned x, now +y; joint 2 a further 2
    // along its parent's y, turned twice, now -y.
    EXPECT_NEAR(1.0f, global[1].translation.x, 1e-5f);
    EXPECT_NEAR(2.0f, global[1].translation.y, 1e-5f);
    EXPECT_NEAR(1.0f, global[2].translation.x, 1e-5f);
    EXPECT_NEAR(0.0f, global[2].translation.y, 1e-5f);
    // Two quarter turns about z make a half turn, and w is the cosine of half that angle, 0. The
    // third joint adds no turn of its own.
    EXPECT_NEAR(0.0f, global[2].rotation.w, 1e-5f);
    EXPECT_NEAR(2.0f, global[2].scale.x, 1e-6f);
    // The query for a single joint must give what the whole-pose pass gave, for the root as well
    // as for the deepest joint.
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        ExpectNear(global[static_cast<size_t>(j)], ComputeJointGlobalPose(h.skeleton, local.data(), j),
                   1e-5f);
    }
    // Index 3 is one past the last joint. It and -1 answer a default transform, compared with no
    // tolerance.
    ExpectNear(TransformTRS(), ComputeJointGlobalPose(h.skeleton, local.data(), 3), 0.0f);
    ExpectNear(TransformTRS(), ComputeJointGlobalPose(h.skeleton, local.data(), -1), 0.0f);
}

TEST_F(GlobalPose, GroupsAgreeWithOneJointAtATimeInBothForms) {
    TestHierarchy h(kParents);
    const std::vector<TransformTRS> local = LocalPoses();
    std::vector<TransformTRS> expected(local.size());
    ComputeGlobalPose(h.skeleton, local.data(), expected.data());

    // The grouped pass takes its local poses in blocks of joints, so the same poses are repacked.
    // The buffer only points at the blocks, which must stay alive through both rounds below.
    std::vector<JointGroup> groups = humanoid_test::PoseGroups(local.data(), h.skeleton.jointCount);
    PoseBuffer buffer;
    buffer.jointCount = h.skeleton.jointCount;
    buffer.groups = groups.data();

    std::vector<int32_t> order = LevelGroups(kParents);
    RigWorkspace workspace;
    // The list is flat with four entries to a row, so 20 entries make 5 groups.
    workspace.globalGroupCount = static_cast<uint32_t>(order.size() / 4);
    workspace.globalGroups = order.data();

    for (bool simd : {true, false}) {
        SCOPED_TRACE(simd ? "SSE" : "scalar");
        SetSimdEnabled(simd);
        // A fresh output for each form keeps the first round's results from hiding a joint that
        // the second leaves unwritten.
        std::vector<TransformTRS> global(local.size());
        ComputeGlobalPoseGroups(h.skeleton, workspace, buffer, global.data());
        for (size_t j = 0; j < local.size(); ++j) {
            SCOPED_TRACE("joint " + std::to_string(j));
            ExpectNear(expected[j], global[j], 2e-5f);
        }
    }
}

TEST_F(GlobalPose, CenterIsTheMiddleOfTheJointBox) {
    TestHierarchy h({-1, 0, 0, 0});
    std::vector<TransformTRS> global(4);
    global[0].translation = Float4(1.0f, 0.0f, 0.0f, 0.0f);
    global[1].translation = Float4(-3.0f, 2.0f, 1.0f, 0.0f);
    global[2].translation = Float4(5.0f, 4.0f, -1.0f, 0.0f);
    global[3].translation = Float4(0.0f, 1.0f, 7.0f, 0.0f);
    const Float4 center = ComputePoseCenter(h.skeleton, global.data());
    // The x values run from -3 to 5, y from 0 to 4 and z from -1 to 7, giving the middles 1, 2 and
    // 3. The mean of the joints would give x 0.75 instead, and leaving out the root, which holds
    // the lowest y, would give y 2.5.
    EXPECT_EQ(Float4(1.0f, 2.0f, 3.0f, 0.0f), center);

    TestHierarchy empty({});
    // With no joints there is no box: the answer is a default vector, and the null pose must not
    // be read.
    EXPECT_EQ(Float4(), ComputePoseCenter(empty.skeleton, nullptr));
}

} // namespace

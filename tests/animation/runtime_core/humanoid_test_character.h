#pragma once
// A humanoid character for the human pose and IK tests: a T-posed rig (y up, facing +z, its left
// along +x) built from joints named after the human bones, scaled by a proportion, with its runtime
// blocks. One joint between the spine and the chest ("SpineTwist") maps to no human bone, so the
// retargeting has a joint of the rig's own to carry its children across.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"
#include "core/math/quaternion.h"
#include "core/math/transform_compose.h"

namespace humanoid_test {

inline TransformTRS At(float x, float y, float z) {
    return TransformTRS(Float4(x, y, z, 0.0f), Float4::IdentityRotation(), Float4(1.0f, 1.0f, 1.0f, 0.0f));
}

inline Float4 AxisRotation(float x, float y, float z, float angle) {
    const float n = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(0.5f * angle) / n;
    return Float4(x * s, y * s, z * s, std::cos(0.5f * angle));
}

// The angle in radians between two rotations (either sign of the quaternions), taken from the
// rotation between them so that small angles keep their precision.
inline float RotationAngle(const Float4& a, const Float4& b) {
    const Float4 r = QuaternionMultiply(QuaternionConjugate(a), b);
    return 2.0f * std::atan2(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), std::fabs(r.w));
}

inline void ExpectSameRotation(const Float4& expected, const Float4& actual, float tolerance) {
    EXPECT_LT(RotationAngle(expected, actual), tolerance)
        << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w
        << ") got (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

inline void ExpectNearPosition(const Float4& expected, const Float4& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A pose in groups of four joints by joint index, padding lanes the identity (the layout the
// sampling writes), for the four-wide passes.
inline std::vector<JointGroup> PoseGroups(const TransformTRS* poses, uint32_t count) {
    std::vector<JointGroup> groups(JointGroupCount(count));
    for (uint32_t j = 0; j < groups.size() * kJointsPerGroup; ++j) {
        const TransformTRS t = j < count ? poses[j] : TransformTRS();
        const float values[kJointGroupComponents] = {
            t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y,
            t.rotation.z,    t.rotation.w,    t.scale.x,       t.scale.y,    t.scale.z};
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            groups[j / kJointsPerGroup].c[c][j % kJointsPerGroup] = values[c];
        }
    }
    return groups;
}

struct CharacterShape {
    float limbs = 1.0f; // arm and leg bone lengths
    float torso = 1.0f; // hips height and spine lengths
    float twist = 0.0f; // default turn (about y) of the unmapped SpineTwist joint
    float limitDegrees = 60.0f;
    bool humanoid = true; // false: the same joints as a generic rig
};

class HumanoidCharacter {
public:
    explicit HumanoidCharacter(const CharacterShape& shape = CharacterShape())
        : blocks_(kMemCategoryAnimationRuntime) {
        const float l = shape.limbs;
        const float t = shape.torso;
        TransformTRS twist = At(0.0f, 0.1f * t, 0.0f);
        twist.rotation = AxisRotation(0.0f, 1.0f, 0.0f, shape.twist);
        joints_ = {
            {"", -1, At(0.0f, 0.0f, 0.0f)},
            {"Hips", 0, At(0.0f, 1.0f * t, 0.0f)},
            {"LeftUpperLeg", 1, At(0.1f, -0.05f, 0.0f)},
            {"LeftLowerLeg", 2, At(0.0f, -0.45f * l, 0.0f)},
            {"LeftFoot", 3, At(0.0f, -0.45f * l, 0.0f)},
            {"LeftToes", 4, At(0.0f, -0.05f, 0.12f)},
            {"RightUpperLeg", 1, At(-0.1f, -0.05f, 0.0f)},
            {"RightLowerLeg", 6, At(0.0f, -0.45f * l, 0.0f)},
            {"RightFoot", 7, At(0.0f, -0.45f * l, 0.0f)},
            {"RightToes", 8, At(0.0f, -0.05f, 0.12f)},
            {"Spine", 1, At(0.0f, 0.1f * t, 0.0f)},
            {"SpineTwist", 10, twist},
            {"Chest", 11, At(0.0f, 0.15f * t, 0.0f)},
            {"Neck", 12, At(0.0f, 0.2f * t, 0.0f)},
            {"Head", 13, At(0.0f, 0.1f, 0.0f)},
            {"LeftEye", 14, At(0.03f, 0.05f, 0.08f)},
            {"RightEye", 14, At(-0.03f, 0.05f, 0.08f)},
            {"LeftShoulder", 12, At(0.05f, 0.15f * t, 0.0f)},
            {"LeftUpperArm", 17, At(0.1f, 0.0f, 0.0f)},
            {"LeftLowerArm", 18, At(0.3f * l, 0.0f, 0.0f)},
            {"LeftHand", 19, At(0.25f * l, 0.0f, 0.0f)},
            {"LeftIndexProximal", 20, At(0.08f, 0.0f, 0.0f)},
            {"RightShoulder", 12, At(-0.05f, 0.15f * t, 0.0f)},
            {"RightUpperArm", 22, At(-0.1f, 0.0f, 0.0f)},
            {"RightLowerArm", 23, At(-0.3f * l, 0.0f, 0.0f)},
            {"RightHand", 24, At(-0.25f * l, 0.0f, 0.0f)},
        };
        RigBuildSpec spec;
        spec.joints = joints_.data();
        spec.jointCount = static_cast<uint32_t>(joints_.size());
        spec.humanoid = shape.humanoid;
        spec.muscleLimitDegrees = shape.limitDegrees;
        rig = BuildRigBlob(blobs_, spec);
        if (rig == nullptr) {
            return;
        }
        memory = AnimationRuntimeCore::CreateRigMemory(*rig, blocks_);
        input = AnimationRuntimeCore::CreateRigInput(*rig, blocks_);
        output = AnimationRuntimeCore::CreateRigOutput(*rig, blocks_);
        workspace = AnimationRuntimeCore::CreateRigWorkspace(*rig, blocks_);
        if (Ready() && shape.humanoid) {
            ResetMuscles();
            PlaceBodyAtDefault();
        }
    }

    ~HumanoidCharacter() {
        AnimationRuntimeCore::FreeRigBlock(memory, blocks_);
        AnimationRuntimeCore::FreeRigBlock(input, blocks_);
        AnimationRuntimeCore::FreeRigOutput(output, blocks_);
        AnimationRuntimeCore::FreeRigWorkspace(workspace, blocks_);
    }

    HumanoidCharacter(const HumanoidCharacter&) = delete;
    HumanoidCharacter& operator=(const HumanoidCharacter&) = delete;

    bool Ready() const {
        return rig != nullptr && memory != nullptr && input != nullptr && output != nullptr &&
               workspace != nullptr &&
               (workspace->humanJointCount > 0) ==
                   (rig->humanoidMap.Peek()->humanSkeleton.Peek()->jointCount > 0);
    }

    const HumanoidMap& Map() const { return *rig->humanoidMap.Peek(); }
    const JointHierarchy& Skeleton() const { return *rig->skeleton.Peek(); }
    const JointHierarchy& HumanSkeleton() const { return *Map().humanSkeleton.Peek(); }
    const TransformTRS* HumanReference() const { return Map().humanPose.Peek()->transforms.Peek(); }
    const TransformTRS* DefaultPose() const { return rig->defaultPose.Peek()->transforms.Peek(); }

    int32_t BoneJoint(int32_t bone) const { return AnimationRuntimeCore::FindHumanBoneJoint(Map(), bone); }
    int32_t BoneJoint(BodyBone bone) const { return BoneJoint(static_cast<int32_t>(bone)); }
    int32_t RigJoint(const char* name) const {
        for (size_t j = 0; j < joints_.size(); ++j) {
            if (std::string(joints_[j].name) == name) {
                return static_cast<int32_t>(j);
            }
        }
        return -1;
    }
    JointAxes& Axes(int32_t humanJoint) {
        const JointHierarchy& human = HumanSkeleton();
        return human.axes.Peek()[human.links.Peek()[humanJoint].axesIndex];
    }

    void ResetMuscles() { AnimationRuntimeCore::ResetHumanPose(*workspace->humanPose); }
    float& Muscle(int32_t muscle) {
        const uint32_t slot = muscle < kBodyMuscleCount
                                  ? kHumanSlotBodyMuscle + static_cast<uint32_t>(muscle)
                                  : kHumanSlotHandMuscle + static_cast<uint32_t>(muscle - kBodyMuscleCount);
        return workspace->humanPose->slots[slot];
    }

    // The body input where the default pose has the hips, for the root where it is.
    void PlaceBodyAtDefault() {
        const TransformTRS hips = DefaultPose()[RigJoint("Hips")];
        workspace->bodyPosition =
            memory->rootPosition + RotateVectorByQuaternion(hips.translation, memory->rootRotation);
        workspace->bodyRotation = QuaternionMultiply(memory->rootRotation, hips.rotation);
    }

    void Evaluate() {
        AnimationRuntimeCore::EvaluateHumanPose(*rig, *input, *workspace, *memory, *output, controller_);
    }
    void SolveIk() { AnimationRuntimeCore::SolveIk(*rig, *input, *workspace, *memory, *output, controller_); }
    void RetargetIk() {
        AnimationRuntimeCore::RetargetIkPose(*rig, *input, *workspace, *memory, *output, controller_);
    }

    // Model-space poses of a human skeleton local pose, and of the rig's evaluated pose.
    std::vector<TransformTRS> HumanGlobal(const TransformTRS* local) const {
        std::vector<TransformTRS> global(HumanSkeleton().jointCount);
        AnimationRuntimeCore::ComputeGlobalPose(HumanSkeleton(), local, global.data());
        return global;
    }
    std::vector<TransformTRS> RigGlobal() const {
        std::vector<TransformTRS> global(Skeleton().jointCount);
        AnimationRuntimeCore::ComputeGlobalPose(Skeleton(), workspace->evaluatedPose, global.data());
        return global;
    }

    // The human skeleton local pose the rig's evaluated pose shows: each human joint takes the
    // model rotation of its rig joint (the inverse of retargeting, written out from model space).
    std::vector<TransformTRS> HumanLocalFromRig() const {
        const std::vector<TransformTRS> rigGlobal = RigGlobal();
        const JointHierarchy& human = HumanSkeleton();
        std::vector<TransformTRS> global(human.jointCount);
        std::vector<TransformTRS> local(human.jointCount);
        for (uint32_t h = 0; h < human.jointCount; ++h) {
            const int32_t r = workspace->humanToRigJoint[h];
            global[h] = r < 0 ? TransformTRS() : rigGlobal[static_cast<size_t>(r)];
            const int32_t parent = human.links.Peek()[h].parent;
            local[h] =
                parent < 0 ? global[h] : InverseComposeTRS(global[static_cast<size_t>(parent)], global[h]);
        }
        return local;
    }

    RigData* rig = nullptr;
    RigMemory* memory = nullptr;
    RigInput* input = nullptr;
    RigOutput* output = nullptr;
    RigWorkspace* workspace = nullptr;

private:
    BlobArena blobs_;
    CategoryBlockAllocator blocks_;
    std::vector<RigJointSpec> joints_;
    ControllerData controller_;
};

} // namespace humanoid_test

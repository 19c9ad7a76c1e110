#pragma once
// Content for the runtime core's tests: a generic and a humanoid rig and a two-layer controller
// built with the content builders, the counting allocator the blocks are made from, and a report
// recorder. The blobs live in an arena of the fixture; the blocks in the counting allocator.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/runtime_reports.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"

namespace core_test {

inline TransformTRS Pose(float x, float y, float z, const Float4& rotation = Float4::IdentityRotation()) {
    return TransformTRS(Float4(x, y, z, 0.0f), rotation, Float4(1.0f, 1.0f, 1.0f, 0.0f));
}

// A quarter turn about an axis (x 0, y 1, z 2).
inline Float4 QuarterTurn(int axis) {
    const float s = std::sqrt(0.5f);
    return Float4(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, s);
}

// Depths 0, 1, 2, 3, 2, 2: the pass groups {0}, {1}, {2, 4, 5}, {3}.
inline const RigJointSpec kGenericJoints[] = {
    {"", -1, Pose(0, 0, 0)},        {"Pelvis", 0, Pose(0, 1, 0)},       {"Torso", 1, Pose(0, 0.5f, 0)},
    {"Skull", 2, Pose(0, 0.5f, 0)}, {"LeftThigh", 1, Pose(0.2f, 0, 0)}, {"RightThigh", 1, Pose(-0.2f, 0, 0)},
};

// Joints named after human bones, and two that are not ("SpineTwist" between Spine and Chest,
// "Prop" under the right hand), which the human skeleton skips.
inline const RigJointSpec kHumanoidJoints[] = {
    {"", -1, Pose(0, 0, 0)},                             // 0
    {"Hips", 0, Pose(0, 1, 0)},                          // 1
    {"Spine", 1, Pose(0, 0.1f, 0)},                      // 2
    {"SpineTwist", 2, Pose(0, 0.1f, 0, QuarterTurn(1))}, // 3
    {"Chest", 3, Pose(0, 0.1f, 0)},                      // 4
    {"Neck", 4, Pose(0, 0.2f, 0)},                       // 5
    {"Head", 5, Pose(0, 0.1f, 0)},                       // 6
    {"LeftUpperLeg", 1, Pose(0.1f, 0, 0)},               // 7
    {"LeftLowerLeg", 7, Pose(0, -0.4f, 0)},              // 8
    {"LeftFoot", 8, Pose(0, -0.4f, 0)},                  // 9
    {"RightUpperLeg", 1, Pose(-0.1f, 0, 0)},             // 10
    {"RightLowerLeg", 10, Pose(0, -0.4f, 0)},            // 11
    {"RightFoot", 11, Pose(0, -0.4f, 0)},                // 12
    {"RightUpperArm", 4, Pose(-0.2f, 0.1f, 0)},          // 13
    {"RightLowerArm", 13, Pose(-0.3f, 0, 0)},            // 14
    {"RightHand", 14, Pose(-0.25f, 0, 0)},               // 15
    {"Prop", 15, Pose(-0.1f, 0, 0)},                     // 16
    {"RightIndexProximal", 15, Pose(-0.05f, 0, 0)},      // 17
};

inline RigBuildSpec GenericRigSpec() {
    RigBuildSpec spec;
    spec.joints = kGenericJoints;
    spec.jointCount = sizeof(kGenericJoints) / sizeof(kGenericJoints[0]);
    spec.rootJointIndex = 1;
    return spec;
}

inline RigBuildSpec HumanoidRigSpec() {
    RigBuildSpec spec;
    spec.joints = kHumanoidJoints;
    spec.jointCount = sizeof(kHumanoidJoints) / sizeof(kHumanoidJoints[0]);
    spec.humanoid = true;
    spec.humanScale = 1.25f;
    spec.muscleLimitDegrees = 45.0f;
    return spec;
}

// Two layers: the base plays machine 0 (Idle: one clip; Walk: a blend of three over Speed, with
// transitions both ways), the upper an additive, masked layer over machine 1 (one state of two
// clips). Parameters of all four types.
struct ControllerContent {
    ControllerConditionSpec faster{ConditionMode::kGreater, "Speed", 0.5f};
    ControllerConditionSpec slower{ConditionMode::kLess, "Speed", 0.5f};
    ControllerConditionSpec jump{ConditionMode::kIfTrue, "Jump", 0.0f};
    ControllerTransitionSpec toWalk{"ToWalk", 1, 0.25f, 0.0f, &faster, 1};
    ControllerTransitionSpec toIdle{"ToIdle", 0, 0.5f, 0.0f, &slower, 1};
    ControllerTransitionSpec anyToIdle{"AnyToIdle", 0, 0.0f, 0.0f, &jump, 1};
    float thresholds[3] = {0.0f, 1.0f, 2.0f};
    ControllerStateSpec baseStates[2] = {{"Idle", 1.0f, true, 1, nullptr, nullptr, &toWalk, 1},
                                         {"Walk", 1.5f, true, 3, "Speed", thresholds, &toIdle, 1}};
    ControllerStateSpec upperStates[1] = {{"Wave", 1.0f, false, 2, nullptr, nullptr, nullptr, 0}};
    ControllerMachineSpec machines[2] = {{baseStates, 2, 1, &anyToIdle, 1}, {upperStates, 1, 0, nullptr, 0}};
    const char* maskJoints[2] = {"Torso", "Skull"};
    float maskWeights[2] = {0.5f, 1.0f};
    ControllerLayerSpec layers[2] = {
        {"Base", 0, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask()},
        {"Upper", 1, 0, kLayerBlendAdditive, false, maskJoints, maskWeights, 2, BodyPartMask()}};
    ControllerParameterSpec parameters[4] = {{"Speed", kParameterTypeFloat, 0.25f, Float4()},
                                             {"Jump", kParameterTypeBool, 1.0f, Float4()},
                                             {"Count", kParameterTypeInt, 3.0f, Float4()},
                                             {"Aim", kParameterTypeFloat4, 0.0f, Float4(1, 2, 3, 4)}};

    ControllerBuildSpec Spec() const {
        ControllerBuildSpec spec;
        spec.layers = layers;
        spec.layerCount = 2;
        spec.machines = machines;
        spec.machineCount = 2;
        spec.parameters = parameters;
        spec.parameterCount = 4;
        spec.motionSetCount = 1;
        return spec;
    }
};

// The reports the core makes while it lives (the sink is put back afterwards).
class ReportRecorder {
public:
    struct Entry {
        int32_t kind;
        std::string text;
    };
    ReportRecorder() { AnimationRuntimeCore::SetReportSink(&Record, this, &previous_, &previousContext_); }
    ~ReportRecorder() { AnimationRuntimeCore::SetReportSink(previous_, previousContext_); }
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;

    const std::vector<Entry>& Entries() const { return entries_; }
    size_t Count(int32_t kind) const {
        size_t n = 0;
        for (const Entry& e : entries_) {
            n += e.kind == kind ? 1 : 0;
        }
        return n;
    }
    void Clear() { entries_.clear(); }

private:
    static void Record(void* context, int32_t kind, const char* text) {
        static_cast<ReportRecorder*>(context)->entries_.push_back({kind, text});
    }
    std::vector<Entry> entries_;
    RuntimeReportSink previous_ = nullptr;
    void* previousContext_ = nullptr;
};

// The runtime core's category, counted.
struct CountedRuntimeMemory {
    CategoryBlockAllocator category{kMemCategoryAnimationRuntime};
    CountingBlockAllocator counting{category};
};

} // namespace core_test

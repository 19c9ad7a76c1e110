/*
 * Makes a whole test character from tables and sine formulas, reading no asset and drawing no
 * random number, so two builds get the same joints and curves. PlanJoints is the one list of the
 * skeleton: the specs constructor turns it into rig joints, and the locomotion planner walks it to
 * choose curves, so both use the same names. Curves gather in a CurveSet, sampled and on the heap,
 * until Write passes them to the blob writer. BuildBenchContent ties it together: specs first,
 * then rig, controller and the clips, all from the caller's arena.
 */
#include "bench/bench_character/bench_character_content.h"

#include <cmath>
#include <cstring>
#include <string>

#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/pose_attributes.h"

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kSampleRate = 30.0f;
constexpr uint32_t kFrames = 31; // 1 s at 30 frames a second, both ends included
constexpr float kBlendThresholds[4] = {0.0f, 1.0f, 2.0f, 3.0f};

// The upper body the masked layer overrides, with its weights.
constexpr const char* kUpperBodyJoints[] = {
    "Spine",        "Chest",    "Neck",          "Head",          "LeftShoulder",  "LeftUpperArm",
    "LeftLowerArm", "LeftHand", "RightShoulder", "RightUpperArm", "RightLowerArm", "RightHand",
};
// Matched to the names above by position. The assert below catches a differing length but not a
// differing order, so a joint moved in one table must move in the other.
constexpr float kUpperBodyWeights[] = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kUpperBodyCount = sizeof(kUpperBodyJoints) / sizeof(kUpperBodyJoints[0]);
static_assert(sizeof(kUpperBodyWeights) / sizeof(kUpperBodyWeights[0]) == kUpperBodyCount, "a weight each");

// The joints no human bone maps to: {name, parent}.
constexpr const char* kExtraJoints[5][2] = {
    {"HairA", "Head"}, {"HairB", "HairA"}, {"CapeA", "Chest"}, {"CapeB", "CapeA"}, {"Prop", "RightHand"},
};

// A joint before it has an index: the parent is a name, resolved later by IndexOf, and x, y, z
// become the translation of its pose in the rig spec.
struct JointPlan {
    std::string name;
    std::string parent;
    float x, y, z;
};

// Parents must come before their children, because the specs constructor looks for a parent only
// among earlier entries. The root's name is empty, and so is the parent name of Hips, which
// therefore resolves to index 0. The total is 9 listed here, 2 x 19 for arms and fingers, 8 for
// legs and 5 extras: 60, which BuildBenchContent checks.
std::vector<JointPlan> PlanJoints() {
    std::vector<JointPlan> plan = {
        {"", "", 0.0f, 0.0f, 0.0f},
        {"Hips", "", 0.0f, 1.0f, 0.0f},
        {"Spine", "Hips", 0.0f, 0.1f, 0.0f},
        {"Chest", "Spine", 0.0f, 0.15f, 0.0f},
        {"Neck", "Chest", 0.0f, 0.2f, 0.0f},
        {"Head", "Neck", 0.0f, 0.1f, 0.0f},
        {"LeftEye", "Head", -0.03f, 0.07f, 0.08f},
        {"RightEye", "Head", 0.03f, 0.07f, 0.08f},
        {"Jaw", "Head", 0.0f, 0.02f, 0.05f},
    };
    for (int side = 0; side < 2; ++side) {
        // Mirrors the x offsets: the left side lies at negative x.
        const float s = side == 0 ? -1.0f : 1.0f;
        const std::string prefix = side == 0 ? "Left" : "Right";
        plan.push_back({prefix + "Shoulder", "Chest", 0.05f * s, 0.15f, 0.0f});
        plan.push_back({prefix + "UpperArm", prefix + "Shoulder", 0.1f * s, 0.0f, 0.0f});
        plan.push_back({prefix + "LowerArm", prefix + "UpperArm", 0.25f * s, 0.0f, 0.0f});
        plan.push_back({prefix + "Hand", prefix + "LowerArm", 0.25f * s, 0.0f, 0.0f});
        const int32_t firstBone = side == 0 ? kHumanFirstHandBone : kHumanSecondHandBone;
        for (int32_t finger = 0; finger < kHandFingerCount; ++finger) {
            std::string parent = prefix + "Hand";
            for (int32_t phalanx = 0; phalanx < kHandPhalanxCount; ++phalanx) {
                // Finger names are asked of the human bone table instead of being spelled here, so
                // they agree with it. Bones run phalanx by phalanx: with three to a finger, finger
                // 1, phalanx 2 is firstBone + 5.
                const std::string name = HumanBoneName(firstBone + finger * kHandPhalanxCount + phalanx);
                const float along = phalanx == 0 ? 0.05f : 0.025f;
                // Only the first phalanx is offset in z, which fans five fingers from -0.04 to
                // 0.04; the others continue straight along the arm.
                plan.push_back({name, parent, along * s, 0.0f, phalanx == 0 ? 0.02f * (finger - 2) : 0.0f});
                // The next phalanx hangs from this one, making a chain per finger.
                parent = name;
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const std::string prefix = side == 0 ? "Left" : "Right";
        plan.push_back({prefix + "UpperLeg", "Hips", 0.1f * s, -0.05f, 0.0f});
        plan.push_back({prefix + "LowerLeg", prefix + "UpperLeg", 0.0f, -0.4f, 0.0f});
        plan.push_back({prefix + "Foot", prefix + "LowerLeg", 0.0f, -0.4f, 0.0f});
        plan.push_back({prefix + "Toes", prefix + "Foot", 0.0f, -0.05f, 0.12f});
    }
    for (const auto& extra : kExtraJoints)
        plan.push_back({extra[0], extra[1], 0.0f, -0.1f, -0.05f});
    return plan;
}

// Searches the first `before` entries and returns the first match, or -1. A parent listed too late
// would thus give -1, the same value the root has.
int32_t IndexOf(const std::vector<JointPlan>& plan, const std::string& name, size_t before) {
    for (size_t j = 0; j < before; ++j) {
        if (plan[j].name == name)
            return static_cast<int32_t>(j);
    }
    return -1;
}

// The axis must have unit length, or the quaternion has not. Turning 0.05 rad about y gives about
// (0, 0.025, 0, 0.9997).
Float4 AxisAngle(float x, float y, float z, float angle) {
    const float s = std::sin(0.5f * angle);
    return Float4(x * s, y * s, z * s, std::cos(0.5f * angle));
}

// The frames of the clip's curves, kept beside their sources until the blob is written.
class CurveSet {
public:
    // Copies kFrames values, so callers may pass a local array. Both vectors grow together: index
    // k is the same curve in each, and Write relies on that.
    void Add(uint32_t id, uint32_t attribute, uint32_t lane, const float* frames) {
        frames_.emplace_back(frames, frames + kFrames);
        sources_.push_back(MotionCurveSource{id, attribute, lane, nullptr});
    }
    // Four rotation curves of a joint turning about an axis by amplitude x sin(2 pi (t + phase)).
    void AddSwing(const char* joint, int axis, float amplitude, float phase) {
        // The loop makes one quaternion a frame, but a curve is one component over all frames, so
        // the values are stored by lane first.
        float lanes[4][kFrames];
        for (uint32_t f = 0; f < kFrames; ++f) {
            const float angle = amplitude * std::sin(kTwoPi * (f / kSampleRate + phase));
            const Float4 q =
                AxisAngle(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, angle);
            lanes[0][f] = q.x;
            lanes[1][f] = q.y;
            lanes[2][f] = q.z;
            lanes[3][f] = q.w;
        }
        for (uint32_t lane = 0; lane < 4; ++lane)
            Add(AnimationRuntimeCore::NameId(joint), kAttributeLocalRotation, lane, lanes[lane]);
    }
    // A curve of value offset + amplitude x sin(2 pi (cycles t + phase)); human curves have id 0.
    void AddWave(uint32_t id, uint32_t attribute, uint32_t lane, float offset, float amplitude, float cycles,
                 float phase) {
        // A whole number of cycles makes the first and last frames agree, so the loop has no jump;
        // amplitude 0 gives a flat curve. With offset 1, amplitude 0.02, 2 cycles and phase 0.25,
        // frames 0 and 30 are both 1.02.
        float frames[kFrames];
        for (uint32_t f = 0; f < kFrames; ++f)
            frames[f] = offset + amplitude * std::sin(kTwoPi * (cycles * f / kSampleRate + phase));
        Add(id, attribute, lane, frames);
    }
    // Divides by 30, not 31, so the last frame reaches `to`. Unlike a wave, the ends differ, which
    // is what carries the body forward. The id is 0, so this suits human curves only.
    void AddRamp(uint32_t attribute, uint32_t lane, float from, float to) {
        float frames[kFrames];
        for (uint32_t f = 0; f < kFrames; ++f)
            frames[f] = from + (to - from) * f / (kFrames - 1);
        Add(0, attribute, lane, frames);
    }

    // The curves into the blob, their data in the arena; false when the arena runs out.
    bool Write(ClipMotionBlob& blob, BlobArena& arena) {
        // Pointers are filled in only now, when no more curves are being added. The clip ends at
        // 30 / 30 = 1 s because the last frame lies on the end itself.
        for (size_t k = 0; k < sources_.size(); ++k)
            sources_[k].frames = frames_[k].data();
        return AnimationRuntimeCore::WriteMotionCurveData(blob, arena, sources_.data(),
                                                          static_cast<uint32_t>(sources_.size()), kFrames,
                                                          kSampleRate, 0.0f, (kFrames - 1) / kSampleRate);
    }

private:
    std::vector<std::vector<float>> frames_;
    std::vector<MotionCurveSource> sources_;
};

// Used by both the aim clip and the body part mask, which keeps the muscles that are animated and
// those let through the same.
bool IsUpperBody(const std::string& name) {
    for (const char* joint : kUpperBodyJoints) {
        if (name == joint)
            return true;
    }
    return false;
}

bool IsExtra(const std::string& name) {
    for (const auto& extra : kExtraJoints) {
        if (name == extra[0])
            return true;
    }
    return false;
}

// Blend clip k of four: the faster the clip, the wider the swings and the longer the stride.
void PlanLocomotionClip(CurveSet& curves, const std::vector<JointPlan>& plan, bool humanoid, uint32_t k) {
    // In radians for the joint swings: 0.1 for clip 0 up to 0.55 for clip 3.
    const float swing = 0.1f + 0.15f * static_cast<float>(k);
    // Starts at 1 to leave the root without curves. Axis and phase follow the index so that
    // neighbours move differently: Head, index 5, turns about z with phase 0.35.
    for (size_t j = 1; j < plan.size(); ++j) {
        // A humanoid's human joints move by their muscles.
        if (!humanoid || IsExtra(plan[j].name))
            curves.AddSwing(plan[j].name.c_str(), static_cast<int>(j % 3), swing,
                            0.07f * static_cast<float>(j));
    }
    // Generic hips bob about 1.0, their height in the joint plan, and go nowhere. The flat z curve
    // still gives the position all three lanes.
    if (!humanoid) {
        const uint32_t hips = AnimationRuntimeCore::NameId("Hips");
        curves.AddWave(hips, kAttributeLocalPosition, 0, 0.0f, 0.02f, 1.0f, 0.0f);
        curves.AddWave(hips, kAttributeLocalPosition, 1, 1.0f, 0.02f, 2.0f, 0.25f);
        curves.AddWave(hips, kAttributeLocalPosition, 2, 0.0f, 0.0f, 1.0f, 0.0f);
        return;
    }
    curves.AddWave(0, kAttributeBodyPosition, 0, 0.0f, 0.02f, 1.0f, 0.0f);
    curves.AddWave(0, kAttributeBodyPosition, 1, 1.0f, 0.02f, 2.0f, 0.25f);
    // Forward travel over the one-second clip is 0, 0.5, 1 and 1.5 for clips 0 to 3, so clip 0
    // stays in place.
    curves.AddRamp(kAttributeBodyPosition, 2, 0.0f, 0.5f * static_cast<float>(k));
    const Float4 turn = AxisAngle(0.0f, 1.0f, 0.0f, 0.05f);
    const float lanes[4] = {turn.x, turn.y, turn.z, turn.w};
    // Amplitude 0 holds the small turn about y constant, written as four flat curves.
    for (uint32_t lane = 0; lane < 4; ++lane)
        curves.AddWave(0, kAttributeBodyRotation, lane, lanes[lane], 0.0f, 1.0f, 0.0f);
    for (uint32_t m = 0; m < static_cast<uint32_t>(kBodyMuscleCount); ++m)
        curves.AddWave(0, kAttributeBodyMuscle, m, 0.0f, 0.3f * swing, 1.0f, 0.03f * static_cast<float>(m));
    // Both hands share one attribute, the second hand's lanes following the first's. Values stay
    // between 0.1 and 0.3.
    for (uint32_t m = 0; m < 2 * static_cast<uint32_t>(kHandMuscleCount); ++m)
        curves.AddWave(0, kAttributeHandMuscle, m, 0.2f, 0.1f, 1.0f, 0.05f * static_cast<float>(m));
}

// The masked layer's clip: the upper body turned toward an aim, swaying a little.
void PlanAimClip(CurveSet& curves, bool humanoid) {
    if (!humanoid) {
        // Takes the mask's own joint list, so the clip has no curve the layer would mask out.
        for (uint32_t j = 0; j < kUpperBodyCount; ++j)
            curves.AddSwing(kUpperBodyJoints[j], 1, 0.2f, 0.1f * static_cast<float>(j));
        return;
    }
    for (uint32_t m = 0; m < static_cast<uint32_t>(kBodyMuscleCount); ++m) {
        // Muscles are not numbered like bones, so each is mapped to its bone before the name test;
        // muscles of other bones get no curve.
        const int32_t bone = AnimationRuntimeCore::BodyMuscleToBone(static_cast<int32_t>(m));
        if (IsUpperBody(HumanBoneName(bone)))
            curves.AddWave(0, kAttributeBodyMuscle, m, 0.3f, 0.1f, 1.0f, 0.02f * static_cast<float>(m));
    }
}

// Word 0 bit b: body bone b's muscles.
BodyPartMask UpperBodyParts() {
    BodyPartMask mask;
    for (int32_t bone = 0; bone < static_cast<int32_t>(kHumanBodyBoneCount); ++bone) {
        // One word is enough: the 24 body bones keep the shift below 32.
        if (IsUpperBody(HumanBoneName(bone)))
            mask.words[0] |= 1u << bone;
    }
    return mask;
}

} // namespace

BenchCharacterSpecs::BenchCharacterSpecs(bool humanoid) {
    // All names are stored before any c_str() is taken below. Growing the vector later could move
    // short strings and leave the joint specs with dangling pointers.
    for (const JointPlan& joint : PlanJoints())
        jointNames_.push_back(joint.name);
    const std::vector<JointPlan> plan = PlanJoints();
    for (size_t j = 0; j < plan.size(); ++j) {
        TransformTRS pose;
        pose.translation = Float4(plan[j].x, plan[j].y, plan[j].z, 0.0f);
        joints_.push_back(
            RigJointSpec{jointNames_[j].c_str(), j == 0 ? -1 : IndexOf(plan, plan[j].parent, j), pose});
    }
    rig_.joints = joints_.data();
    rig_.jointCount = static_cast<uint32_t>(joints_.size());
    // A generic rig names Hips, index 1, as its root joint; a humanoid passes -1, its travel being
    // in the body curves.
    rig_.rootJointIndex = humanoid ? -1 : IndexOf(plan, "Hips", plan.size());
    rig_.humanoid = humanoid;

    // Four clips and one clip make up kBenchClipCount, in the order WriteBenchClip numbers them.
    states_[0] = {"Move", 1.0f, true, 4, kBenchSpeedParameter, kBlendThresholds, nullptr, 0};
    states_[1] = {"Aim", 1.0f, true, 1, nullptr, nullptr, nullptr, 0};
    // From here the specs point at members of this object, which is why it cannot be copied and
    // must outlive any use of them.
    machines_[0] = {&states_[0], 1, 0, nullptr, 0};
    machines_[1] = {&states_[1], 1, 0, nullptr, 0};
    layers_[0] = {"Base", 0, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask{}};
    layers_[1] = {"Upper Body",
                  1,
                  0,
                  kLayerBlendOverride,
                  false,
                  kUpperBodyJoints,
                  kUpperBodyWeights,
                  kUpperBodyCount,
                  humanoid ? UpperBodyParts() : BodyPartMask{}};
    parameters_[0] = {kBenchSpeedParameter, kParameterTypeFloat, 0.0f, Float4()};
    controller_ = {layers_, 2, machines_, 2, parameters_, 1};
}

bool WriteBenchClip(uint32_t k, bool humanoid, ClipMotionBlob& blob, BlobArena& arena) {
    CurveSet curves;
    // Every k from 4 up gets the aim clip; there is no range check.
    if (k < kBenchClipCount - 1)
        PlanLocomotionClip(curves, PlanJoints(), humanoid, k);
    else
        PlanAimClip(curves, humanoid);
    return curves.Write(blob, arena);
}

bool BuildBenchContent(BlobArena& arena, bool humanoid, BenchContent& content) {
    const BenchCharacterSpecs specs(humanoid);
    content.rig = BuildRigBlob(arena, specs.Rig());
    content.controller = BuildControllerBlob(arena, specs.Controller());
    content.clips.clear();
    bool ok =
        content.rig != nullptr && content.controller != nullptr && specs.Rig().jointCount == kBenchJointCount;
    // Goes on after a failure, so the list has kBenchClipCount entries even then, some perhaps
    // with a null blob; callers must look at the result first.
    for (uint32_t k = 0; k < kBenchClipCount; ++k) {
        void* storage = arena.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment);
        ClipMotionBlob* blob = storage != nullptr ? ClipMotionBlob::Construct(storage) : nullptr;
        // The order of the tests matters: ok stops further writes after a failure, and the null
        // test guards the dereference.
        ok = ok && blob != nullptr && WriteBenchClip(k, humanoid, *blob, arena);
        content.clips.push_back(CharacterClip{blob, kClipRuntimeLoops});
    }
    return ok;
}

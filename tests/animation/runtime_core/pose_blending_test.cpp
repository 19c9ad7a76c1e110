/*
 * Tests the blending kernels for joint poses and human poses, in their SIMD and scalar forms.
 * Clips are accumulated by weight into a cleared pose and their rotations normalised, then layers
 * are put on top by override or by adding the difference from a reference. Small poses with
 * results worked out by hand run in both forms through BothForms; random poses run through the
 * whole chain once per form, and the two results are compared. The form is a global switch, so
 * whatever turns SIMD off has to turn it on again.
 */
#include "animation/runtime_core/pose_blending.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/quaternion.h"

namespace {

constexpr float kPi = 3.14159265f;

// The axis must have unit length. Dividing by 360 instead of 180 gives the half angle: 40 degrees
// become 0.349 radians, so y = 0.342 and w = 0.940 about the y axis.
Float4 AxisAngle(float x, float y, float z, float degrees) {
    const float half = degrees * kPi / 360.0f;
    const float s = std::sin(half);
    return Float4(x * s, y * s, z * s, std::cos(half));
}

// A pose buffer with its own storage.
struct OwnedPose {
    // The vectors own the memory and pose only points into them, so neither may be resized once
    // the constructor has run.
    std::vector<JointGroup> groups;
    std::vector<uint32_t> masks;
    PoseBuffer pose;

    explicit OwnedPose(const std::vector<TransformTRS>& joints, uint32_t mask = 0)
        : groups(JointGroupCount(static_cast<uint32_t>(joints.size()))), masks(joints.size()) {
        pose.jointCount = static_cast<uint32_t>(joints.size());
        pose.groups = groups.data();
        pose.masks = masks.data();
        AnimationRuntimeCore::LoadPose(joints.data(), pose.jointCount, pose);
        // Set after the load, so that the mask asked for is the one that stands.
        for (uint32_t& m : masks) {
            m = mask;
        }
    }
    // Copying pose alone would leave its pointers in the other object's vectors, so both are aimed
    // at the new ones. As there is no move constructor, a growing std::vector of OwnedPose comes
    // through here too.
    OwnedPose(const OwnedPose& other) : groups(other.groups), masks(other.masks), pose(other.pose) {
        pose.groups = groups.data();
        pose.masks = masks.data();
    }

    std::vector<TransformTRS> Joints() const {
        std::vector<TransformTRS> out(pose.jointCount);
        AnimationRuntimeCore::StorePose(pose, out.data());
        return out;
    }
};

TransformTRS Trs(Float4 t, Float4 r, Float4 s = Float4(1.0f, 1.0f, 1.0f, 0.0f)) {
    return TransformTRS(t, r, s);
}

void ExpectNear4(const Float4& a, const Float4& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Same rotation whatever the sign.
void ExpectSameRotation(const Float4& a, const Float4& b, float tolerance = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between them, and its
    // sign is irrelevant. A tolerance of 1e-5 therefore admits about half a degree and 1e-4 about
    // 1.6 degrees. Both inputs must be normalised.
    EXPECT_NEAR(std::fabs(Float4Dot(a, b)), 1.0f, tolerance);
}

// Runs each TEST_P once per form. TearDown puts SIMD back on even after a failed check, so later
// tests do not inherit the scalar form.
class BothForms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { AnimationRuntimeCore::SetSimdEnabled(GetParam()); }
    void TearDown() override { AnimationRuntimeCore::SetSimdEnabled(true); }
};

INSTANTIATE_TEST_SUITE_P(SseAndScalar, BothForms, ::testing::Values(true, false));

TEST_P(BothForms, AccumulatedClipsAreWeightedAndRotationsDoNotCancelAcrossSigns) {
    const Float4 q = AxisAngle(0, 1, 0, 40.0f);
    const Float4 r = AxisAngle(0, 1, 0, 80.0f);
    // The reference at 60 degrees decides the sign: q and r each lie 20 degrees away from it, so
    // -r has a negative dot product with it and must be flipped before it is added.
    const OwnedPose reference({Trs(Float4(), AxisAngle(0, 1, 0, 60.0f))});
    // The second clip stores its rotation with the opposite sign: the same rotation.
    const OwnedPose first({Trs(Float4(1, 2, 3, 0), q, Float4(1, 1, 1, 0))}, kJointMaskPosition);
    const OwnedPose second({Trs(Float4(5, 6, 7, 0), -r, Float4(3, 3, 3, 0))}, kJointMaskRotation);
    // Its mask holds the scale bits alone, so they would turn up in the sum if a weight of 0 still
    // counted.
    const OwnedPose unweighted({Trs(Float4(), q)}, kJointMaskScale);
    OwnedPose sum({TransformTRS()});
    // Accumulation adds to what is there, so the sum has to be cleared first, and the rotations
    // become unit length only in the final normalisation.
    AnimationRuntimeCore::ClearPose(sum.pose);
    AnimationRuntimeCore::AccumulatePose(first.pose, 0.25f, reference.pose, sum.pose);
    AnimationRuntimeCore::AccumulatePose(second.pose, 0.75f, reference.pose, sum.pose);
    AnimationRuntimeCore::AccumulatePose(unweighted.pose, 0.0f, reference.pose, sum.pose);
    AnimationRuntimeCore::NormalizePoseRotations(sum.pose);
    const TransformTRS out = sum.Joints()[0];
    // Masks do not gate the accumulation, they are only merged: x is 0.25 * 1 + 0.75 * 5 = 4
    // although the second clip lacks the position bits, and scale is 0.25 * 1 + 0.75 * 3 = 2.5.
    ExpectNear4(out.translation, Float4(4, 5, 6, 0));
    ExpectNear4(out.scale, Float4(2.5f, 2.5f, 2.5f, 0));
    ExpectSameRotation(out.rotation, QuaternionNormalize(Float4Scale(q, 0.25f) + Float4Scale(r, 0.75f)));
    EXPECT_EQ(sum.masks[0], kJointMaskPosition | kJointMaskRotation) << "a clip of weight 0 adds no bits";
}

TEST_P(BothForms, NormalizingMakesUnitRotationsAndZeroBecomesIdentity) {
    OwnedPose pose({Trs(Float4(), Float4(0, 0, 0, 1)), Trs(Float4(), Float4(0, 3, 0, 4))});
    // In a group the first index is the component and the second the joint, so this clears w of
    // joint 0 and leaves it a rotation of all zeros. The value goes straight into the group, past
    // LoadPose.
    pose.groups[0].c[kJointComponentRotation + 3][0] = 0.0f;
    AnimationRuntimeCore::NormalizePoseRotations(pose.pose);
    const std::vector<TransformTRS> out = pose.Joints();
    ExpectNear4(out[0].rotation, Float4::IdentityRotation());
    // The length of (0, 3, 0, 4) is 5, which gives 0.6 and 0.8.
    ExpectNear4(out[1].rotation, Float4(0, 0.6f, 0, 0.8f));
}

TEST_P(BothForms, OverrideFollowsComponentMasksLayerWeightAndJointMask) {
    // Five joints: the mask names joints 0..2 (weights 1, 0.5, 0), so joints 3 and 4 lie past it.
    const std::vector<TransformTRS> base(5, Trs(Float4(0, 0, 0, 0), Float4::IdentityRotation()));
    const Float4 turn = AxisAngle(1, 0, 0, 90.0f);
    // The turn is stored negated, so its w is negative. A plain lerp from the identity would go
    // the long way round; the override has to flip it first.
    OwnedPose layer(std::vector<TransformTRS>(5, Trs(Float4(8, 8, 8, 0), -turn, Float4(3, 3, 3, 0))),
                    kJointMaskPosition | kJointMaskRotation);
    layer.masks[1] = JointComponentMaskBit(kJointComponentTranslation + 1); // only y
    alignas(16) float maskWeights[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    JointMask mask;
    mask.jointCount = 3;
    mask.weights = maskWeights;

    struct Case {
        const char* name;
        const JointMask* mask;
        float weight;
        float expectedT[5];
    };
    // A joint's effective weight is the layer weight, limited to 1, times its joint mask weight:
    // 0.5 * 0.5 = 0.25 for joint 1. Joints past the mask's count get 0, while a null mask leaves
    // the layer weight as it is.
    const Case cases[] = {
        {"joint mask", &mask, 0.5f, {0.5f, 0.25f, 0.0f, 0.0f, 0.0f}},
        {"no joint mask", nullptr, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"weight above 1 is clamped", nullptr, 2.0f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"weight 0", nullptr, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedPose result(base, kJointMaskScale);
        AnimationRuntimeCore::OverridePose(result.pose, layer.pose, c.weight, c.mask);
        const std::vector<TransformTRS> out = result.Joints();
        for (uint32_t j = 0; j < 5; ++j) {
            SCOPED_TRACE(j);
            const float t = c.expectedT[j];
            // Joint 1 is driven in y alone: y reaches 8 * 0.25 = 2 in the first case, while x, z
            // and the rotation keep their base values.
            if (j == 1) {
                ExpectNear4(out[j].translation, Float4(0, 8 * t, 0, 0));
                ExpectNear4(out[j].rotation, Float4::IdentityRotation());
            } else {
                ExpectNear4(out[j].translation, Float4(8 * t, 8 * t, 8 * t, 0));
                ExpectSameRotation(out[j].rotation,
                                   QuaternionNormalize(Float4::IdentityRotation() +
                                                       Float4Scale(turn - Float4::IdentityRotation(), t)));
                EXPECT_GE(out[j].rotation.w, 0.0f) << "reached along the short arc";
            }
            // The layer does not drive scale.
            ExpectNear4(out[j].scale, Float4(1, 1, 1, 0));
            // A joint takes over the layer's mask bits only where the effective weight is above 0,
            // and its own bits stay.
            const uint32_t gained = t > 0.0f ? layer.masks[j] : 0u;
            EXPECT_EQ(result.masks[j], kJointMaskScale | gained);
        }
    }
}

TEST_P(BothForms, AdditiveLayerAddsItsDifferenceFromTheReference) {
    const Float4 tilt = AxisAngle(1, 0, 0, 10.0f);
    OwnedPose result({Trs(Float4(1, 1, 1, 0), tilt, Float4(3, 3, 3, 0))}, 0);
    // The zero z scale would be a divisor, since scale is applied as the ratio of layer to
    // reference.
    const OwnedPose reference({Trs(Float4(2, 0, 0, 0), AxisAngle(0, 1, 0, 30.0f), Float4(1, 1, 0, 0))});
    const OwnedPose layer({Trs(Float4(4, 1, 0, 0), AxisAngle(0, 1, 0, 50.0f), Float4(2, 0.5f, 5, 0))},
                          kJointMaskAll);

    struct Case {
        const char* name;
        float weight;
        Float4 translation;
        Float4 rotation;
        Float4 scale;
    };
    // Translation adds weight * (layer - reference): x is 1 + (4 - 2) = 3 at full weight and 2 at
    // half. Scale is multiplied by the ratio blended from 1: x is 3 * 2 = 6, or 3 * 1.5 = 4.5 at
    // half. The 20 degree delta multiplies from the left; about y, it does not commute with the
    // tilt about x, so a swapped order would fail.
    const Case cases[] = {
        {"full", 1.0f, Float4(3, 2, 1, 0), QuaternionMultiply(AxisAngle(0, 1, 0, 20.0f), tilt),
         Float4(6, 1.5f, 3, 0)},
        {"half", 0.5f, Float4(2, 1.5f, 1, 0), QuaternionMultiply(AxisAngle(0, 1, 0, 10.0f), tilt),
         Float4(4.5f, 2.25f, 3, 0)},
        {"none", 0.0f, Float4(1, 1, 1, 0), tilt, Float4(3, 3, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedPose out(result);
        AnimationRuntimeCore::AddPose(out.pose, layer.pose, reference.pose, c.weight, nullptr);
        const TransformTRS joint = out.Joints()[0];
        ExpectNear4(joint.translation, c.translation);
        // Half of a 20 degree turn by normalised lerp lands within a hair of 10 degrees.
        ExpectSameRotation(joint.rotation, c.rotation, 1e-4f);
        // A zero reference scale (z) leaves the scale alone.
        ExpectNear4(joint.scale, c.scale);
        EXPECT_EQ(out.masks[0], c.weight > 0.0f ? kJointMaskAll : 0u);
    }
}

// Random poses over seven joints (a partial last group), random masks and a short joint mask.
struct RandomPoses {
    // The mask below points into this object's own weights, so the struct is to be used where it
    // was built, not copied.
    std::vector<OwnedPose> poses;
    alignas(16) float maskWeights[8] = {};
    JointMask mask;

    RandomPoses() {
        // The fixed seed gives both runs of RunKernels the same poses, without which their results
        // could not be compared.
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        // Scales stay at 0.5 or above, so the ratios in AddPose have no divisor near zero.
        std::uniform_real_distribution<float> positive(0.5f, 2.0f);
        std::uniform_int_distribution<uint32_t> bits(0, 0x7F);
        for (int p = 0; p < 4; ++p) {
            std::vector<TransformTRS> joints;
            for (int j = 0; j < 7; ++j) {
                joints.push_back(Trs(
                    Float4(value(random), value(random), value(random), 0),
                    QuaternionNormalize(Float4(value(random), value(random), value(random), value(random))),
                    Float4(positive(random), positive(random), positive(random), 0)));
            }
            poses.emplace_back(joints);
            for (uint32_t& m : poses.back().masks) {
                const uint32_t b = bits(random);
                // Rotation bits are set all together or not at all, while the other six toggle one
                // by one. For b = 0x0B the two lowest bits become 0x3000 and bit 3 adds
                // kJointMaskRotation.
                m = (b & 7u) << 12 | ((b >> 3) & 1u ? kJointMaskRotation : 0u) | ((b >> 4) & 7u) << 20;
            }
        }
        for (int j = 0; j < 6; ++j) {
            maskWeights[j] = 0.2f * static_cast<float>(j);
        }
        // Weights run from 0 for joint 0 to 1 for joint 5. Joint 6 lies past the mask, in the
        // partly filled second group.
        mask.jointCount = 6;
        mask.weights = maskWeights;
    }
};

// Chains the kernels so that a difference in an early step carries through to the result. The last
// addition has no joint mask and full weight, so it reaches joint 6, which the masked steps leave
// alone.
std::vector<TransformTRS> RunKernels(bool simd) {
    AnimationRuntimeCore::SetSimdEnabled(simd);
    RandomPoses r;
    OwnedPose sum(r.poses[0]);
    AnimationRuntimeCore::ClearPose(sum.pose);
    AnimationRuntimeCore::AccumulatePose(r.poses[1].pose, 0.3f, r.poses[0].pose, sum.pose);
    AnimationRuntimeCore::AccumulatePose(r.poses[2].pose, 0.7f, r.poses[0].pose, sum.pose);
    AnimationRuntimeCore::NormalizePoseRotations(sum.pose);
    OwnedPose result(r.poses[3]);
    AnimationRuntimeCore::OverridePose(result.pose, sum.pose, 0.8f, &r.mask);
    AnimationRuntimeCore::AddPose(result.pose, r.poses[1].pose, r.poses[2].pose, 0.6f, &r.mask);
    AnimationRuntimeCore::AddPose(result.pose, r.poses[2].pose, r.poses[1].pose, 1.0f, nullptr);
    std::vector<TransformTRS> out = result.Joints();
    for (uint32_t j = 0; j < result.pose.jointCount; ++j) {
        // The unused w of the translation carries the mask out with the joint. A float holds whole
        // numbers exactly up to 2^24, so masks below that survive the conversion.
        out[j].translation.w = static_cast<float>(result.masks[j]);
    }
    AnimationRuntimeCore::SetSimdEnabled(true);
    return out;
}

TEST(PoseBlending, SseAndScalarFormsAgree) {
    const std::vector<TransformTRS> sse = RunKernels(true);
    const std::vector<TransformTRS> scalar = RunKernels(false);
    for (size_t j = 0; j < sse.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(sse[j].translation.w, scalar[j].translation.w) << "masks";
        ExpectNear4(sse[j].translation, scalar[j].translation, 2e-5f);
        // Compared component by component, so both forms must also settle on the same sign, not
        // merely on the same rotation.
        ExpectNear4(sse[j].rotation, scalar[j].rotation, 2e-5f);
        ExpectNear4(sse[j].scale, scalar[j].scale, 2e-5f);
    }
}

// ---- human poses -------------------------------------------------------------------------------------

std::vector<uint32_t> SelectedSlots(const BodyPartMask& parts) {
    float weights[kHumanSlotStorage];
    AnimationRuntimeCore::HumanSlotWeights(parts, 0.5f, weights);
    std::vector<uint32_t> selected;
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        // A slot gets the given weight unchanged or nothing; 0.5 is exact in a float, so the
        // comparison can be exact.
        EXPECT_TRUE(weights[s] == 0.0f || weights[s] == 0.5f);
        if (weights[s] != 0.0f) {
            selected.push_back(s);
        }
    }
    return selected;
}

std::vector<uint32_t> SlotRange(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t s = first; s < first + count; ++s) {
        out.push_back(s);
    }
    return out;
}

TEST(HumanPoseBlending, BodyPartMaskSelectsItsSlots) {
    const uint32_t leftFoot = static_cast<uint32_t>(BodyBone::kLeftFoot);
    std::vector<uint32_t> leftFootMuscles;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // An axis on which the bone has no muscle gives a negative index and is left out.
        const int32_t m = AnimationRuntimeCore::BodyBoneAxisToMuscle(static_cast<int32_t>(leftFoot), axis);
        if (m >= 0) {
            leftFootMuscles.push_back(kHumanSlotBodyMuscle + static_cast<uint32_t>(m));
        }
    }
    std::sort(leftFootMuscles.begin(), leftFootMuscles.end());
    // An empty list would let a mask that selects nothing pass.
    ASSERT_FALSE(leftFootMuscles.empty());
    std::vector<uint32_t> secondThumb;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const int32_t m = AnimationRuntimeCore::HandBoneAxisToMuscle(0, axis);
        if (m >= 0) {
            // HandBoneAxisToMuscle counts within one hand, so the second hand's muscles start 20
            // slots further on.
            secondThumb.push_back(kHumanSlotHandMuscle + 20 + static_cast<uint32_t>(m));
        }
    }
    std::sort(secondThumb.begin(), secondThumb.end());
    ASSERT_FALSE(secondThumb.empty());
    // Goal 1 takes position offsets 3 to 5 and rotation offsets 4 to 7, two separate runs of
    // slots.
    std::vector<uint32_t> goalOne = SlotRange(kHumanSlotGoalPosition + 3, 3);
    const std::vector<uint32_t> goalOneRotation = SlotRange(kHumanSlotGoalRotation + 4, 4);
    goalOne.insert(goalOne.end(), goalOneRotation.begin(), goalOneRotation.end());

    struct Case {
        const char* name;
        BodyPartMask parts;
        std::vector<uint32_t> slots;
    };
    // A mask without bits means no restriction, not an empty selection. Bits of the first word
    // pick body bones, the body, goals and gaze; bit 15 of the second word is bone 0 of the second
    // hand.
    const Case cases[] = {
        {"no bits: every slot", BodyPartMask(), SlotRange(0, kHumanSlotCount)},
        {"body", BodyPartMask{{1u << 24, 0}}, SlotRange(0, 7)},
        {"goal 1", BodyPartMask{{1u << 26, 0}}, goalOne},
        {"gaze", BodyPartMask{{1u << 29, 0}}, SlotRange(kHumanSlotGaze, 7)},
        {"a body bone's muscles", BodyPartMask{{1u << leftFoot, 0}}, leftFootMuscles},
        {"the second hand's thumb", BodyPartMask{{0, 1u << 15}}, secondThumb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectedSlots(c.parts), c.slots);
    }
}

HumanPose PoseWith(float value, const Float4& bodyRotation) {
    HumanPose pose;
    AnimationRuntimeCore::ResetHumanPose(pose);
    for (uint32_t s = 0; s < kHumanSlotCount; ++s) {
        pose.slots[s] = value;
    }
    // The fill above also wrote value into the goal rotations, so they are set back to the
    // identity to stay unit quaternions.
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        pose.slots[kHumanSlotGoalRotation + 4 * k] = 0.0f;
        pose.slots[kHumanSlotGoalRotation + 4 * k + 1] = 0.0f;
        pose.slots[kHumanSlotGoalRotation + 4 * k + 2] = 0.0f;
        pose.slots[kHumanSlotGoalRotation + 4 * k + 3] = 1.0f;
    }
    pose.slots[kHumanSlotBodyRotation] = bodyRotation.x;
    pose.slots[kHumanSlotBodyRotation + 1] = bodyRotation.y;
    pose.slots[kHumanSlotBodyRotation + 2] = bodyRotation.z;
    pose.slots[kHumanSlotBodyRotation + 3] = bodyRotation.w;
    return pose;
}

Float4 BodyRotation(const HumanPose& pose) {
    const float* q = pose.slots + kHumanSlotBodyRotation;
    return Float4(q[0], q[1], q[2], q[3]);
}

TEST_P(BothForms, HumanPosesBlendSlotWiseWithAlignedRotations) {
    const Float4 q = AxisAngle(0, 1, 0, 20.0f);
    const Float4 r = AxisAngle(0, 1, 0, 60.0f);
    HumanPose sum;
    AnimationRuntimeCore::ClearHumanPose(sum);
    AnimationRuntimeCore::AccumulateHumanPose(PoseWith(1.0f, q), 0.5f, sum);
    // Passed with the opposite sign: without alignment the two rotations would largely cancel
    // instead of meeting at 40 degrees, halfway between 20 and 60.
    AnimationRuntimeCore::AccumulateHumanPose(PoseWith(3.0f, -r), 0.5f, sum);
    AnimationRuntimeCore::NormalizeHumanRotations(sum);
    EXPECT_NEAR(sum.slots[kHumanSlotBodyMuscle + 7], 2.0f, 1e-6f);
    EXPECT_NEAR(sum.slots[kHumanSlotGaze + 1], 2.0f, 1e-6f);
    ExpectSameRotation(BodyRotation(sum), AxisAngle(0, 1, 0, 40.0f));
    ExpectNear4(Float4(sum.slots[kHumanSlotGoalRotation], sum.slots[kHumanSlotGoalRotation + 1],
                       sum.slots[kHumanSlotGoalRotation + 2], sum.slots[kHumanSlotGoalRotation + 3]),
                Float4::IdentityRotation());

    // Override of the body only: muscles stay, the body moves half way.
    HumanPose result = PoseWith(0.0f, Float4::IdentityRotation());
    // Bit 24 covers body position and rotation. Position goes from 0 to 4 * 0.5 = 2 and the
    // rotation from the identity half way to 20 degrees, again along the short arc.
    AnimationRuntimeCore::OverrideHumanPose(result, PoseWith(4.0f, -q), 0.5f, BodyPartMask{{1u << 24, 0}});
    EXPECT_NEAR(result.slots[kHumanSlotBodyPosition + 2], 2.0f, 1e-6f);
    EXPECT_EQ(result.slots[kHumanSlotBodyMuscle], 0.0f);
    EXPECT_EQ(result.slots[kHumanSlotGoalPosition], 0.0f);
    ExpectSameRotation(BodyRotation(result), AxisAngle(0, 1, 0, 10.0f), 1e-4f);

    // Additive over a reference: the difference times the weight, rotations turned by the delta.
    HumanPose added = PoseWith(1.0f, q);
    // Plain slots give 1 + 0.5 * (5 - 3) = 2. The rotation delta is 90 - 60 = 30 degrees, half of
    // it 15, added to the 20 already there.
    AnimationRuntimeCore::AddHumanPose(added, PoseWith(5.0f, AxisAngle(0, 1, 0, 90.0f)), PoseWith(3.0f, r),
                                       0.5f, BodyPartMask());
    EXPECT_NEAR(added.slots[kHumanSlotHandMuscle + 30], 2.0f, 1e-6f);
    ExpectSameRotation(BodyRotation(added), AxisAngle(0, 1, 0, 35.0f), 1e-4f);
}

HumanPose RunHumanKernels(bool simd) {
    AnimationRuntimeCore::SetSimdEnabled(simd);
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    HumanPose poses[3];
    for (HumanPose& pose : poses) {
        for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
            // Padding is zeroed because the final comparison covers it as well.
            pose.slots[s] = s < kHumanSlotCount ? value(random) : 0.0f;
        }
        AnimationRuntimeCore::NormalizeHumanRotations(pose);
    }
    HumanPose sum;
    AnimationRuntimeCore::ClearHumanPose(sum);
    AnimationRuntimeCore::AccumulateHumanPose(poses[0], 0.4f, sum);
    AnimationRuntimeCore::AccumulateHumanPose(poses[1], 0.6f, sum);
    AnimationRuntimeCore::NormalizeHumanRotations(sum);
    HumanPose result = poses[2];
    // The mask leaves out goal 1 (bit 26), gaze (bit 29) and the second hand's thumb (bit 15 of
    // the second word), so the override meets selected and unselected slots in one call.
    AnimationRuntimeCore::OverrideHumanPose(result, sum, 0.7f, BodyPartMask{{0x01FFFFFFu, 0x7FFFu}});
    AnimationRuntimeCore::AddHumanPose(result, poses[0], poses[1], 0.5f, BodyPartMask());
    AnimationRuntimeCore::SetSimdEnabled(true);
    return result;
}

TEST(HumanPoseBlending, SseAndScalarFormsAgree) {
    const HumanPose sse = RunHumanKernels(true);
    const HumanPose scalar = RunHumanKernels(false);
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(sse.slots[s], scalar.slots[s], 2e-5f);
    }
}

} // namespace

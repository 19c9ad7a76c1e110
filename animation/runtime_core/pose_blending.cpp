/*
 * Blends poses in two ways: as a weighted sum of several poses, and as layers laid over or added
 * to a finished result. A weighted sum starts from a cleared pose, takes one accumulate call per
 * input and ends with a normalise call, since the summed quaternions are not unit length before
 * that. Joint poses are worked through in groups of four joints, with a scalar and an SSE kernel
 * for each operation, and SimdEnabled picks between them at each call. Human poses are flat slot
 * arrays: a per-slot weight array is built first, the slots are then blended linearly, and
 * layering replaces the rotation slots with properly blended quaternions.
 */
#include "animation/runtime_core/pose_blending.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/scalar_math.h"

namespace {

constexpr uint32_t kRotX = kJointComponentRotation;
constexpr uint32_t kRotY = kJointComponentRotation + 1;
constexpr uint32_t kRotZ = kJointComponentRotation + 2;
constexpr uint32_t kRotW = kJointComponentRotation + 3;

// Below this squared length a rotation counts as zero and becomes the identity.
constexpr float kZeroRotationLengthSquared = 1e-10f;

// Relies on the rotation components lying directly before the scale components in a group.
bool IsRotationComponent(uint32_t component) {
    return component >= kJointComponentRotation && component < kJointComponentScale;
}

// What a layer does to the four joints of one group: its weight on each (layer weight x joint
// weight, 0 past the joints) and the mask bits it lays over (0 where the weight is 0).
struct alignas(16) GroupLanes {
    // The SSE kernels read both arrays with aligned loads, so the struct's 16-byte alignment and
    // the four-entry rows must stay.
    float t[kJointsPerGroup];
    uint32_t masks[kJointsPerGroup];
};

GroupLanes LayerLanes(const PoseBuffer& layer, uint32_t group, float weight, const JointMask* mask,
                      bool clampWeight) {
    GroupLanes lanes;
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        const uint32_t joint = group * kJointsPerGroup + lane;
        float jointWeight = 1.0f;
        if (mask != nullptr) {
            // Without a mask each joint weighs 1; with one, joints past the end of its weights
            // weigh 0.
            jointWeight = joint < mask->jointCount ? mask->weights[joint] : 0.0f;
        }
        float t = weight * jointWeight;
        if (clampWeight) {
            t = Clamp01(t);
        }
        // The last group can have lanes with no joint behind them, so the joint index is checked
        // before the layer's masks are read. A weight of 0 or below gives no bits, hence mask bits
        // in a lane imply a positive weight, which the SSE kernels depend on.
        const uint32_t bits = joint < layer.jointCount && t > 0.0f ? layer.masks[joint] : 0u;
        lanes.t[lane] = bits != 0 ? t : 0.0f;
        lanes.masks[lane] = bits;
    }
    return lanes;
}

// The result keeps the bits it had and gains those of the layer. Lanes past the last joint exist
// in the groups but have no mask entry, so they are skipped.
void GainMasks(PoseBuffer& result, uint32_t group, const GroupLanes& lanes) {
    for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
        const uint32_t joint = group * kJointsPerGroup + lane;
        if (joint < result.jointCount) {
            result.masks[joint] |= lanes.masks[lane];
        }
    }
}

// The lane's weight on component c: t where the lane's mask has c (a rotation: any of its bits).
float ScalarComponentWeight(const GroupLanes& lanes, uint32_t lane, uint32_t component) {
    // A quaternion can't be blended one component at a time, so one rotation bit is enough to
    // blend all four components.
    const uint32_t bits =
        IsRotationComponent(component) ? kJointMaskRotation : JointComponentMaskBit(component);
    return (lanes.masks[lane] & bits) != 0 ? lanes.t[lane] : 0.0f;
}

// ---- scalar lane helpers -----------------------------------------------------------------------

Float4 LaneRotation(const JointGroup& g, uint32_t lane) {
    return Float4(g.c[kRotX][lane], g.c[kRotY][lane], g.c[kRotZ][lane], g.c[kRotW][lane]);
}

void SetLaneRotation(JointGroup& g, uint32_t lane, const Float4& q) {
    g.c[kRotX][lane] = q.x;
    g.c[kRotY][lane] = q.y;
    g.c[kRotZ][lane] = q.z;
    g.c[kRotW][lane] = q.w;
}

// The threshold is on the squared length, so it corresponds to a length of 1e-5. It catches a sum
// whose weights were all 0 or whose rotations cancelled out, where the division would give
// infinities or NaNs.
Float4 NormalizeOrIdentity(const Float4& q) {
    const float lengthSquared = Float4Dot(q, q);
    if (lengthSquared < kZeroRotationLengthSquared) {
        return Float4::IdentityRotation();
    }
    return Float4Scale(q, 1.0f / std::sqrt(lengthSquared));
}

// a + (s b - a) t, s the sign of dot(a, b), normalised: NlerpShortest in plain floating point.
Float4 NlerpShortestScalar(const Float4& a, const Float4& b, float t) {
    // q and -q are the same rotation, so b is negated when it lies in the other half; otherwise
    // the blend would go the long way round, or through zero. A dot product of exactly 0 keeps b
    // as it is.
    const Float4 near = Float4Dot(a, b) < 0.0f ? -b : b;
    return NormalizeOrIdentity(a + Float4Scale(near - a, t));
}

// nlerp(identity, layer x conjugate(reference), t) x rotation.
Float4 AddRotationScalar(const Float4& rotation, const Float4& layer, const Float4& reference, float t) {
    // The conjugate serves as the inverse, which holds for a reference of unit length. The delta
    // is the turn that takes the reference to the layer, so a layer equal to its reference gives
    // the identity and changes nothing.
    const Float4 delta = QuaternionMultiply(layer, QuaternionConjugate(reference));
    const Float4 step = NlerpShortestScalar(Float4::IdentityRotation(), delta, t);
    // The step goes on the left because the delta was formed as layer times inverse reference.
    // With t at 1 and a rotation equal to the reference, the product is the layer's rotation
    // again.
    return NormalizeOrIdentity(QuaternionMultiply(step, rotation));
}

// ---- SSE helpers on rows of four lanes ------------------------------------------------------------

__m128 Row(const JointGroup& g, uint32_t component) {
    // An aligned load, so each component row of a group must start on a 16-byte boundary; SetRow
    // needs the same.
    return _mm_load_ps(g.c[component]);
}

void SetRow(JointGroup& g, uint32_t component, __m128 v) {
    _mm_store_ps(g.c[component], v);
}

// Works bit by bit, so each lane of the condition must be all ones or all zeros, as the SSE
// compares return it.
__m128 Select(__m128 condition, __m128 ifSet, __m128 ifClear) {
    return _mm_or_ps(_mm_and_ps(condition, ifSet), _mm_andnot_ps(condition, ifClear));
}

// -0.0f has just the sign bit set, so the result can be XORed into a value to negate it in the
// chosen lanes. A lane holding -0.0 is not less than zero and is not flipped, which matches the
// scalar test.
__m128 SignBitWhereNegative(__m128 v) {
    return _mm_and_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
}

struct QuatRows {
    __m128 x, y, z, w;
};

QuatRows RotationRows(const JointGroup& g) {
    return {Row(g, kRotX), Row(g, kRotY), Row(g, kRotZ), Row(g, kRotW)};
}

void SetRotationRows(JointGroup& g, const QuatRows& q) {
    SetRow(g, kRotX, q.x);
    SetRow(g, kRotY, q.y);
    SetRow(g, kRotZ, q.z);
    SetRow(g, kRotW, q.w);
}

__m128 DotRows(const QuatRows& a, const QuatRows& b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)),
                      _mm_add_ps(_mm_mul_ps(a.z, b.z), _mm_mul_ps(a.w, b.w)));
}

// All four lanes are normalised without branching, and lanes that are too short are then replaced.
// Clearing x, y and z there and selecting 1 for w writes the identity and throws away whatever the
// reciprocal root made of a zero length.
QuatRows NormalizeRows(const QuatRows& q) {
    const __m128 lengthSquared = DotRows(q, q);
    const __m128 zero = _mm_cmplt_ps(lengthSquared, _mm_set1_ps(kZeroRotationLengthSquared));
    const __m128 inverse = ReciprocalSqrtNewton(lengthSquared);
    return {_mm_andnot_ps(zero, _mm_mul_ps(q.x, inverse)), _mm_andnot_ps(zero, _mm_mul_ps(q.y, inverse)),
            _mm_andnot_ps(zero, _mm_mul_ps(q.z, inverse)),
            Select(zero, _mm_set1_ps(1.0f), _mm_mul_ps(q.w, inverse))};
}

// ((p + q) + r) - s: the order of QuaternionMultiply's vector terms.
__m128 SumOfThreeLess(__m128 p, __m128 q, __m128 r, __m128 s) {
    return _mm_sub_ps(_mm_add_ps(_mm_add_ps(p, q), r), s);
}

// a x b lane by lane, term for term as QuaternionMultiply.
QuatRows MultiplyRows(const QuatRows& a, const QuatRows& b) {
    // The terms keep this order because floating-point sums depend on it; regrouping them could
    // move the SSE result away from the scalar one in the last bits.
    const __m128 x = SumOfThreeLess(_mm_mul_ps(a.x, b.w), _mm_mul_ps(b.x, a.w), _mm_mul_ps(a.y, b.z),
                                    _mm_mul_ps(a.z, b.y));
    const __m128 y = SumOfThreeLess(_mm_mul_ps(b.y, a.w), _mm_mul_ps(a.y, b.w), _mm_mul_ps(a.z, b.x),
                                    _mm_mul_ps(b.z, a.x));
    const __m128 z = SumOfThreeLess(_mm_mul_ps(a.z, b.w), _mm_mul_ps(b.z, a.w), _mm_mul_ps(b.y, a.x),
                                    _mm_mul_ps(a.y, b.x));
    const __m128 w =
        _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(a.w, b.w), _mm_mul_ps(a.x, b.x)), _mm_mul_ps(a.y, b.y)),
                   _mm_mul_ps(a.z, b.z));
    return {x, y, z, w};
}

// a + (s b - a) t, s the sign of dot(a, b), normalised.
QuatRows NlerpShortestRows(const QuatRows& a, const QuatRows& b, __m128 t) {
    // The sign is found once per lane from the full dot product and applied to all four components
    // of b, so a lane's quaternion is negated as a whole or not at all.
    const __m128 sign = SignBitWhereNegative(DotRows(a, b));
    auto lerp = [&](__m128 from, __m128 to) {
        return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(_mm_xor_ps(to, sign), from), t));
    };
    return NormalizeRows({lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z), lerp(a.w, b.w)});
}

QuatRows SelectRows(__m128 condition, const QuatRows& ifSet, const QuatRows& ifClear) {
    return {Select(condition, ifSet.x, ifClear.x), Select(condition, ifSet.y, ifClear.y),
            Select(condition, ifSet.z, ifClear.z), Select(condition, ifSet.w, ifClear.w)};
}

// Lanes whose mask has every bit of bits (one bit) or, for a rotation, any of them.
__m128 ActiveLanes(__m128i masks, uint32_t bits, bool any) {
    // The integer compares give all ones or all zeros per lane, the form Select and the weight
    // masking need. Lanes that LayerLanes left without mask bits come out inactive in both modes.
    const __m128i b = _mm_set1_epi32(static_cast<int32_t>(bits));
    const __m128i hit = _mm_and_si128(masks, b);
    if (any) {
        // SSE2 has no integer compare for not-equal, so the equal-to-zero result is inverted by
        // XOR with all ones.
        return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(hit, _mm_setzero_si128()), _mm_set1_epi32(-1)));
    }
    return _mm_castsi128_ps(_mm_cmpeq_epi32(hit, b));
}

__m128i LaneMasks(const GroupLanes& lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.masks));
}

// ---- joint pose kernels, scalar forms ---------------------------------------------------------------

void AccumulatePoseScalar(const PoseBuffer& pose, float weight, const PoseBuffer& reference,
                          PoseBuffer& sum) {
    // The loop follows the sum's groups, so the pose and the reference must have at least as many.
    const uint32_t groups = JointGroupCount(sum.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        const JointGroup& from = pose.groups[g];
        const JointGroup& ref = reference.groups[g];
        JointGroup& to = sum.groups[g];
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            // Rotations are lined up with a fixed reference and not with the running sum, so the
            // order of the poses doesn't decide the signs. With reference q, adding q and -q at
            // 0.5 each gives 0.5q + 0.5q = q; without the flip they would cancel.
            const float flipped =
                Float4Dot(LaneRotation(from, lane), LaneRotation(ref, lane)) < 0.0f ? -weight : weight;
            for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
                to.c[c][lane] += from.c[c][lane] * (IsRotationComponent(c) ? flipped : weight);
            }
        }
    }
}

void NormalizePoseRotationsScalar(PoseBuffer& pose) {
    const uint32_t groups = JointGroupCount(pose.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            // Lanes past the last joint are normalised too; cleared ones become the identity.
            SetLaneRotation(pose.groups[g], lane, NormalizeOrIdentity(LaneRotation(pose.groups[g], lane)));
        }
    }
}

void OverridePoseScalar(PoseBuffer& result, const PoseBuffer& layer, float weight, const JointMask* mask) {
    const uint32_t groups = JointGroupCount(result.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        const GroupLanes lanes = LayerLanes(layer, g, weight, mask, true);
        const JointGroup& from = layer.groups[g];
        JointGroup& to = result.groups[g];
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
                if (!IsRotationComponent(c)) {
                    // A step from the current value towards the layer: 2 with a layer value of 6
                    // and weight 0.25 becomes 3. A component whose mask bit is missing has weight
                    // 0 and stays put.
                    to.c[c][lane] +=
                        (from.c[c][lane] - to.c[c][lane]) * ScalarComponentWeight(lanes, lane, c);
                }
            }
            // kRotX can stand for the whole rotation, as ScalarComponentWeight gives the same
            // weight for all four of its components.
            const float t = ScalarComponentWeight(lanes, lane, kRotX);
            // Skipping inactive lanes keeps their quaternion untouched; a blend at t = 0 would
            // still normalise it.
            if (t > 0.0f) {
                SetLaneRotation(to, lane,
                                NlerpShortestScalar(LaneRotation(to, lane), LaneRotation(from, lane), t));
            }
        }
        GainMasks(result, g, lanes);
    }
}

void AddPoseScalar(PoseBuffer& result, const PoseBuffer& layer, const PoseBuffer& reference, float weight,
                   const JointMask* mask) {
    const uint32_t groups = JointGroupCount(result.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        // The weight is left unclamped, so a layer can be added at more than full strength.
        const GroupLanes lanes = LayerLanes(layer, g, weight, mask, false);
        const JointGroup& from = layer.groups[g];
        const JointGroup& ref = reference.groups[g];
        JointGroup& to = result.groups[g];
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            for (uint32_t c = kJointComponentTranslation; c < kJointComponentRotation; ++c) {
                // Translation gains the weighted difference between the layer and its reference,
                // independent of where the result stands.
                to.c[c][lane] += (from.c[c][lane] - ref.c[c][lane]) * ScalarComponentWeight(lanes, lane, c);
            }
            for (uint32_t c = kJointComponentScale; c < kJointGroupComponents; ++c) {
                // Scale works by ratio, not by difference. A reference of 0 has no usable ratio,
                // so 1 is taken, which leaves the result's scale as it is.
                const float ratio = ref.c[c][lane] != 0.0f ? from.c[c][lane] / ref.c[c][lane] : 1.0f;
                // The ratio is faded towards 1 by the weight: layer 3 over reference 2 is 1.5, and
                // at weight 0.5 the scale is multiplied by 1.25.
                to.c[c][lane] *= 1.0f + (ratio - 1.0f) * ScalarComponentWeight(lanes, lane, c);
            }
            const float t = ScalarComponentWeight(lanes, lane, kRotX);
            if (t > 0.0f) {
                SetLaneRotation(to, lane,
                                AddRotationScalar(LaneRotation(to, lane), LaneRotation(from, lane),
                                                  LaneRotation(ref, lane), t));
            }
        }
        GainMasks(result, g, lanes);
    }
}

// ---- joint pose kernels, SSE forms ------------------------------------------------------------------

void AccumulatePoseSse(const PoseBuffer& pose, float weight, const PoseBuffer& reference, PoseBuffer& sum) {
    const uint32_t groups = JointGroupCount(sum.jointCount);
    const __m128 w = _mm_set1_ps(weight);
    for (uint32_t g = 0; g < groups; ++g) {
        const JointGroup& from = pose.groups[g];
        JointGroup& to = sum.groups[g];
        // Moves the sign into the weight instead of the quaternion: lanes facing away from the
        // reference get -weight, so one multiply both scales and flips, as in the scalar form.
        const __m128 flipped = _mm_xor_ps(
            w, SignBitWhereNegative(DotRows(RotationRows(from), RotationRows(reference.groups[g]))));
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            const __m128 f = IsRotationComponent(c) ? flipped : w;
            SetRow(to, c, _mm_add_ps(Row(to, c), _mm_mul_ps(Row(from, c), f)));
        }
    }
}

void NormalizePoseRotationsSse(PoseBuffer& pose) {
    const uint32_t groups = JointGroupCount(pose.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        // No lane is left out here either, so padding lanes end up as in the scalar form.
        SetRotationRows(pose.groups[g], NormalizeRows(RotationRows(pose.groups[g])));
    }
}

void OverridePoseSse(PoseBuffer& result, const PoseBuffer& layer, float weight, const JointMask* mask) {
    const uint32_t groups = JointGroupCount(result.jointCount);
    for (uint32_t g = 0; g < groups; ++g) {
        const GroupLanes lanes = LayerLanes(layer, g, weight, mask, true);
        const __m128i masks = LaneMasks(lanes);
        const __m128 t = _mm_load_ps(lanes.t);
        const JointGroup& from = layer.groups[g];
        JointGroup& to = result.groups[g];
        for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
            if (!IsRotationComponent(c)) {
                // ANDing with the lane condition keeps t in active lanes and makes it 0 elsewhere,
                // so the row can be updated without a branch and inactive lanes add a zero step.
                const __m128 tc = _mm_and_ps(t, ActiveLanes(masks, JointComponentMaskBit(c), false));
                SetRow(to, c, _mm_add_ps(Row(to, c), _mm_mul_ps(_mm_sub_ps(Row(from, c), Row(to, c)), tc)));
            }
        }
        const __m128 active = ActiveLanes(masks, kJointMaskRotation, true);
        const QuatRows current = RotationRows(to);
        // The blend is computed for all four lanes, then dropped where the layer has no rotation
        // bits. Selecting the old rows there, rather than blending with t at 0, avoids
        // renormalising them. Active lanes have t above 0, so this agrees with the scalar form's
        // test.
        SetRotationRows(to, SelectRows(active, NlerpShortestRows(current, RotationRows(from), t), current));
        GainMasks(result, g, lanes);
    }
}

void AddPoseSse(PoseBuffer& result, const PoseBuffer& layer, const PoseBuffer& reference, float weight,
                const JointMask* mask) {
    const uint32_t groups = JointGroupCount(result.jointCount);
    const __m128 one = _mm_set1_ps(1.0f);
    for (uint32_t g = 0; g < groups; ++g) {
        const GroupLanes lanes = LayerLanes(layer, g, weight, mask, false);
        const __m128i masks = LaneMasks(lanes);
        const __m128 t = _mm_load_ps(lanes.t);
        const JointGroup& from = layer.groups[g];
        const JointGroup& ref = reference.groups[g];
        JointGroup& to = result.groups[g];
        for (uint32_t c = kJointComponentTranslation; c < kJointComponentRotation; ++c) {
            const __m128 tc = _mm_and_ps(t, ActiveLanes(masks, JointComponentMaskBit(c), false));
            SetRow(to, c, _mm_add_ps(Row(to, c), _mm_mul_ps(_mm_sub_ps(Row(from, c), Row(ref, c)), tc)));
        }
        for (uint32_t c = kJointComponentScale; c < kJointGroupComponents; ++c) {
            const __m128 tc = _mm_and_ps(t, ActiveLanes(masks, JointComponentMaskBit(c), false));
            // The division runs in all lanes, so a reference of 0 gives an infinity or NaN there;
            // the select swaps it for 1 before it can reach the result.
            const __m128 usable = _mm_cmpneq_ps(Row(ref, c), _mm_setzero_ps());
            const __m128 ratio = Select(usable, _mm_div_ps(Row(from, c), Row(ref, c)), one);
            SetRow(to, c, _mm_mul_ps(Row(to, c), _mm_add_ps(one, _mm_mul_ps(_mm_sub_ps(ratio, one), tc))));
        }
        const QuatRows refRows = RotationRows(ref);
        // XOR with -0.0f negates x, y and z and leaves w, which is the conjugate.
        const QuatRows conjugate = {_mm_xor_ps(refRows.x, _mm_set1_ps(-0.0f)),
                                    _mm_xor_ps(refRows.y, _mm_set1_ps(-0.0f)),
                                    _mm_xor_ps(refRows.z, _mm_set1_ps(-0.0f)), refRows.w};
        const QuatRows delta = MultiplyRows(RotationRows(from), conjugate);
        const QuatRows identity = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), one};
        // t isn't masked by the rotation bits here, so lanes with just translation or scale bits
        // also get a step; the final select discards it.
        const QuatRows step = NlerpShortestRows(identity, delta, t);
        const QuatRows current = RotationRows(to);
        const __m128 active = ActiveLanes(masks, kJointMaskRotation, true);
        SetRotationRows(to, SelectRows(active, NormalizeRows(MultiplyRows(step, current)), current));
        GainMasks(result, g, lanes);
    }
}

// ---- human pose -------------------------------------------------------------------------------------

constexpr uint32_t kHumanRotationSlots[kHumanRotationCount] = {
    kHumanSlotBodyRotation, kHumanSlotGoalRotation, kHumanSlotGoalRotation + 4, kHumanSlotGoalRotation + 8,
    kHumanSlotGoalRotation + 12};

// The slot is that of x; y, z and w must follow it directly.
Float4 SlotRotation(const HumanPose& pose, uint32_t slot) {
    return Float4(pose.slots[slot], pose.slots[slot + 1], pose.slots[slot + 2], pose.slots[slot + 3]);
}

void SetSlotRotation(HumanPose& pose, uint32_t slot, const Float4& q) {
    pose.slots[slot] = q.x;
    pose.slots[slot + 1] = q.y;
    pose.slots[slot + 2] = q.z;
    pose.slots[slot + 3] = q.w;
}

void SelectSlots(float (&slotWeights)[kHumanSlotStorage], uint32_t first, uint32_t count, float weight) {
    for (uint32_t s = first; s < first + count; ++s) {
        slotWeights[s] = weight;
    }
}

// The three linear slot operations the human kernels are made of, four slots per instruction.
void MultiplyAddSlots(float* sum, const float* pose, const float* weights) {
    if (AnimationRuntimeCore::SimdEnabled()) {
        // The steps of four reach the end exactly only if the slot storage is a multiple of four,
        // and the aligned loads need 16-byte aligned arrays. That is why callers declare their
        // weights with alignas(16).
        for (uint32_t s = 0; s < kHumanSlotStorage; s += 4) {
            _mm_store_ps(sum + s, _mm_add_ps(_mm_load_ps(sum + s),
                                             _mm_mul_ps(_mm_load_ps(pose + s), _mm_load_ps(weights + s))));
        }
        return;
    }
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        sum[s] += pose[s] * weights[s];
    }
}

// result += (to - from) x weights.
void AddDifferenceSlots(float* result, const float* to, const float* from, const float* weights) {
    if (AnimationRuntimeCore::SimdEnabled()) {
        for (uint32_t s = 0; s < kHumanSlotStorage; s += 4) {
            // The result may be the same array as from, as when overriding: both inputs are loaded
            // before the store, and a store touches just the four slots of its own round.
            const __m128 d = _mm_sub_ps(_mm_load_ps(to + s), _mm_load_ps(from + s));
            _mm_store_ps(result + s,
                         _mm_add_ps(_mm_load_ps(result + s), _mm_mul_ps(d, _mm_load_ps(weights + s))));
        }
        return;
    }
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        result[s] += (to[s] - from[s]) * weights[s];
    }
}

Float4 HumanNlerp(const Float4& a, const Float4& b, float t) {
    return AnimationRuntimeCore::SimdEnabled() ? NlerpShortest(a, b, t) : NlerpShortestScalar(a, b, t);
}

Float4 HumanAddRotation(const Float4& rotation, const Float4& layer, const Float4& reference, float t) {
    if (!AnimationRuntimeCore::SimdEnabled()) {
        return AddRotationScalar(rotation, layer, reference, t);
    }
    // The same steps as AddRotationScalar: delta from the reference, faded from the identity by t,
    // then multiplied on the left of the rotation.
    const Float4 delta = QuaternionMultiplySse(layer, QuaternionConjugate(reference));
    return NormalizeQuaternionSse(
        QuaternionMultiplySse(NlerpShortest(Float4::IdentityRotation(), delta, t), rotation));
}

} // namespace

namespace AnimationRuntimeCore {

// Rotations become all zeros, not the identity, so that sums start from nothing. The pose isn't
// usable until something has been accumulated and the rotations normalised.
void ClearPose(PoseBuffer& pose) {
    std::memset(pose.groups, 0, sizeof(JointGroup) * JointGroupCount(pose.jointCount));
    std::memset(pose.masks, 0, sizeof(uint32_t) * pose.jointCount);
}

// Add each pose to a cleared sum, passing the same reference throughout. The weights should total
// 1, because translation and scale are never divided by the total: two poses with translation 4,
// weighted 0.5 and 0.25, leave 3.
void AccumulatePose(const PoseBuffer& pose, float weight, const PoseBuffer& reference, PoseBuffer& sum) {
    if (SimdEnabled()) {
        AccumulatePoseSse(pose, weight, reference, sum);
    } else {
        AccumulatePoseScalar(pose, weight, reference, sum);
    }
    // A pose that contributes nothing mustn't mark its components as animated. The loop runs to
    // the sum's joint count, so the pose needs as many mask entries.
    if (weight > 0.0f) {
        for (uint32_t j = 0; j < sum.jointCount; ++j) {
            sum.masks[j] |= pose.masks[j];
        }
    }
}

// Belongs after the last accumulate call; run between two calls, it would rescale the partial sum
// and shift the shares of the poses.
void NormalizePoseRotations(PoseBuffer& pose) {
    if (SimdEnabled()) {
        NormalizePoseRotationsSse(pose);
    } else {
        NormalizePoseRotationsScalar(pose);
    }
}

// Parts of the result that the layer doesn't animate, or that the mask weighs 0, keep their
// values; the result's masks grow by the bits laid over.
void OverridePose(PoseBuffer& result, const PoseBuffer& layer, float weight, const JointMask* mask) {
    if (SimdEnabled()) {
        OverridePoseSse(result, layer, weight, mask);
    } else {
        OverridePoseScalar(result, layer, weight, mask);
    }
}

// The layer counts as a change from the reference, so the reference should be the pose the layer
// was made against.
void AddPose(PoseBuffer& result, const PoseBuffer& layer, const PoseBuffer& reference, float weight,
             const JointMask* mask) {
    if (SimdEnabled()) {
        AddPoseSse(result, layer, reference, weight, mask);
    } else {
        AddPoseScalar(result, layer, reference, weight, mask);
    }
}

// Turns a body part mask into one weight per slot. A mask with no bits set selects everything, not
// nothing. Word 0 holds the body bones, then the body itself, the goals and the gaze; word 1 holds
// the bones of both hands.
void HumanSlotWeights(const BodyPartMask& parts, float weight, float (&slotWeights)[kHumanSlotStorage]) {
    const bool everything = parts.words[0] == 0 && parts.words[1] == 0;
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        // Slots from kHumanSlotCount up are padding for the four-wide loops and stay at 0, so they
        // never change a pose.
        slotWeights[s] = everything && s < kHumanSlotCount ? weight : 0.0f;
    }
    if (everything) {
        return;
    }
    for (int32_t m = 0; m < kBodyMuscleCount; ++m) {
        const int32_t bone = BodyMuscleToBone(m);
        // The sign test comes first, as shifting by a negative bone index would be undefined. A
        // muscle without a bone keeps weight 0 once the mask has bits.
        if (bone >= 0 && (parts.words[0] & (1u << bone)) != 0) {
            slotWeights[kHumanSlotBodyMuscle + m] = weight;
        }
    }
    for (int32_t m = 0; m < kHandMuscleCount; ++m) {
        const int32_t bone = HandMuscleToBone(m);
        if (bone < 0) {
            continue;
        }
        if ((parts.words[1] & (1u << bone)) != 0) {
            slotWeights[kHumanSlotHandMuscle + m] = weight;
        }
        // The second hand repeats the first one's layout, kHandBoneCount bits further up in the
        // mask and kHandMuscleCount slots further on. With 20 muscles a hand, its muscle 3 is hand
        // slot 23.
        if ((parts.words[1] & (1u << (bone + kHandBoneCount))) != 0) {
            slotWeights[kHumanSlotHandMuscle + kHandMuscleCount + m] = weight;
        }
    }
    const uint32_t bodyBit = 1u << kHumanBodyBoneCount;
    if ((parts.words[0] & bodyBit) != 0) {
        // Covers the whole run of slots from the body position up to the goal positions, so it
        // depends on the slot order.
        SelectSlots(slotWeights, kHumanSlotBodyPosition, kHumanSlotGoalPosition - kHumanSlotBodyPosition,
                    weight);
    }
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        // Goal k has the bit 1 + k places above the body's. Goal 2 uses bodyBit << 3, position
        // slots 6 to 8 and rotation slots 8 to 11, each counted from the start of its block.
        if ((parts.words[0] & (bodyBit << (1 + k))) != 0) {
            SelectSlots(slotWeights, kHumanSlotGoalPosition + 3 * k, 3, weight);
            SelectSlots(slotWeights, kHumanSlotGoalRotation + 4 * k, 4, weight);
        }
    }
    // The gaze bit follows the last goal's, and its run of slots ends where the body muscles
    // begin.
    if ((parts.words[0] & (bodyBit << (1 + kIkGoalCount))) != 0) {
        SelectSlots(slotWeights, kHumanSlotGaze, kHumanSlotBodyMuscle - kHumanSlotGaze, weight);
    }
}

void ClearHumanPose(HumanPose& pose) {
    std::memset(pose.slots, 0, sizeof(pose.slots));
}

void AccumulateHumanPose(const HumanPose& pose, float weight, HumanPose& sum) {
    alignas(16) float weights[kHumanSlotStorage];
    HumanSlotWeights(BodyPartMask(), weight, weights);
    for (uint32_t slot : kHumanRotationSlots) {
        // With no reference pose here, signs are matched to the running sum. The first pose added
        // to a cleared sum has a dot product of 0, keeps its sign and so sets the side for later
        // ones, which means the order of the poses can matter.
        if (Float4Dot(SlotRotation(sum, slot), SlotRotation(pose, slot)) < 0.0f) {
            SelectSlots(weights, slot, 4, -weight);
        }
    }
    MultiplyAddSlots(sum.slots, pose.slots, weights);
}

void NormalizeHumanRotations(HumanPose& pose) {
    for (uint32_t slot : kHumanRotationSlots) {
        const Float4 q = SlotRotation(pose, slot);
        // Tested before either normaliser is chosen, so neither path gets a near-zero quaternion;
        // a sum with no weight becomes the identity.
        const bool zero = Float4Dot(q, q) < kZeroRotationLengthSquared;
        SetSlotRotation(pose, slot,
                        zero ? Float4::IdentityRotation()
                             : (SimdEnabled() ? NormalizeQuaternionSse(q) : NormalizeOrIdentity(q)));
    }
}

void OverrideHumanPose(HumanPose& result, const HumanPose& layer, float weight, const BodyPartMask& parts) {
    alignas(16) float weights[kHumanSlotStorage];
    HumanSlotWeights(parts, Clamp01(weight), weights);
    Float4 rotations[kHumanRotationCount];
    for (uint32_t r = 0; r < kHumanRotationCount; ++r) {
        const uint32_t slot = kHumanRotationSlots[r];
        // The rotations are blended into a side array first, because the linear pass below runs
        // over all slots and would overwrite the values they are read from.
        rotations[r] = weights[slot] > 0.0f
                           ? HumanNlerp(SlotRotation(result, slot), SlotRotation(layer, slot), weights[slot])
                           : SlotRotation(result, slot);
    }
    AddDifferenceSlots(result.slots, layer.slots, result.slots, weights);
    // Replaces what the linear pass left in the rotation slots, which is neither unit length nor
    // sign-corrected.
    for (uint32_t r = 0; r < kHumanRotationCount; ++r) {
        SetSlotRotation(result, kHumanRotationSlots[r], rotations[r]);
    }
}

void AddHumanPose(HumanPose& result, const HumanPose& layer, const HumanPose& reference, float weight,
                  const BodyPartMask& parts) {
    alignas(16) float weights[kHumanSlotStorage];
    // The weight isn't clamped, unlike when overriding. A muscle at 0.2, with layer 0.5, reference
    // 0.4 and weight 2, ends at 0.4.
    HumanSlotWeights(parts, weight, weights);
    Float4 rotations[kHumanRotationCount];
    for (uint32_t r = 0; r < kHumanRotationCount; ++r) {
        const uint32_t slot = kHumanRotationSlots[r];
        rotations[r] = weights[slot] > 0.0f
                           ? HumanAddRotation(SlotRotation(result, slot), SlotRotation(layer, slot),
                                              SlotRotation(reference, slot), weights[slot])
                           : SlotRotation(result, slot);
    }
    // Adds the weighted difference in all slots, rotations included; those are wrong as
    // quaternions until the loop below writes back the ones computed beforehand from the untouched
    // result.
    AddDifferenceSlots(result.slots, layer.slots, reference.slots, weights);
    for (uint32_t r = 0; r < kHumanRotationCount; ++r) {
        SetSlotRotation(result, kHumanRotationSlots[r], rotations[r]);
    }
}

} // namespace AnimationRuntimeCore

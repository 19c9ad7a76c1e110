#pragma once
// The blending kernels of the state step: clip poses summed into a layer pose, layers laid over the
// result (override or additive, through per-component masks, the layer weight and the layer's joint
// mask), and the same slot by slot for human poses.
//
// Joint poses are PoseBuffers of groups of four joints, so each kernel works on four joints per
// instruction in its SSE form; its scalar form does the same arithmetic lane by lane and stays as
// the reference the tests and the benchmark compare against (SimdEnabled chooses). Both buffers of
// one call have the same joint count. Rotations:
// - summed: each clip rotation is flipped to the side of the reference rotation of its joint (the
//   default pose) first, so opposite signs of one rotation do not cancel; the sum is normalised
//   after the last clip;
// - laid over: the layer's rotation is reached along the short arc (normalised lerp).
// A component is laid over only where the layer's mask has it (a rotation: any of its four bits);
// the result's mask gains the layer's bits where the layer's weight on the joint is above 0.
//
// Human poses: positions, weights and muscles blend linearly, the body and goal rotations as above
// (summed rotations flip to the side of the sum so far). A BodyPartMask selects the slots a layer
// touches: both words 0 select every slot; otherwise word 0 bit b (b < 24) selects body bone b's
// muscles, bit 24 the body position and rotation, bits 25 to 28 goals 0 to 3, bit 29 the gaze;
// word 1 bits 0 to 14 the first hand's bones' muscles, bits 15 to 29 the second hand's.
//
// Workers: nothing allocates, locks or logs.

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/runtime_core/human_pose_values.h"
#include "animation/runtime_core/joint_group_pose.h"
#include "animation/runtime_core/runtime_blocks.h"

// The human pose's rotations: body rotation, then the four goal rotations (first slot of each).
inline constexpr uint32_t kHumanRotationCount = 1 + kIkGoalCount;

namespace AnimationRuntimeCore {

// Every component and mask 0: an empty sum.
void ClearPose(PoseBuffer& pose);

// sum += weight x pose, each rotation first flipped to the side of reference's rotation of its
// joint; sum's masks gain pose's when weight > 0.
void AccumulatePose(const PoseBuffer& pose, float weight, const PoseBuffer& reference, PoseBuffer& sum);

// Every rotation to unit length (a zero rotation becomes the identity).
void NormalizePoseRotations(PoseBuffer& pose);

// Each component c of joint j where layer's mask has c: result = lerp(result, layer, weight x m_j),
// rotations along the short arc; m_j is the mask's weight of joint j (0 past the mask's joints), 1
// without a mask.
void OverridePose(PoseBuffer& result, const PoseBuffer& layer, float weight, const JointMask* mask);

// The same components, t = weight x m_j: positions += (layer - reference) x t; rotation = nlerp(identity,
// layer x conjugate(reference), t) x rotation; scale x= lerp(1, layer / reference, t) (a reference
// scale of 0 counts as no change).
void AddPose(PoseBuffer& result, const PoseBuffer& layer, const PoseBuffer& reference, float weight,
             const JointMask* mask);

// The weight each slot of a layer gets: weight for the slots parts selects, 0 for the others and
// for the padding slots.
void HumanSlotWeights(const BodyPartMask& parts, float weight, float (&slotWeights)[kHumanSlotStorage]);

// Every slot 0: an empty sum.
void ClearHumanPose(HumanPose& pose);

// sum += weight x pose, each rotation first flipped to the side of sum's (no flip while sum's is 0).
void AccumulateHumanPose(const HumanPose& pose, float weight, HumanPose& sum);

// The body and goal rotations to unit length (a zero rotation becomes the identity).
void NormalizeHumanRotations(HumanPose& pose);

// Each slot parts selects: result = lerp(result, layer, weight), rotations along the short arc.
void OverrideHumanPose(HumanPose& result, const HumanPose& layer, float weight, const BodyPartMask& parts);

// Each slot parts selects, t = weight: linear slots += (layer - reference) x t; rotations =
// nlerp(identity, layer x conjugate(reference), t) x rotation.
void AddHumanPose(HumanPose& result, const HumanPose& layer, const HumanPose& reference, float weight,
                  const BodyPartMask& parts);

} // namespace AnimationRuntimeCore

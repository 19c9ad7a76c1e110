#pragma once
// Sampling a clip's motion blob: a clip memory holds one clip's sampled values (one float per curve,
// in layout order), its sampled human pose and its root delta; a clip binding says which joint and
// pose part each curve drives. The curve data's format is in motion_curve_data.h.
//
// Blobs are not trusted: a blob whose curve data does not hold what its counts promise (a layout
// table shorter than the curve count, too few words or samples, a sample rate that is not a
// positive finite number) has no curves: its clip memory samples nothing but the blob's default
// human pose (one report at creation of its clip memory, kind kRuntimeReportClipRefused), and its
// binding has no pairs. A clip's length is stop - start (values 1 and 0) when that is a positive
// finite number of seconds, else 1 s, so normalised time always spans something.
//
// Root motion comes from the body curves (body_root.h); a clip without them moves the root by the
// identity. A step's delta is root(previous time)^-1 x root(time), and each loop end it passes
// joins the motion up to the stop (transform 1) to the motion from the start (transform 0); a step
// over more than a few whole cycles counts only a few.

#include <cstdint>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/runtime_core/human_pose_values.h"
#include "animation/runtime_core/joint_group_pose.h"
#include "core/blob/blob_allocator.h"
#include "core/math/transform_trs.h"

// KeyframeClipRuntimeValue: bit 0 set when the clip loops.
inline constexpr uint32_t kClipRuntimeLoops = 1u;

// SampleClip's loop modes (a caller takes the loop from the slot's runtime value).
inline constexpr int32_t kSampleClamp = 0;
inline constexpr int32_t kSampleLoop = 1;

struct SampleClipInput {
    float time = 0.0f;         // cycles (1 = the clip's whole length), not wrapped
    float previousTime = 0.0f; // the time one step before: the root delta runs from there to time
    int32_t loopMode = kSampleClamp;
    float weight = 1.0f;    // the clip's share of its blend: scales the root delta
    bool rootDelta = false; // compute the root delta (else it is the identity)
};

struct ClipMemory {
    const ClipMotionBlob* blob = nullptr;
    uint32_t curveCount = 0;    // 0 for a refused blob
    float startTime = 0.0f;     // seconds
    float length = 1.0f;        // seconds, > 0
    float* values = nullptr;    // curveCount, padded to a multiple of four
    uint8_t* lanes = nullptr;   // curveCount: each curve's lane
    HumanPose* human = nullptr; // the sampled human pose ("the clip memory's human part")
    TransformTRS rootDelta;     // weighted: position x weight, rotation nlerp(identity, delta, weight)
    float sampledTime = 0.0f;   // the last sample's time in seconds within the clip
};

// Curve k drives component (code, lane) of joint; joint -1 (or code -1): nothing.
struct ClipBindingPair {
    int32_t joint = -1;
    int32_t code = -1;
};

struct ClipBinding {
    ClipBindingPair* pairs = nullptr; // one per curve entry of the blob, all {-1, -1} at creation
    uint32_t pairCount = 0;           // the blob's curve count; 0 for a refused blob
    PoseBuffer reference;             // additive layers: the clip's first frame over the default pose
    HumanPose* human = nullptr;       // additive humanoid layers: the reference human pose
};

namespace AnimationRuntimeCore {

// Each Create is one block from the allocator (null and one out-of-memory report when it cannot
// be had; a null blob gives a null clip memory); each Free gives it back. Main thread.
ClipMemory* CreateClipMemory(const ClipMotionBlob* blob, BlobAllocator& allocator);
void FreeClipMemory(ClipMemory* memory, BlobAllocator& allocator);
// skeleton (given for additive layers) sizes the reference pose; additiveHumanoid adds the human
// reference.
ClipBinding* CreateClipBinding(const ClipMotionBlob* blob, bool additiveHumanoid,
                               const JointHierarchy* skeleton, BlobAllocator& allocator);
void FreeClipBinding(ClipBinding* binding, BlobAllocator& allocator);

// Samples every curve at the input's time into memory.values, the human slots (through the blob's
// index table, the blob's default pose elsewhere) into memory.human and, when asked, the root delta
// with loops wrapped. Worker safe; allocates nothing.
void SampleClip(const ClipMotionBlob* blob, const SampleClipInput& input, ClipMemory& memory,
                const ClipBinding* binding);

// Writes the sampled joint curves (codes 0..2) of memory over pose and sets their mask bits.
void ApplyClipCurves(const ClipBinding& binding, const ClipMemory& memory, PoseBuffer& pose);

// The additive reference of a clip sampled at its first frame: parts gets the default pose, then the
// clip's curves; the result is copied into the binding's reference.
void BuildAdditiveReference(const RigData& rig, ClipBinding& binding, PoseBuffer& parts,
                            const RigPose* defaultPose, const ClipMotionBlob* blob, const ClipMemory& memory,
                            const ClipBindingPair* pairs);
// Copies the sampled human pose into the binding's human reference; flags are reserved (0).
void BuildHumanAdditiveReference(HumanPose* reference, const HumanPose* sampled, uint32_t flags);

} // namespace AnimationRuntimeCore

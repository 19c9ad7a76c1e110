#pragma once
// What a motion blob's curve data holds, as the runtime core reads it (the blob's stored form leaves
// it open):
//
// - n = word-group curve count + sample-group curve count scalar curves, in layout-table order:
//   entry k of the layout is curve k, {path or parameter id, attribute, value type 1, lane}
//   (pose_attributes.h). The word group's curves come first: constants, one float (as its bits)
//   per curve in words[0 .. word count). The sample group's follow: samples frame-major at its
//   sample rate, frame f of sampled curve c at samples[f x sample count + c]; its int value is the
//   frame count, frame 0 at the clip's start time, the last frame at or after its stop time.
// - The blob's values 0 and 1 are the clip's start and stop time in seconds.
// - The index table maps human pose slot s (human_pose_values.h) to the curve that drives it, or -1.
// - The pose record holds the human pose where no curve drives a slot.
// - Transforms 0 and 1 are the root (the body projected on the ground, turned by the body's yaw) at
//   the start and at the stop time, for root deltas across a loop end.
// - Sampled curves are ordered by attribute, then lane, then id, so that runs of four curves lerp
//   in one instruction; the word group is ordered the same way.
// - The vector, values 2 to 5, the id list, the range list, the flags and transforms 2 to 4 are
//   not read.

#include <cstdint>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "core/blob/blob_allocator.h"

// One scalar curve to write: its layout entry and its value at each frame (frameCount floats).
struct MotionCurveSource {
    uint32_t id;
    uint32_t attribute;
    uint32_t lane;
    const float* frames; // frameCount values at start + f / sampleRate
};

// Where a time falls among the frames of a sample group: frames first and second (equal at the ends)
// and the share of the second, so value = v[first] + (v[second] - v[first]) x alpha.
struct MotionFramePosition {
    uint32_t first;
    uint32_t second;
    float alpha;
};

namespace AnimationRuntimeCore {

// The frame position of seconds past the clip's start (clamped to the frames there are; frameCount
// of at least 1, a positive finite rate).
MotionFramePosition FramePositionAt(float seconds, float sampleRate, uint32_t frameCount);

// Replaces the blob's curve data: curves whose frames are all equal become word-group constants,
// the others sampled curves; both groups are ordered as above and the index table is filled from
// the human curves. Start and stop time go to values 0 and 1, the root at both ends to transforms
// 0 and 1. False (blob unchanged) when an allocation fails or the sample rate is not positive.
bool WriteMotionCurveData(ClipMotionBlob& blob, BlobAllocator& allocator, const MotionCurveSource* curves,
                          uint32_t curveCount, uint32_t frameCount, float sampleRate, float startTime,
                          float stopTime);

} // namespace AnimationRuntimeCore

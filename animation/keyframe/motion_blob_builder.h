#pragma once
// BuildMotionBlob: fills a keyframe clip's motion blob from the clip's curves, the form in which
// the animation runtime core plays it. Content tools, tests, the benchmark and the demo build their
// blobs this way; a loaded clip carries the blob it was stored with.
//
// Every curve is sampled at the clip's sample rate over its time range (GetTimeRange): frame 0 at
// the range's start, the last frame at or past its end. What each curve becomes (id = NameId of
// the last part of the curve's path, so "Hips/Spine" drives "Spine" and "" the root):
//   rotation curves            localRotation lanes 0..3 (signs kept in one hemisphere frame to
//                              frame, so neighbouring frames interpolate along the short arc)
//   position / scale curves    localPosition / localScale lanes 0..2
//   float curves of the animation-state component with path "":
//     "bodyPosition[1]" style  that built-in attribute and lane (rotation lanes kept in one
//                              hemisphere as above when all four are present)
//     any other text           a parameter curve: attribute parameter, id NameId(text), lane 0
//   other float curves         not the core's: skipped
//
// Fails (false, one log, blob as it was) when the sample rate is not a positive finite number, the
// range is not finite or spans more than kMotionBlobMaxFrames frames, or storage runs out. Main
// thread.

#include <cstdint>

#include "animation/keyframe/keyframe_clip.h"

// The animation-state component's type id: its float curves drive the human pose and parameters.
inline constexpr TypeId kAnimationStateTypeId = 95;

inline constexpr uint32_t kMotionBlobMaxFrames = 1u << 16;

inline constexpr const char* kMotionBlobBuilderSourceName = "motion_blob_builder.cpp";

bool BuildMotionBlob(KeyframeClip& clip);

#pragma once
// The stored form of a clip's motion blob (animation/blob_layouts/clip_motion_blob.h, which gives
// the stored order) in the six passes. The pass's blob allocator is the owning clip's arena:
// records that a pass finds missing are taken from it.

#include "animation/blob_layouts/clip_motion_blob.h"
#include "services/serialization/record_visit_fields.h"

inline constexpr const char* kTypeNameClipMotionBlob = "ClipMotionBlob";
// The stored field name of the sample group's sample rate: the one the clip uses for its own.
inline constexpr const char* kFieldNameSampleRate = "sampleRate";

void VisitClipMotionBlob(SchemaPass& pass, ClipMotionBlob& blob);
void VisitClipMotionBlob(NativeReadPass& pass, ClipMotionBlob& blob);
void VisitClipMotionBlob(SwappedReadPass& pass, ClipMotionBlob& blob);
void VisitClipMotionBlob(NativeWritePass& pass, ClipMotionBlob& blob);
void VisitClipMotionBlob(TolerantReadPass& pass, ClipMotionBlob& blob);
void VisitClipMotionBlob(ReferenceRemapPass& pass, ClipMotionBlob& blob);

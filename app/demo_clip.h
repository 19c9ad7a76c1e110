#pragma once
// The demo clip: a keyframe clip that swings the scene's lantern (a position, a rotation and a
// float curve) and raises two events, written into its own file. The program prints what loaded
// and samples each curve at a few times.

#include "core/memory/category_stl_allocator.h"

class KeyframeClip;

inline constexpr const char* kDemoClipFileName = "demo_clip.lsf";

// Builds the clip, writes it into the folder and destroys it again. False when writing failed.
bool WriteDemoClip(const char* folder);

// The clip's settings, its curves, its events and samples of every curve at the given times.
void AppendClipReport(CoreString& out, KeyframeClip& clip, const float* times, int timeCount);

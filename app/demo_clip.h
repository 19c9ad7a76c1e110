#pragma once
// The demo clips: two keyframe clips of the scene's lantern, written into one file, for the clip
// player to play and cross-fade. "Lantern Swing" lifts and swings it (a position and a rotation
// curve, and float curves of its beacon's glow and its material's tint, repeating); "Lantern Sway"
// sways it sideways once (stopping at its end), with glow and tint curves too. Their events call the
// methods of the demo's script class (demo_events.h), one per kind of argument. The program
// prints what loaded and samples each curve at a few times.

#include <vector>

#include "core/memory/category_stl_allocator.h"

class KeyframeClip;

inline constexpr const char* kDemoClipFileName = "demo_clip.lsf";
inline constexpr int kDemoClipCount = 2;

// The demo clips, registered under new ids; an entry is null when the clip class is missing
// (reported). The caller destroys them.
std::vector<KeyframeClip*> BuildDemoClips();

// Builds the clips, writes them into the folder and destroys them again. False when writing failed.
bool WriteDemoClip(const char* folder);

// The clip's settings, its curves, its events and samples of every curve at the given times.
void AppendClipReport(CoreString& out, KeyframeClip& clip, const float* times, int timeCount);

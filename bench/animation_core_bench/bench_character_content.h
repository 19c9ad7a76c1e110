#pragma once
// The benchmark's character: a rig of kBenchJointCount joints (the character root, the 24 body
// bones, 15 finger bones a hand and five joints no human bone maps to: hair, cape, a prop), a
// controller of two layers and its five clips, all made in one arena.
//
// - Layer "Base" plays state "Move" of machine 0: a 1D blend tree over the float parameter Speed
//   of four clips at thresholds 0, 1, 2 and 3.
// - Layer "Upper Body" overrides the spine, neck, head and arms through a joint weight mask (the
//   spine half weighted) and, on the humanoid, the same bones' muscles through its body part mask;
//   it plays state "Aim" of machine 1, one clip.
// - Generic clips rotate every joint but the root and move the hips; humanoid clips drive the body
//   position (walking forward, so root motion flows) and rotation, all 52 body and 40 finger muscles,
//   and the five joints outside the human skeleton. The aim clip drives only the upper body.
//   Clips last 1 s, sampled at 30 frames a second, and loop.

#include <cstdint>
#include <vector>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/rig/character_blocks.h"
#include "core/blob/blob_arena.h"

inline constexpr uint32_t kBenchJointCount = 60;
inline constexpr uint32_t kBenchClipCount = 5;
inline constexpr const char* kBenchSpeedParameter = "Speed";
inline constexpr float kBenchMaxSpeed = 3.0f;
inline constexpr uint32_t kBenchMaskedLayer = 1;

struct BenchContent {
    RigData* rig = nullptr;
    ControllerData* controller = nullptr;
    std::vector<CharacterClip> clips; // the controller's clip list
};

// False when the arena runs out.
bool BuildBenchContent(BlobArena& arena, bool humanoid, BenchContent& content);

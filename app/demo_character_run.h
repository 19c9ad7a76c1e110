#pragma once
// The demo character driven through the animation runtime core alone, with no component, entity or
// transform: its blocks (character_blocks.h) come from a counting allocator of the core's memory
// category, the controller runs for kDemoRunSeconds at kDemoRunRate steps a second with Speed at 0,
// raised to kDemoRunWalkSpeed (above the Idle to Walk threshold) at kDemoRunSpeedUpTime, and every
// kDemoRunPrintEvery-th step a line tells the state (with the one it blends to and the transition's
// weight) and where three joints are in model space, and where the root has got to. Then every
// block is freed and the category's live bytes are shown: 0 unless a block leaked.
//
//   CoreString out;
//   const bool ok = AppendDemoCharacterRun(out, *rig, *controller);
//
// The clips are the controller's clip list resolved by id; a clip without a filled motion blob
// leaves its slot empty. Main thread.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

class ControllerAsset;
class RigAsset;

inline constexpr float kDemoRunSeconds = 2.0f;
inline constexpr int32_t kDemoRunRate = 60;
inline constexpr float kDemoRunSpeedUpTime = 1.0f;
inline constexpr float kDemoRunWalkSpeed = 1.0f;
inline constexpr int32_t kDemoRunPrintEvery = 10;

// The joints whose model-space positions each printed step shows.
inline constexpr const char* kDemoRunJoints[3] = {"Hips", "LeftHand", "LeftFoot"};

// Appends the run's lines; false when the character's blocks could not be made or a block stayed
// allocated after they were freed.
bool AppendDemoCharacterRun(CoreString& out, RigAsset& rig, ControllerAsset& controller);

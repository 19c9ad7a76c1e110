#pragma once
// The demo scene's character animated the way the engine does it: through its animation-state
// component, listed by the animation update manager, stepped in job waves. The run takes
// kDemoAnimationFrames frames of 1 / kDemoAnimationRate s; every frame sets both of the clock's steps
// (the frame step and the fixed step) to that period and runs the manager's four entry points, list
// B's states and poses, then list A's. Frame kDemoAnimationSpeedUpFrame raises Speed to
// kDemoRunWalkSpeed with WriteFloatParameter before it steps, and every kDemoAnimationPrintEvery-th
// frame a line tells layer 0's state by name (and the one it blends to), the transition's weight and
// the world positions of the three joints of kDemoRunJoints.
//
//   SetWorldRunning(true);            // before the scene loads
//   CoreString out;
//   AppendDemoCharacterAnimation(out, *characterEntity);
//
// The text depends on nothing but the content: a wave's jobs touch only their own character, so a
// pool of any size and the single-thread queue print the same. Main thread.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

class SceneEntity;

inline constexpr int32_t kDemoAnimationFrames = 120;
inline constexpr int32_t kDemoAnimationRate = 60;
inline constexpr int32_t kDemoAnimationSpeedUpFrame = 60;
inline constexpr int32_t kDemoAnimationPrintEvery = 20;

// The character's entity in the loaded scene (kDemoCharacterEntityName, found depth first under the
// roots), or null.
SceneEntity* FindDemoCharacterEntity(SceneEntity* const* roots, uint32_t rootCount);

// Appends the run's lines; false when the entity has no animation-state component, the manager is
// missing, or the component cannot be initialised or has no Speed parameter.
bool AppendDemoCharacterAnimation(CoreString& out, SceneEntity& character);

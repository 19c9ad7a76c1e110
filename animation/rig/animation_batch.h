#pragma once
// The batched update of animation-state components: one time step for a list of components, the
// work that touches only one component's runtime data (state step, pose evaluation, IK, the pose
// written into its bound transforms) run as one job per component on the job queue, grouped in
// waves; the calling thread waits for each wave and does everything that touches other objects
// between waves (messages to the entity's components, moving the root transform, change notices,
// lazy initialisation).
//
//   UpdateComponentBatch(list, count, step, 1, 0);   // states: state step, then root motion
//   UpdateComponentBatch(list, count, step, 0, 1);   // poses: humanoid waves, IK passes, writes
//
// Wave order of the pose phase (every wave creates and waits for its group, empty or not):
// PoseEvaluateJob, IkRetargetJob, TransformWriteJob over the visible humanoids; per layer L below the
// largest layer count: IkPassMessage where asked, IkRetargetJob, TransformWriteJob over the
// humanoids; TransformWriteJob over every visible component.
//
// The temporary lists are reserved to the input length once per batch, in
// kAnimationBatchMemoryCategory, and freed before returning. Main thread.

#include <cstdint>

#include "core/math/transform_trs.h"
#include "core/memory/mem_category.h"

class AnimationStateComponent;
class TransformComponent;

// The short-lived category of the batch's temporary lists.
inline constexpr MemCategory kAnimationBatchMemoryCategory = kMemCategoryAnimationBatchLists;

// Runs the state phase when states is non-zero, then the pose phase when poses is non-zero.
void UpdateComponentBatch(AnimationStateComponent* const* components, uint32_t count, float step,
                          uint8_t states, uint8_t poses);

// The job entry points: the component is the argument; each answers 0.
int32_t StateStepJob(void* component);
int32_t PoseEvaluateJob(void* component);
int32_t IkRetargetJob(void* component);
int32_t TransformWriteJob(void* component);

// Parts of one evaluated joint pose into a transform: 0x7000 the position, 0xF0000 the rotation
// (normalised), 0x700000 the scale, which alone announces itself (NotifyChanged).
void WriteTransformTRS(TransformComponent& transform, const TransformTRS& pose, uint32_t mask);

// A component that goes from not visible to visible while the world runs is updated at once, alone:
// the state phase when its first-evaluation byte was set, then the pose phase, with the clock's frame
// step. The caller (SetVisible, the renderer events) tells that the component came into view; this
// does nothing while the world is not running. The byte is set for the batch; a component without
// memory yet counts as set, as a fresh memory block starts so.
void RunImmediateUpdate(AnimationStateComponent& component);

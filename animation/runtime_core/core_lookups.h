#pragma once
// Small lookups of the runtime core over the shared blobs. All read with Peek: any thread.

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/blob_layouts/value_layout_table.h"
#include "core/math/float4.h"

// A value moving toward a target over a damp time (DampFloatStep).
struct FloatDamper {
    float dampTime;
    float current;
};

namespace AnimationRuntimeCore {

// The joint whose path id is pathId, or -1.
int32_t FindJointByPathId(const JointHierarchy& skeleton, uint32_t pathId);

// The entry whose id is id in a table sorted by id (bisection), or -1.
int32_t FindSortedIdIndex(const ValueLayoutTable& table, uint32_t id);

// Transition index i of a state: the state's own transitions first, then the machine's (taken from
// any state). Null when either index is out of range.
const TransitionData* FindTransition(const StateMachineData& machine, uint32_t state,
                                     uint32_t transitionIndex);

// Moves damper.current toward target by timeStep, so that after the damp time the remaining
// distance has shrunk to a fixed fraction (a hundredth) whatever the step sizes (exponential decay). A damp
// time
// <= 0 or a step <= 0 leaves current at target or unchanged respectively.
void DampFloatStep(FloatDamper& damper, float target, float timeStep);

} // namespace AnimationRuntimeCore

#pragma once
// The state step of one character: AdvanceStates moves every state machine (times, loops,
// transitions), EvaluateStateClips samples and blends the clips of every layer, CompleteStateStep
// integrates the root. They run on a worker, one character per job, in that order; each reads only
// the shared blobs and writes only the character's blocks, and none allocates, locks or logs.
//
// For a generic rig the step leaves the evaluated pose and masks ready; for a humanoid it also
// leaves the blended human pose for EvaluateHumanPose.

#include "animation/runtime_core/runtime_blocks.h"

namespace AnimationRuntimeCore {

// Advances every state machine by input.stepValue x the state's speed over the state's length:
// loops, exit times, conditions over the runtime parameters, durations, machine (any-state)
// transitions and the pending input; then the blend results of every machine and motion set.
void AdvanceStates(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                   RigOutput& output, const ControllerData& controller);

// Samples the clips of every layer's blend results, blends them by weight, layers them through
// their joint masks and weights (additive layers over their references), writes parameter curves
// into the runtime parameters and leaves the root delta (loops wrapped), the evaluated body and the
// evaluated pose with its masks in the workspace and output.
void EvaluateStateClips(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                        RigOutput& output, const ControllerData& controller, const LayerClipTable* clips,
                        const LayerBindingTable* bindings);

// Integrates the root from the workspace's root delta (root += rotate(root rotation, human scale x
// delta); rotation x= delta), the elapsed time and reference offset, the motion scalar, and the
// world-space body and goal inputs when the input flags ask for them.
void CompleteStateStep(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                       RigOutput& output);

} // namespace AnimationRuntimeCore

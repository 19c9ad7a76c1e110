#pragma once
// IK on the evaluated human skeleton. SolveIk starts every call from the pre-IK human pose, so the
// IK pass may run several times a frame with goals changed between runs.

#include "animation/runtime_core/runtime_blocks.h"

namespace AnimationRuntimeCore {

// The rotation between goal k's stored rotation and its limb's end (actual = offset x stored); the
// identity for k outside 0..3. Constant: any thread.
Float4 GoalRotationOffset(int32_t goal);

// Two-bone IK for the four goals (upper leg, lower leg, foot; upper arm, lower arm, hand) with
// their position and rotation weights, the bend plane from the current pose, the reach clamped by
// the input's IK reach; then look-at of the head toward the gaze with its four weights (overall,
// body, head, eyes). Writes the human skeleton's IK pose. Worker; humanoids only.
void SolveIk(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
             RigOutput& output, const ControllerData& controller);

// Carries the IK pose onto the rig's evaluated pose by path id.
void RetargetIkPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                    RigOutput& output, const ControllerData& controller);

} // namespace AnimationRuntimeCore

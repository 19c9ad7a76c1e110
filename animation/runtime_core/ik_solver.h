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
// the input's IK reach; and look-at of the head toward the gaze with its four weights (overall,
// body, head, eyes). The look-at runs first, so that hands whose goals are set stay on them when
// the spine and chest turn. Goals and gaze are world inputs, taken into the root's frame. Position
// weight blends the limb's rotations from the current pose to the solved one; rotation weight
// blends the end's model rotation toward the goal's (offset x stored). Writes the human skeleton's
// IK pose (humanIkLocal; humanGlobal is left as its working model-space pose). Worker; humanoids
// only.
void SolveIk(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
             RigOutput& output, const ControllerData& controller);

// Carries the IK pose onto the rig's evaluated pose by path id.
void RetargetIkPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                    RigOutput& output, const ControllerData& controller);

} // namespace AnimationRuntimeCore

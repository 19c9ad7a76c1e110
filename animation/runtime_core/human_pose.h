#pragma once
// Humanoid pose evaluation and the global-pose helpers.
//
// Muscle space: human joint h turns about the three axes of its JointAxes (axes index of its link):
// angle on axis i = m x maximum.i for m >= 0, -m x minimum.i for m < 0 (radians, the limits of the
// muscle of that bone and axis), times the axis sign (vector C lane i; negative turns the other way,
// 0 counts as +1). Local rotation = reference x A x Rz(az) Ry(ay) Rx(ax) x conjugate(A), A the
// joint's rotation A; so muscle 0 gives the reference pose. Rotation B, the length and the axis
// type are not read.

#include "animation/runtime_core/runtime_blocks.h"

namespace AnimationRuntimeCore {

// The blended human pose (workspace) from muscle space through each joint's axes and limits onto the
// human skeleton, the body placed at the body input (human scale applied), then by path id onto the
// rig's evaluated pose (retargeting); sets the mapped joints' mask bits. Worker; humanoids only.
void EvaluateHumanPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                       RigOutput& output, const ControllerData& controller);

// Model-space poses from local ones (parents precede children).
void ComputeGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                       TransformTRS* globalPose);
// The same four joints at a time from a pose in groups, in the workspace's group order.
void ComputeGlobalPoseGroups(const RigWorkspace& workspace, const PoseBuffer& localPose,
                             TransformTRS* globalPose);
// One joint's model-space pose (walks its parents).
TransformTRS ComputeJointGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                                    int32_t joint);
// The middle of the box around the model-space joint positions (zero for no joint).
Float4 ComputePoseCenter(const JointHierarchy& skeleton, const TransformTRS* globalPose);

// Muscle values of a human skeleton local pose (the inverse of the muscle space above, within the
// limits), into the muscle slots of pose; other slots unchanged.
void ComputeHumanMuscles(const RigData& rig, const TransformTRS* humanLocal, HumanPose& pose);

} // namespace AnimationRuntimeCore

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
//
// The body input is in world units, the human scale already applied (the state step scales the
// evaluated body before it places it in the world), and reaches the hips through the root's frame
// without the root scale, the inverse of that placement.
void EvaluateHumanPose(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                       RigOutput& output, const ControllerData& controller);

// Retargeting, shared by the muscle pass and the IK pass: the human skeleton's model-space pose
// (from humanLocal, into workspace.humanGlobal) onto the rig by path id, in one forward pass over
// the rig joints. A mapped joint's local rotation = inverse(rig parent global) x human global
// rotation; the hips also take their position that way, every other joint keeps its local position
// (so the rig keeps its own proportions); joints without a human joint keep what they hold. Human
// joint 0 is the character root, which the rig never moves. Leaves workspace.globalPose as the
// model-space form of the evaluated pose. Worker.
void RetargetHumanPose(const RigData& rig, const TransformTRS* humanLocal, RigWorkspace& workspace,
                       RigOutput& output);

// What the pose passes read of a humanoid rig: all null unless it has a human skeleton, links and a
// reference pose of at least as many joints, and the workspace has the human buffers for them.
// Reads with Peek.
struct HumanSkeletonParts {
    const HumanoidMap* map = nullptr;
    const JointHierarchy* skeleton = nullptr;
    const TransformTRS* reference = nullptr;
};
HumanSkeletonParts FindHumanSkeletonParts(const RigData& rig, const RigWorkspace& workspace);

// Human bone 0..53 (humanoid_muscles.h) → joint of the human skeleton, or -1 when the bone is not
// mapped, its hand map is missing or the joint lies past the skeleton. Reads with Peek.
int32_t FindHumanBoneJoint(const HumanoidMap& map, int32_t bone);

// Model-space poses from local ones (parents precede children).
void ComputeGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                       TransformTRS* globalPose);
// The same for joints first.. only, the earlier ones' global poses taken as they are: after a change
// to joint first, this brings every joint below it up to date (children follow their parents).
void ComputeGlobalPoseFrom(const JointHierarchy& skeleton, const TransformTRS* localPose,
                           TransformTRS* globalPose, uint32_t first);
// The same four joints at a time from a pose in groups, in the workspace's group order (the
// skeleton gives the parents): SSE or the scalar reference by SimdEnabled().
void ComputeGlobalPoseGroups(const JointHierarchy& skeleton, const RigWorkspace& workspace,
                             const PoseBuffer& localPose, TransformTRS* globalPose);
// One joint's model-space pose (walks its parents).
TransformTRS ComputeJointGlobalPose(const JointHierarchy& skeleton, const TransformTRS* localPose,
                                    int32_t joint);
// The middle of the box around the model-space joint positions (zero for no joint).
Float4 ComputePoseCenter(const JointHierarchy& skeleton, const TransformTRS* globalPose);

// Muscle values of a human skeleton local pose (the inverse of the muscle space above, within the
// limits), into the muscle slots of pose; other slots unchanged.
void ComputeHumanMuscles(const RigData& rig, const TransformTRS* humanLocal, HumanPose& pose);

} // namespace AnimationRuntimeCore

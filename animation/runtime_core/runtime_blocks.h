#pragma once
// The per-character runtime blocks of the animation runtime core. An animation-state component
// creates them from its rig and controller blobs through the allocator it is given and hands them
// back to the core every step; the core's per-frame operations (state_machine.h, human_pose.h,
// ik_solver.h) read only the shared blobs and write only these blocks.
//
// Rules every block keeps:
// - Memory only through the BlobAllocator handed in; each Create has its Free, and a Create that
//   fails half way has released what it took (every block is one allocation, carved up).
// - The blobs are not trusted: CreateRigMemory refuses (null) a rig whose parents do not precede
//   their children or whose indexes or pose counts do not fit, CreateControllerMemory and
//   CreateControllerWorkspace a controller that ValidateControllerData refuses. Refusals report once
//   through the runtime report sink (runtime_reports.h), on the calling (main) thread.
// - Workers read blob links with Peek, never Resolve (which writes the shared cache).
//
// Coordinates: the root (RigMemory) is in world space; the evaluated body, goals and poses of a
// step are relative to the root; the goal, gaze and body inputs of the workspace are in world space
// (code sets them there; the state step writes the evaluated ones there when the input flags ask).

#include <cstdint>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/runtime_core/human_pose_values.h"
#include "animation/runtime_core/joint_group_pose.h"
#include "core/blob/blob_allocator.h"
#include "core/blob/relative_array.h"
#include "core/blob/relative_pointer.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"

struct ControllerMemory;
struct ControllerWorkspace;

// The alignment-target kinds of RigInput: 0 root, 1 body, 2..5 goal 0..3.
inline constexpr int32_t kAlignTargetRoot = 0;
inline constexpr int32_t kAlignTargetBody = 1;
inline constexpr int32_t kAlignTargetFirstGoal = 2;
inline constexpr int32_t kAlignTargetLast = 5;

// What the component sets before each step.
struct RigInput {
    float stepValue = 0.0f;          // seconds this step advances (frame step x playback rate)
    int32_t alignmentTargetKind = 0; // kAlignTarget*
    float alignmentEndValue = 0.0f;  // normalised time the alignment ends at
    float ikReach = 1.0f;            // the input float: how far (fraction of full length) IK may
                                     // straighten a limb; values <= 0 or above 1 count as 1
    uint8_t goalsFromClips = 1;      // input flag A: the state step writes the clips' goals into
                                     // the workspace goals (code may override them afterwards)
    uint8_t bodyFromClips = 1;       // input flag B: the same for the body input
    uint8_t pendingInputFlag = 0;    // set: every state machine's current state jumps to
    float pendingInputValue = 0.0f;  //   this normalised time (a running transition completes)
};

struct IkGoalState {
    Float4 position; // world, w = 0
    Float4 rotation; // world, stored relative to GoalRotationOffset (actual = offset x stored)
    float positionWeight = 0.0f;
    float rotationWeight = 0.0f;
    float padding[2] = {0.0f, 0.0f};
};
static_assert(sizeof(IkGoalState) == 48, "goal: position, rotation, two weights");

// The core's per-character working state. The first members are what the component reads and
// writes; the rest is the core's own scratch, sized from the rig.
struct RigWorkspace {
    IkGoalState goals[kIkGoalCount];
    Float4 gazePosition;                              // world, w = 0
    Float4 gazeWeights;                               // lanes 0..3: overall, body, head, eyes
    Float4 bodyPosition;                              // input, world, w = 0
    Float4 bodyRotation = Float4::IdentityRotation(); // input, world
    Float4 evaluatedBodyPosition;                     // of the step: root relative, human units until the
                                                      // component scales it by the human scale
    Float4 evaluatedBodyRotation = Float4::IdentityRotation();
    TransformTRS rootDelta;    // of the step, in the previous root's frame, human units
    float motionScalar = 0.0f; // root speed of the step (units per second)

    uint32_t jointCount = 0;
    TransformTRS* evaluatedPose = nullptr; // jointCount local poses: the result of the step
    TransformTRS* globalPose = nullptr;    // jointCount: ComputeGlobalPose's output
    PoseBuffer localPose;                  // the blended local pose of the last state step
    HumanPose* humanPose = nullptr;        // the blended human pose of the last state step

    // Humanoid rigs only (counts 0 and null otherwise).
    uint32_t humanJointCount = 0;
    int32_t* humanToRigJoint = nullptr;   // humanJointCount: the rig joint of the same path id, or -1
    TransformTRS* humanLocal = nullptr;   // humanJointCount: from the muscles, before IK
    TransformTRS* humanGlobal = nullptr;  // humanJointCount: model space
    TransformTRS* humanIkLocal = nullptr; // humanJointCount: after IK

    // The order of the four-wide local-to-model pass: groups of four joints (-1 pads) whose parents
    // all lie in earlier groups.
    uint32_t globalGroupCount = 0;
    int32_t* globalGroups = nullptr; // 4 x globalGroupCount
};

// What lives between steps.
struct RigMemory {
    RelativePointer<ControllerMemory> controllerMemory; // set by the component
    Float4 rootPosition;                                // world, w = 0
    Float4 rootRotation = Float4::IdentityRotation();
    Float4 rootScale = Float4(1.0f, 1.0f, 1.0f, 0.0f);
    Float4 referenceOffset;      // the body's ground point (evaluated body, y = 0), root relative
    float elapsedTime = 0.0f;    // the memory float: seconds of state steps so far
    uint8_t firstEvaluation = 1; // the pose phase clears it unless the step was exactly 0
};

struct RigOutput {
    ControllerWorkspace* controllerWorkspace = nullptr; // set by the component
    uint32_t jointCount = 0;
    uint32_t* jointMasks = nullptr; // jointCount: the evaluated components per joint (0x7F7000)
    PoseBuffer scratch;             // "evaluated pose parts": working pose for additive references
    PoseBuffer defaultPose;         // the rig's default pose in groups, loaded once at creation
};

// A layer's joint mask: one weight per joint (0 for joints the mask does not name).
struct JointMaskPair {
    int32_t joint;
    float weight;
};
struct JointMask {
    uint32_t jointCount = 0;  // the highest joint named + 1
    float* weights = nullptr; // JointGroupCount(jointCount) x 4, padding 0
};

struct StateMachineMemory {
    uint32_t currentState = 0;
    uint32_t nextState = 0; // >= the state count outside a transition
    uint8_t inTransition = 0;
    uint32_t transitionIndex = 0; // the running transition (FindTransition's index)
    float currentTime = 0.0f;     // normalised (1 = one length), not wrapped
    float currentLength = 1.0f;   // seconds
    float previousCurrentTime = 0.0f;
    float nextTime = 0.0f;
    float nextLength = 1.0f;
    float previousNextTime = 0.0f;
    float transitionTime = 0.0f;     // seconds into the running transition
    float transitionDuration = 0.0f; // seconds
};

struct ControllerMemory {
    RelativeArray<RelativePointer<JointMask>> layerMasks; // per layer; set by the component
    RelativeArray<uint8_t> curveDriven;                   // per parameter: 1 when a clip curve drives it
    ParameterValues values;                               // the runtime copy, from the defaults
    RelativeArray<float> layerWeights;                    // per layer, 1 at the start
    RelativeArray<StateMachineMemory> machines;           // per state machine
};

// A state's clips and weights within one motion set (slots relative to the layer's first slot).
struct BlendResult {
    uint32_t count = 0;
    uint32_t* slots = nullptr; // capacity: the most clips any state of the machine has in the set
    float* weights = nullptr;
};

struct StateMachineWorkspace {
    float transitionWeight = 0.0f;  // 0 outside a transition
    uint32_t motionSetCount = 0;    // the most motion sets any state of the machine has
    BlendResult* current = nullptr; // per motion set
    BlendResult* next = nullptr;    // per motion set
};

// Per layer, per slot tables. One allocation each: FreeLayerTable releases the whole table.
template <class Entry> struct LayerTable {
    uint32_t layerCount = 0;
    uint32_t* slotCounts = nullptr; // per layer
    Entry** layers = nullptr;       // per layer: slotCounts[layer] entries
};

struct ClipMemory;
struct ClipBinding;

// Table A's entry: the slot's blob and KeyframeClipRuntimeValue of its clip.
struct LayerClipEntry {
    const ClipMotionBlob* blob = nullptr;
    uint32_t runtimeValue = 0;
};
using LayerClipTable = LayerTable<LayerClipEntry>;
using LayerBindingTable = LayerTable<ClipBinding*>;
using LayerClipMemoryTable = LayerTable<ClipMemory*>;

struct ControllerWorkspace {
    uint8_t ikPassFlag = 0;            // the IK job works only while set
    uint8_t transformsChanged = 0;     // the transform write works only while set
    LayerClipMemoryTable clipMemories; // per layer, per slot; filled by the component
    uint32_t machineCount = 0;
    StateMachineWorkspace* machines = nullptr;
    uint32_t** stateSlotBase = nullptr; // per layer, per state of its machine: the state's first slot

    // Scratch of EvaluateStateClips, sized from the rig and controller.
    PoseBuffer layerPose;  // the layer being blended
    PoseBuffer clipPose;   // one clip's sample over the default pose
    PoseBuffer resultPose; // an additive layer's reference sums (the layers so far build in
                           // RigWorkspace::localPose)
    HumanPose* layerHuman = nullptr;
    HumanPose* resultHuman = nullptr;
    uint32_t parameterCount = 0;
    float* parameterSums = nullptr;    // per parameter: weighted curve values of the step
    float* parameterWeights = nullptr; // per parameter: their weights
};

namespace AnimationRuntimeCore {

// Rig blocks. Each reads only counts of the rig except CreateRigMemory, which checks the whole rig
// and answers null for one it refuses.
RigMemory* CreateRigMemory(const RigData& rig, BlobAllocator& allocator);
RigInput* CreateRigInput(const RigData& rig, BlobAllocator& allocator);
RigOutput* CreateRigOutput(const RigData& rig, BlobAllocator& allocator);
// Loads the rig's default pose (at most count of its transforms, the rest the identity) into pose.
void LoadRigDefaultPose(const RigData& rig, uint32_t count, PoseBuffer& pose);
RigWorkspace* CreateRigWorkspace(const RigData& rig, BlobAllocator& allocator);
void FreeRigBlock(RigMemory* memory, BlobAllocator& allocator);
void FreeRigBlock(RigInput* input, BlobAllocator& allocator);
void FreeRigWorkspace(RigWorkspace* workspace, BlobAllocator& allocator);
void FreeRigOutput(RigOutput* output, BlobAllocator& allocator);

// True when the rig can be evaluated (the checks of CreateRigMemory); failure names the first
// fault in text (capacity bytes). Any thread; reads with Peek.
bool ValidateRigData(const RigData& rig, char* text, uint32_t capacity);

// Controller blocks; null for a controller ValidateControllerData refuses (one report each).
ControllerWorkspace* CreateControllerWorkspace(const ControllerData& controller, const RigData& rig,
                                               BlobAllocator& allocator);
void FreeControllerWorkspace(ControllerWorkspace* workspace, BlobAllocator& allocator);
ControllerMemory* CreateControllerMemory(const ControllerData& controller, const RigData& rig,
                                         BlobAllocator& allocator);
void FreeControllerMemory(ControllerMemory* memory, BlobAllocator& allocator);

// Per layer, per slot tables shaped by the controller: layer L has, for each state of its state
// machine in order, as many slots as the state's motion set (the layer's motion set index) lists
// clips. Entries start empty ({null, 0} / null).
// Layer L's slot count in those tables: 0 for a layer that is missing or whose state machine index
// is out of range, and nothing from a state whose motion sets end before the layer's index.
uint64_t LayerSlotCount(const ControllerData& controller, uint32_t layer);
LayerClipTable* CreateLayerClipTable(const ControllerData& controller, BlobAllocator& allocator);
LayerBindingTable* CreateLayerBindingTable(const ControllerData& controller, BlobAllocator& allocator);
void FreeLayerTable(LayerClipTable* table, BlobAllocator& allocator);
void FreeLayerTable(LayerBindingTable* table, BlobAllocator& allocator);

// A mask from {joint, weight} pairs (negative joints skipped); null when no pair is usable.
JointMask* CreateJointMask(uint32_t pairCount, const JointMaskPair* pairs, BlobAllocator& allocator);
void FreeJointMask(JointMask* mask, BlobAllocator& allocator);

} // namespace AnimationRuntimeCore

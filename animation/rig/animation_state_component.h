#pragma once
// AnimationStateComponent (TypeId 95): animates the transforms under its entity from a rig asset and
// a state-machine controller asset. It holds the runtime blocks the animation runtime core evaluates
// for one character, binds the rig's joints to the entity's transforms by name and the controller's
// clips to the slots of its layers, and exposes the controller's parameters by id, the humanoid IK
// goals and gaze point, the body inputs, layer weights and layer queries.
//
//   component->SetRig(rig);                        // initialises when the controller is set too
//   component->WriteFloatParameter(NameId("Speed"), 2.0f);
//   ... every frame, through the update manager's four entry points ...
//
// Life: the post-load hook initialises it on an active entity; the update manager lists it while it
// is enabled on an active entity (list A, or list B with the second-list flag); the batched update
// initialises a listed component lazily and steps it (animation_batch.h). A message from the
// controller, one of its clips or the rig that their data changed or is going away runs Cleanup:
// the next batch initialises again. A failed Initialize keeps what it made until the next Cleanup.
//
// Culling: with visibility culling 1 the component is posed only while one of the renderers under
// its transform is visible (it watches them); any other value poses it always.
//
// Stored form, after the EnableableComponent part, in all six passes (no version, no alignment after
// the two bytes): rig (typed reference), controller (typed reference), visibility culling (int32),
// root motion enabled (bool), second list (bool).
//
// Reports: LogMessage / LogMessageForObject with kAnimationStateSourceName and the line constants
// below. Main thread, except the job bodies of the batched update (StepState, StepRootAlignment,
// WritePoseToTransforms), which touch only this component, its runtime blocks and its bound
// transforms.

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/rig/controller_asset.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "animation/runtime_core/runtime_reports.h"
#include "core/blob/category_block_allocator.h"
#include "core/containers/grow_array.h"
#include "core/entities/enableable_component.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"
#include "core/math/vector3.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/object_id.h"
#include "core/objects/object_ref.h"
#include "services/dependents/dependents_list.h"

class ControllerAsset;
class KeyframeClip;
class RendererComponent;
class RigAsset;
class TransformComponent;

// Where the component's reports come from, and their lines.
inline constexpr const char* kAnimationStateSourceName = "animation_state_component.cpp";
inline constexpr int kAnimationStateFactoryLine = 119;
inline constexpr int kAnimationStateLineClipWithoutBlob = 1181;       // mode 0x200, the component's id
inline constexpr int kAnimationStateLineNoRigData = 1232;             // mode 1, the component's id
inline constexpr int kAnimationStateLineJointWithoutName = 1247;      // mode 1, the component's id
inline constexpr int kAnimationStateLineJointNotFound = 1256;         // mode 4, object id 0
inline constexpr int kAnimationStateLineHumanCurvesOnGeneric = 1050;  // mode 0x200, the component's id
inline constexpr int kAnimationStateLineHumanoidClipOnGeneric = 1056; // mode 0x200, the component's id
inline constexpr int kAnimationStateLineAlignmentRunning = 1619;      // mode 1
inline constexpr int kAnimationStateLineGoalIndex = 2079;             // mode 1, object id 0
inline constexpr int kAnimationStateLineAlignmentKind = 2090;         // mode 1, object id 0
inline constexpr int kAnimationStateLineLayerIndex = 2104;            // mode 1, object id 0
inline constexpr int kAnimationStateLineRigRefused = 2119;            // mode 0x200, the component's id
inline constexpr int kAnimationStateLineControllerRefused = 2123;     // mode 0x200, the component's id
inline constexpr int kAnimationStateLineOutOfMemory = 2127;           // mode 0x200, the component's id
inline constexpr int kAnimationStateLineClipRefused = 2131;           // mode 0x200, the component's id

// Visibility culling: 1 poses only while a watched renderer is visible; any other value always.
inline constexpr int32_t kAnimationCullUnlessVisible = 1;

// The alignment start time that means no alignment runs.
inline constexpr float kNoRootAlignment = -1.0f;
// Alignment target kinds (kAlignTarget*) are the runtime core's (runtime_blocks.h).

// Results of parameter access by id.
enum ParameterAccessResult : int32_t {
    kParameterAccessDone = 0,
    kParameterAccessWrongType = 1,
    kParameterAccessNoSuchId = 2,
    kParameterAccessNotInitialised = 3,
    kParameterAccessCurveDriven = 4,
};

// One clip of a layer's state with the weight it plays at (ListLayerClipWeights).
struct LayerClipWeight {
    ObjectId clip; // the controller clip list's entry (0: none)
    float weight;
};

// A layer's current or next state (DescribeLayerState).
struct LayerStateInfo {
    int32_t firstId = 0; // the state's name id
    float normalizedTime = 0.0f;
    float length = 0.0f;
    int32_t secondId = 0; // the state's tag id
    bool loop = false;
};

// A layer's running transition (DescribeLayerTransition).
struct LayerTransitionInfo {
    int32_t firstId = 0;
    int32_t secondId = 0;
    float normalizedTime = 0.0f;
};

// The record RootMotionMessage carries, payload {kMessageParameterRootMotion, record, 0}. A receiver
// that moves the root itself sets handled.
struct RootMotionDelta {
    Vector3 deltaPosition;
    Float4 rootRotation; // the memory root rotation, normalised
    float motionScalar;
    bool handled;
};

class AnimationStateComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(AnimationStateComponent, EnableableComponent, 95)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    AnimationStateComponent(MemCategory category, int32_t creationMode);
    // Cleanup, unlink from the controller, then the watched-renderer, joint-index and bound-transform
    // arrays are freed.
    ~AnimationStateComponent() override;

    // ======== Life cycle (animation_state_component.cpp)
    // Cleanup, then: rig, joint binding, rig blocks, controller, clip check, controller user link,
    // controller workspace, controller memory and clip binding, root pose, renderers. False at the
    // first step that fails; what was made stays until the next Cleanup.
    bool Initialize();
    // Releases every runtime block in a fixed order and unwatches the renderers.
    void Cleanup();
    bool IsInitialised() const { return memory_ != nullptr && controllerMemory_ != nullptr; }

    // EnableableComponent's post-load hook, then Initialize when the entity is active.
    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void AddToManager() override;
    void RemoveFromManager() override;
    // The integer of ForwardedIntMessage: applied as a pending input value (the state time every
    // state machine jumps to on the next state step).
    virtual void OnForwardedInt(int32_t value);

    RigAsset* GetRig() const;
    ObjectId GetRigId() const { return rig_; }
    // The reference takes the asset's id (0 for null), then Initialize.
    void SetRig(RigAsset* rig);
    // The references alone, as a load sets them: nothing is initialised or cleaned up.
    void SetRigId(ObjectId id) { rig_ = id; }
    void SetControllerId(ObjectId id) { controller_ = id; }
    ControllerAsset* GetController() const;
    ObjectId GetControllerId() const { return controller_; }
    // The reference takes the asset's id (0 for null); initialises again when the entity is active.
    void SetController(ControllerAsset* controller);

    int32_t GetVisibilityCulling() const { return visibilityCulling_; }
    // Nothing when unchanged; else stored and, on an active entity, the renderers watched afresh.
    void SetVisibilityCulling(int32_t culling);
    bool GetSecondList() const { return secondList_; }
    // Nothing when unchanged; else stored and the component moved to the other manager list.
    void SetSecondList(bool second);
    bool GetRootMotionEnabled() const { return rootMotionEnabled_; }
    void SetRootMotionEnabled(bool enabled) { rootMotionEnabled_ = enabled; }
    float GetPlaybackRate() const { return playbackRate_; }
    // Negative or NaN rates store 0.
    void SetPlaybackRate(float rate);
    // Flag 1 and the value; the next state phase takes the flag, every state phase the value.
    void SetPendingInput(float value);
    uint8_t GetPendingInputFlag() const { return pendingInputFlag_; }
    void ClearPendingInputFlag() { pendingInputFlag_ = 0; }
    float GetPendingInputValue() const { return pendingInputValue_; }

    // RigInput settings: no-op setters and 0 getters while the memory block is missing.
    float GetInputFloat() const;
    void SetInputFloat(float value);
    uint8_t GetInputFlagA() const;
    void SetInputFlagA(uint8_t value);
    uint8_t GetInputFlagB() const;
    void SetInputFlagB(uint8_t value);

    // --- Visibility.
    bool IsVisible() const { return visible_ != 0; }
    // Stores the flag; going from not visible to visible runs the immediate update
    // (animation_batch.cpp).
    void SetVisible(bool visible);
    // Unwatches every renderer; with culling 1 watches the first renderer of each entity under the
    // transform (depth first), else becomes visible.
    void WatchRenderers();
    void UnwatchRenderers();
    // The renderer callback: 0 became visible, 1 invisible, 2 going away.
    static void OnRendererVisibility(void* component, RendererComponent* renderer, int32_t event);
    bool AnyWatchedRendererVisible() const;
    GrowArray<RendererComponent*>& WatchedRenderers() { return watchedRenderers_; }

    // --- Manager list positions (animation_update_manager.cpp keeps them).
    int32_t GetListAIndex() const { return listAIndex_; }
    void SetListAIndex(int32_t index) { listAIndex_ = index; }
    int32_t GetListBIndex() const { return listBIndex_; }
    void SetListBIndex(int32_t index) { listBIndex_ = index; }

    // --- Runtime blocks (null until initialised).
    const RigData* GetRigData() const { return rigData_; }
    const ControllerData* GetControllerData() const { return controllerData_; }
    RigInput* GetInput() const { return input_; }
    RigWorkspace* GetWorkspace() const { return workspace_; }
    RigMemory* GetMemory() const { return memory_; }
    RigOutput* GetOutput() const { return output_; }
    ControllerMemory* GetControllerMemory() const { return controllerMemory_; }
    ControllerWorkspace* GetControllerWorkspace() const;
    LayerClipTable* GetClipTable() const { return clipTable_; }
    LayerBindingTable* GetBindingTable() const { return bindingTable_; }
    const uint32_t* GetBindingCounts() const { return bindingCounts_; }
    uint32_t GetBoundLayerCount() const { return boundLayerCount_; }
    CategoryBlockAllocator& RuntimeAllocator() { return runtimeAllocator_; }
    // A rig whose HumanoidMap's human skeleton has at least one joint.
    bool IsHumanoidRig() const;
    // The runtime core's report sink for the calls this component makes (runtime_reports.h).
    static void ReportRuntimeSink(void* component, int32_t kind, const char* text);

    // ======== Skeleton and clip binding (animation_state_binding.cpp)
    // Entry 0 is {the entity's transform, joint 0}; then every joint from 1 whose transform was
    // found by name under the entity's transform, in joint order.
    bool BindJointsToTransforms();
    void AllocateControllerMemory();
    // The layer's mask over the skeleton's joints, or null when no pair names one of them.
    static JointMask* BuildLayerMasks(const JointHierarchy& skeleton, const JointWeightMask& mask,
                                      BlobAllocator& allocator);
    void BindLayerClips();
    void ReleaseClipBindings();
    void ReleaseLayerMasks();
    // The first slot of the layer in the controller's clip list.
    uint32_t LayerClipBase(uint32_t layer) const;
    TransformComponent* HumanBoneToTransform(int32_t bone) const;
    bool IsBoundTransform(const TransformComponent* transform) const;
    // Current: the current state's clips weighted by 1 - f; else the next state's weighted by f
    // (empty outside a transition). False for an invalid layer.
    bool ListLayerClipWeights(int32_t layer, bool current, GrowArray<LayerClipWeight>& out) const;
    bool DescribeLayerState(int32_t layer, bool current, LayerStateInfo& out) const;
    bool DescribeLayerTransition(int32_t layer, LayerTransitionInfo& out) const;
    GrowArray<ObjectId>& BoundTransforms() { return boundTransforms_; }
    const GrowArray<ObjectId>& BoundTransforms() const { return boundTransforms_; }
    GrowArray<int32_t>& BoundJointIndexes() { return boundJointIndexes_; }
    const GrowArray<int32_t>& BoundJointIndexes() const { return boundJointIndexes_; }

    // ======== Root motion and root alignment (animation_state_root_motion.cpp)
    // The body of the state job (worker thread).
    void StepState();
    void StepRootAlignment(uint8_t completeNow);
    // Main thread after the state wave: root-motion message or transform move, then the root pose
    // read back from the transform.
    void WriteBackRootMotion();
    void ApplyRootMotion();
    // mask: x, y, z position mask and w rotation weight.
    void StartRootAlignment(const Vector3& position, const Float4& rotation, int32_t kind, const Float4& mask,
                            float start, float end);
    void StopRootAlignment(bool complete);
    bool IsRootAligning() const { return alignmentStartTime_ >= 0.0f; }
    void SetAlignmentTarget(uint32_t kind, float endValue);
    Vector3 GetMotionRootPosition() const;
    void SetMotionRootPosition(const Vector3& position);
    Float4 GetMotionRootRotation() const;
    void SetMotionRootRotation(const Float4& rotation);
    // Bit 0: the transform's world position into the root position; bit 1: its rotation.
    void SyncRootFromTransform(uint32_t flags);
    Vector3 GetStepPositionDelta() const { return rootMotionDeltaPosition_; }
    Float4 GetStepRotationDelta() const { return rootMotionDeltaRotation_; }
    Vector3 GetReferenceWorldPosition() const { return worldReferencePosition_; }
    Vector3 GetBodyWorldPlacement() const { return bodyWorldPosition_; }
    Float4 GetBodyWorldRotation() const { return bodyWorldRotation_; }
    float GetMotionScalar() const;
    float GetMemoryFloat() const;
    Vector3 GetBodyPlacement() const;
    Float4 GetBodyOrientation() const;
    Float4 GetAlignedPartRotation() const;
    float GetAlignmentStartTime() const { return alignmentStartTime_; }

    // ======== Parameter, goal and layer access (animation_state_access.cpp)
    ParameterAccessResult ReadFloatParameter(int32_t id, float& out) const;
    ParameterAccessResult WriteFloatParameter(int32_t id, float value);
    ParameterAccessResult ReadIntParameter(int32_t id, int32_t& out) const;
    ParameterAccessResult WriteIntParameter(int32_t id, int32_t value);
    ParameterAccessResult ReadBoolParameter(int32_t id, uint8_t& out) const;
    ParameterAccessResult WriteBoolParameter(int32_t id, uint8_t value);
    ParameterAccessResult ReadVectorParameter(int32_t id, Float4& out) const;
    ParameterAccessResult WriteVectorParameter(int32_t id, const Float4& value);
    ParameterAccessResult ReadVector3Parameter(int32_t id, Vector3& out) const;
    ParameterAccessResult WriteVector3Parameter(int32_t id, const Vector3& value);
    ParameterAccessResult ReadQuaternionParameter(int32_t id, Float4& out) const;
    ParameterAccessResult WriteQuaternionParameter(int32_t id, const Float4& value);
    ParameterAccessResult WriteFloatParameterDamped(int32_t id, float value, float dampTime, float timeStep);
    ParameterAccessResult IsParameterCurveDriven(int32_t id) const;

    Vector3 GetGoalPosition(int32_t goal) const;
    void SetGoalPosition(int32_t goal, const Vector3& position);
    Float4 GetGoalRotation(int32_t goal) const;
    void SetGoalRotation(int32_t goal, const Float4& rotation);
    float GetGoalPositionWeight(int32_t goal) const;
    void SetGoalPositionWeight(int32_t goal, float weight);
    float GetGoalRotationWeight(int32_t goal) const;
    void SetGoalRotationWeight(int32_t goal, float weight);
    void SetGazePoint(const Vector3& position);
    void SetGazeWeight(float weight);     // lane 0
    void SetGazeBodyWeight(float weight); // lane 1
    void SetGazeHeadWeight(float weight); // lane 2
    void SetGazeEyesWeight(float weight); // lane 3
    void SetBodyPlacement(const Vector3& position);
    void SetBodyOrientation(const Float4& rotation);

    bool IsValidLayerIndex(int32_t layer) const;
    int32_t CountLayers() const;
    CoreString LayerNameOf(int32_t layer) const;
    float LayerWeightOf(int32_t layer) const;
    bool AssignLayerWeight(int32_t layer, float weight);
    bool IsLayerTransitioning(int32_t layer) const;
    bool HasHumanoidRig() const;
    float GetHumanSizeFactor() const;

    void ReportRuntimeMessage(int32_t kind, const char* text) const;
    void ReportRuntimeNumber(int32_t kind, uint32_t number) const;

    // ======== Batched update (animation_batch.cpp)
    // The evaluated pose into the bound transforms from entry 1 on (worker thread).
    void WritePoseToTransforms();
    // Change mask 11 to each direct child of the entity's transform (main thread).
    void NotifyTransformsChanged();

private:
    template <class Pass> void TransferBinary(Pass& pass);
    void LinkControllerUser(ControllerAsset& controller);
    void UnlinkControllerUser();
    void WatchRenderersUnder(TransformComponent& transform);
    // A stored reference's asset when it is one of T, else null (ObjectRef::Resolve).
    template <class T> static T* ResolveAsset(ObjectId id);
    static void OnRigMessage(void* component, const MessageKind& message);
    // Goal k's workspace record; null (and a report) for k outside 0..3, null without the blocks.
    IkGoalState* GoalState(int32_t goal) const;
    void SetGazeWeightLane(int32_t lane, float weight);
    // The memory of the layer's state machine, or null when the layer or machine is missing.
    // Reads with Peek and never reports: the state job uses it too.
    const StateMachineMemory* LayerMachineMemory(uint32_t layer) const;
    // Bit 0: the entity transform's world position into the memory root (w = 0); bit 1: its world
    // rotation. Nothing without the memory block or the transform.
    void CopyRootFromTransform(uint32_t flags);

    int32_t listAIndex_;
    int32_t listBIndex_;
    uint8_t visible_;
    int32_t visibilityCulling_;
    ObjectId rig_;
    ObjectId controller_;
    CategoryBlockAllocator runtimeAllocator_;
    const RigData* rigData_;
    RigInput* input_;
    RigWorkspace* workspace_;
    RigMemory* memory_;
    RigOutput* output_;
    const ControllerData* controllerData_;
    ControllerMemory* controllerMemory_;
    LayerClipTable* clipTable_;       // table A
    LayerBindingTable* bindingTable_; // table B
    uint32_t* bindingCounts_;         // per bound layer, from the runtime allocator
    uint32_t boundLayerCount_;
    Vector3 rootMotionDeltaPosition_;
    Float4 rootMotionDeltaRotation_;
    Vector3 worldReferencePosition_;
    Vector3 bodyWorldPosition_;
    Float4 bodyWorldRotation_;
    float alignmentStartTime_;
    Vector3 alignmentTargetPosition_;
    Float4 alignmentTargetRotation_;
    Vector3 alignmentPositionMask_;
    float alignmentRotationWeight_;
    uint8_t completeAlignmentOnNextStep_;
    bool rootMotionEnabled_;
    bool secondList_;
    float playbackRate_;
    uint8_t pendingInputFlag_;
    float pendingInputValue_;
    GrowArray<ObjectId> boundTransforms_;
    GrowArray<int32_t> boundJointIndexes_;
    GrowArray<RendererComponent*> watchedRenderers_;
    ControllerUserNode controllerUserNode_;
    DependentLink rigLink_; // in the rig's dependents list while initialised from it
};

template <class T> T* AnimationStateComponent::ResolveAsset(ObjectId id) {
    return id != 0 ? ObjectAs<T>(ObjectRef::Resolve(id)) : nullptr;
}

// While it lives, the runtime core reports to the component (ReportRuntimeSink); the sink before
// it is put back afterwards. Main thread, around the core calls that may report.
class RuntimeReportScope {
public:
    explicit RuntimeReportScope(AnimationStateComponent& component);
    ~RuntimeReportScope();
    RuntimeReportScope(const RuntimeReportScope&) = delete;
    RuntimeReportScope& operator=(const RuntimeReportScope&) = delete;

private:
    RuntimeReportSink previous_ = nullptr;
    void* previousContext_ = nullptr;
};

// The class's factory and set-up entry under their own names.
AnimationStateComponent* CreateAnimationStateComponent(MemCategory category, int32_t creationMode);
// Registers the class callbacks of type 95 (registration, post-init, clean-up) and answers 95.
TypeId RegisterAnimationStateComponentClass();
// The post-initialisation callback: message handlers, the update manager, the CRC-32 table.
void AnimationStateComponentPostInit();
// The clean-up callback: the update manager goes.
void AnimationStateComponentCleanup();

// A depth-first search below (not including) the transform, children in list order, each child
// resolved in place; a child whose entity's name equals name exactly is returned before its own
// children are searched.
TransformComponent* FindChildTransformByName(TransformComponent* transform, const char* name);

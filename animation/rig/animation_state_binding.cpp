// AnimationStateComponent: joints bound to transforms, clips bound to layer slots, layer queries.

#include <cstring>
#include <string>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/layer_clip_binding.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/runtime_reports.h"
#include "animation/runtime_core/state_step_lookups.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_ref.h"
#include "services/log/log_service.h"

namespace {

// Ties rig joints to scene transforms and controller clips to layer slots, then answers questions
// about what a layer is playing. BindJointsToTransforms fills two parallel arrays that
// HumanBoneToTransform and IsBoundTransform read later. AllocateControllerMemory makes the slot
// tables, the controller memory and the layer masks and ends in BindLayerClips, which binds
// nothing unless the controller workspace already exists. The layer queries go through
// ViewLayerMachine, which brings together a machine's fixed data, its memory and its workspace.
// Slots are numbered per layer while the controller keeps one clip list, so LayerClipBase supplies
// the offset between the two.
const StateMachineData* MachineOfLayer(const ControllerData& controller, const LayerData& layer) {
    return StateStepLookups::RecordAt(controller.stateMachines, layer.stateMachineIndex);
}

// The layer's state machine in the controller, its memory and its workspace, or nulls when any is
// missing: a layer whose machine index is out of range has no states to describe.
struct LayerMachineView {
    const LayerData* layer = nullptr;
    const StateMachineData* machine = nullptr;
    const StateMachineMemory* memory = nullptr;
    const StateMachineWorkspace* workspace = nullptr;
};

// The layer's record names a machine index, and that one index selects the entry in the machine
// list, in the memory and in the workspace. Layers that name the same machine therefore see the
// same memory and workspace.
LayerMachineView ViewLayerMachine(const ControllerData* controller, const ControllerMemory* memory,
                                  const ControllerWorkspace* workspace, int32_t layer) {
    LayerMachineView view;
    // The sign is tested before the cast below; -1 would otherwise become 4294967295.
    if (controller == nullptr || memory == nullptr || workspace == nullptr || layer < 0)
        return view;
    const LayerData* data = StateStepLookups::RecordAt(controller->layers, static_cast<uint32_t>(layer));
    const StateMachineData* machine = data != nullptr ? MachineOfLayer(*controller, *data) : nullptr;
    // A missing layer record leaves m at 0, but machine is null as well then, so index 0 is not
    // used by mistake.
    const uint32_t m = data != nullptr ? data->stateMachineIndex : 0;
    if (machine == nullptr || m >= memory->machines.count || m >= workspace->machineCount)
        return view;
    // The four fields are filled together after the last check, so a caller that finds machine set
    // may use the other three without testing them.
    view.layer = data;
    view.machine = machine;
    view.memory = &memory->machines.Peek()[m];
    view.workspace = &workspace->machines[m];
    return view;
}

} // namespace

// Searches depth first: a child's own name is compared, then its whole subtree, before the next
// sibling is looked at. With duplicate names the first match in that order wins. The starting
// transform itself is not compared, and the match is case sensitive.
TransformComponent* FindChildTransformByName(TransformComponent* transform, const char* name) {
    if (transform == nullptr || name == nullptr)
        return nullptr;
    // The count is read again each time: resolving a child may load objects into the list.
    for (int32_t i = 0; i < transform->GetChildCount(); ++i) {
        TransformComponent* child = transform->GetChild(i);
        if (child == nullptr)
            continue;
        // A child without an entity cannot match, but its descendants are still searched.
        SceneEntity* entity = child->GetEntity();
        if (entity != nullptr && std::strcmp(entity->GetName(), name) == 0)
            return child;
        if (TransformComponent* found = FindChildTransformByName(child, name))
            return found;
    }
    return nullptr;
}

// Entry i of boundTransforms_ belongs to entry i of boundJointIndexes_. A joint without a
// transform is left out of both arrays, so a position in them is not a joint index: with joints 0
// to 3 and joint 2 not found, the indexes are 0, 1, 3. Missing rig data or a nameless joint fails
// the whole call; a missing transform only logs a warning.
bool AnimationStateComponent::BindJointsToTransforms() {
    boundTransforms_.Destroy();
    boundJointIndexes_.Destroy();
    RigAsset* rig = GetRig();
    const RigData* rigData = rig != nullptr ? rig->GetRigData() : nullptr;
    const JointHierarchy* skeleton = rigData != nullptr ? rigData->skeleton.Peek() : nullptr;
    if (skeleton == nullptr) {
        LogMessage("The animation state has no rig data to bind", 0, kAnimationStateSourceName,
                   kAnimationStateLineNoRigData, kLogModeError, GetId(), 0);
        return false;
    }
    const IdNameTable& names = rig->GetIdNameTable();
    SceneEntity* entity = GetEntity();
    TransformComponent* own = entity != nullptr ? entity->GetTransform() : nullptr;
    // Joint 0 is bound to the component's own transform without a name lookup, which is why the
    // loop starts at 1. The entry is pushed even without a transform, as id 0, to keep both arrays
    // in step.
    boundTransforms_.PushBack(own != nullptr ? own->GetId() : 0);
    boundJointIndexes_.PushBack(0);
    const uint32_t* pathIds = skeleton->pathIds.Peek();
    for (uint32_t j = 1; j < skeleton->jointCount; ++j) {
        // Without a path table the lookup is made with id 0 for each joint.
        const CoreString name = names.Lookup(static_cast<int32_t>(pathIds != nullptr ? pathIds[j] : 0));
        if (name.empty()) {
            LogMessage("A joint of the rig has no name; the animation state binds no transforms", 0,
                       kAnimationStateSourceName, kAnimationStateLineJointWithoutName, kLogModeError, GetId(),
                       0);
            // Both arrays are emptied again so that a failed call leaves no partial binding
            // behind.
            boundTransforms_.Destroy();
            boundJointIndexes_.Destroy();
            return false;
        }
        // Only the name decides. The joint's parent in the skeleton is not compared with the
        // transform's parent, so two joints of one name get the same transform.
        TransformComponent* found = FindChildTransformByName(own, name.c_str());
        if (found == nullptr) {
            LogMessageForObject(
                FormatToString("No transform named '%s' under the character; its joint stays unbound",
                               name.c_str())
                    .c_str(),
                0, kAnimationStateSourceName, kAnimationStateLineJointNotFound, kLogModeWarning, 0);
            continue;
        }
        boundTransforms_.PushBack(found->GetId());
        boundJointIndexes_.PushBack(static_cast<int32_t>(j));
    }
    return true;
}

// Builds everything that depends on both controller and rig. The old bindings and masks go first
// because they are reached through the tables and the controller memory replaced below. Without
// controller or rig data the call ends after that release.
void AnimationStateComponent::AllocateControllerMemory() {
    ReleaseClipBindings();
    ReleaseLayerMasks();
    if (controllerData_ == nullptr || rigData_ == nullptr)
        return;
    // Core reports go to this component until the function returns. BindLayerClips opens a scope
    // of its own inside this one, and its end puts this one back.
    RuntimeReportScope reports(*this);
    clipTable_ = AnimationRuntimeCore::CreateLayerClipTable(*controllerData_, runtimeAllocator_);
    bindingTable_ = AnimationRuntimeCore::CreateLayerBindingTable(*controllerData_, runtimeAllocator_);
    // The masks hanging from this block were released at the top; freeing the block first would
    // lose the way to them.
    if (controllerMemory_ != nullptr)
        AnimationRuntimeCore::FreeControllerMemory(controllerMemory_, runtimeAllocator_);
    controllerMemory_ =
        AnimationRuntimeCore::CreateControllerMemory(*controllerData_, *rigData_, runtimeAllocator_);
    const JointHierarchy* skeleton = rigData_->skeleton.Peek();
    if (controllerMemory_ != nullptr && skeleton != nullptr) {
        RelativePointer<JointMask>* masks = controllerMemory_->layerMasks.Peek();
        // Both counts bound the loop, since the layer records and the mask entries are separate
        // arrays. A layer without a weight mask keeps the entry that the new memory came with.
        for (uint32_t l = 0; l < controllerData_->layers.count && l < controllerMemory_->layerMasks.count;
             ++l) {
            const LayerData* layer = StateStepLookups::RecordAt(controllerData_->layers, l);
            const JointWeightMask* weights = layer != nullptr ? layer->jointWeightMask.Peek() : nullptr;
            if (weights != nullptr)
                masks[l].Set(BuildLayerMasks(*skeleton, *weights, runtimeAllocator_));
        }
    }
    // The rig memory refers to the same block, so it is set again after each reallocation;
    // otherwise it would still lead to the freed one.
    if (memory_ != nullptr)
        memory_->controllerMemory.Set(controllerMemory_);
    // Comes last because binding reads both tables and the controller memory made above.
    BindLayerClips();
}

// Turns the out parameter into a return value. It starts as null, so a build that writes nothing
// yields null.
JointMask* AnimationStateComponent::BuildLayerMasks(const JointHierarchy& skeleton,
                                                    const JointWeightMask& mask, BlobAllocator& allocator) {
    JointMask* made = nullptr;
    BuildLayerJointMask(skeleton, mask, allocator, made);
    return made;
}

// Gives each layer slot the clip it plays. It may be called again on the same tables: the counts
// are made anew and slots bound before are released first. The counts and the controller's clip
// users are refreshed even when a missing table or workspace then ends the call.
void AnimationStateComponent::BindLayerClips() {
    ControllerAsset* controller = GetController();
    if (controller == nullptr || controllerData_ == nullptr || rigData_ == nullptr)
        return;
    const bool humanoid = IsHumanoidRig();
    const uint32_t layerCount = controllerData_->layers.count;
    if (bindingCounts_ != nullptr)
        runtimeAllocator_.Deallocate(bindingCounts_);
    bindingCounts_ = nullptr;
    if (layerCount != 0) {
        // One 32-bit count per layer: three layers take 3 * 4 = 12 bytes.
        const uint32_t bytes = layerCount * static_cast<uint32_t>(sizeof(uint32_t));
        runtimeAllocator_.NoteAllocation(bytes, layerCount, 4, "UInt32", 0, 0);
        bindingCounts_ = static_cast<uint32_t*>(runtimeAllocator_.Allocate(bytes, 4));
        if (bindingCounts_ != nullptr)
            std::memset(bindingCounts_, 0, bytes);
    }
    // Follows the array and not the controller, so a failed allocation gives 0 and no reader is
    // told of counts that do not exist.
    boundLayerCount_ = bindingCounts_ != nullptr ? layerCount : 0;
    controller->RebuildClipUsers();

    ControllerWorkspace* workspace = GetControllerWorkspace();
    // The counts are also null when the controller has no layers, so such a controller stops here
    // with nothing to bind.
    if (clipTable_ == nullptr || bindingTable_ == nullptr || workspace == nullptr ||
        bindingCounts_ == nullptr)
        return;
    RuntimeReportScope reports(*this);
    // Slots bound by an earlier call give their blocks back before they are bound again.
    ReleaseClipSlots(*bindingTable_, &workspace->clipMemories, runtimeAllocator_);
    ClipSlotContext context;
    context.rig = rigData_;
    context.controller = controllerData_;
    context.controllerMemory = controllerMemory_;
    context.referenceParts = output_ != nullptr ? &output_->scratch : nullptr;
    context.humanoid = humanoid;
    context.allocator = &runtimeAllocator_;
    const std::vector<ObjectId>& clips = controller->ClipReferences();
    LayerClipMemoryTable& memories = workspace->clipMemories;
    // Warnings change nothing else.
    auto warn = [this](int line, const std::string& text) {
        LogMessageForObject(text.c_str(), 0, kAnimationStateSourceName, line, kLogModeRefusal, GetId());
    };
    // Layer and slot address the tables, while index addresses the controller's clip list.
    ForEachLayerSlot(
        *clipTable_, memories, static_cast<uint32_t>(clips.size()), bindingCounts_,
        [&](uint32_t layer, uint32_t slot, uint32_t index) {
            // A clip that does not resolve, or has no motion blob, still reaches BindClipSlot with
            // a null blob, so the slot is not skipped.
            KeyframeClip* clip = ResolveAsset<KeyframeClip>(clips[index]);
            const ClipMotionBlob* blob = clip != nullptr ? clip->GetFilledMotionBlob() : nullptr;
            bool drivesHumanJoints = false;
            BindClipSlot(context, IsAdditiveLayer(*controllerData_, layer), blob,
                         clip != nullptr ? KeyframeClipRuntimeValue(*clip) : 0,
                         clipTable_->layers[layer][slot], memories.layers[layer][slot],
                         bindingTable_->layers[layer][slot], &drivesHumanJoints);
            // At most one of the two warnings can apply to a slot, as this one needs a humanoid
            // rig and the next a generic one.
            if (clip != nullptr && humanoid && drivesHumanJoints && !clip->IsKindThree())
                warn(kAnimationStateLineHumanCurvesOnGeneric,
                     FormatToString(
                         "%s: clip '%s' drives human joints of the humanoid rig with generic curves",
                         GetName(), clip->GetName()));
            if (clip != nullptr && !humanoid && clip->IsKindThree())
                warn(kAnimationStateLineHumanoidClipOnGeneric,
                     FormatToString("%s: humanoid clip '%s' does not play on a generic rig", GetName(),
                                    clip->GetName()));
            // A slot whose blocks could not be had stays as it is; the core has reported.
            return true;
        });
}

// Slot contents are released before the tables that lead to them. The clip memories belong to the
// controller workspace, so this has to run before that workspace is freed. All pointers end as
// null, which makes a second call harmless.
void AnimationStateComponent::ReleaseClipBindings() {
    if (bindingTable_ != nullptr) {
        ControllerWorkspace* workspace = GetControllerWorkspace();
        ReleaseClipSlots(*bindingTable_, workspace != nullptr ? &workspace->clipMemories : nullptr,
                         runtimeAllocator_);
        AnimationRuntimeCore::FreeLayerTable(bindingTable_, runtimeAllocator_);
    }
    // Table A and the counts go too when table B was never made, so neither outlives a release.
    if (clipTable_ != nullptr)
        AnimationRuntimeCore::FreeLayerTable(clipTable_, runtimeAllocator_);
    if (bindingCounts_ != nullptr)
        runtimeAllocator_.Deallocate(bindingCounts_);
    clipTable_ = nullptr;
    bindingTable_ = nullptr;
    bindingCounts_ = nullptr;
    boundLayerCount_ = 0;
}

// Needs controllerMemory_ still allocated, as the masks are found through it. The memory block
// itself stays.
void AnimationStateComponent::ReleaseLayerMasks() {
    if (controllerMemory_ != nullptr)
        ReleaseJointMasks(*controllerMemory_, runtimeAllocator_);
}

// Adds up the slots of all layers before this one. With 3, 2 and 4 slots, layer 0 starts at 0,
// layer 1 at 3 and layer 2 at 5; a layer past the end gets the total, 9.
uint32_t AnimationStateComponent::LayerClipBase(uint32_t layer) const {
    if (controllerData_ == nullptr)
        return 0;
    uint64_t base = 0;
    for (uint32_t l = 0; l < layer && l < controllerData_->layers.count; ++l)
        base += AnimationRuntimeCore::LayerSlotCount(*controllerData_, l);
    // The sum is kept in 64 bits and capped, because a wrapped value would point at an unrelated
    // clip near the start of the list.
    return base > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(base);
}

// Goes from the bone to a joint of the human skeleton, from there by path id to a joint of the
// rig's skeleton, and then to the transform bound to it. Null comes back when any step fails,
// including when the joint was left unbound.
TransformComponent* AnimationStateComponent::HumanBoneToTransform(int32_t bone) const {
    RigAsset* rig = GetRig();
    const RigData* rigData = rig != nullptr ? rig->GetRigData() : nullptr;
    if (rigData == nullptr)
        return nullptr;
    const int32_t h = rig->HumanBoneToJoint(bone);
    const HumanoidMap* map = rigData->humanoidMap.Peek();
    const JointHierarchy* human = map != nullptr ? map->humanSkeleton.Peek() : nullptr;
    const JointHierarchy* skeleton = rigData->skeleton.Peek();
    // A map whose bones name joints past the human skeleton is read no further.
    if (h < 0 || human == nullptr || skeleton == nullptr || static_cast<uint32_t>(h) >= human->jointCount ||
        human->pathIds.Peek() == nullptr)
        return nullptr;
    // The two skeletons number their joints separately, so the path id serves as the common key.
    const int32_t joint = AnimationRuntimeCore::FindJointByPathId(*skeleton, human->pathIds.Peek()[h]);
    if (joint < 0)
        return nullptr;
    // A search is needed because unbound joints leave no entry, so the joint index cannot be used
    // as a position.
    for (uint32_t i = 0; i < boundJointIndexes_.size() && i < boundTransforms_.size(); ++i) {
        if (boundJointIndexes_[i] == joint)
            return ResolveAsset<TransformComponent>(boundTransforms_[i]);
    }
    return nullptr;
}

// A null transform is refused before the loop; otherwise a stored id that resolves to nothing
// would count as a match.
bool AnimationStateComponent::IsBoundTransform(const TransformComponent* transform) const {
    if (transform == nullptr)
        return false;
    for (uint32_t i = 0; i < boundTransforms_.size(); ++i) {
        if (ResolveAsset<TransformComponent>(boundTransforms_[i]) == transform)
            return true;
    }
    return false;
}

// Lists the clips of the current state, or of the next one while a transition runs, with their
// share of the blend. True with an empty list means that nothing plays there; false means a bad
// layer index or an array that could not be resized.
bool AnimationStateComponent::ListLayerClipWeights(int32_t layer, bool current,
                                                   GrowArray<LayerClipWeight>& out) const {
    if (!IsValidLayerIndex(layer))
        return false;
    const LayerMachineView view =
        ViewLayerMachine(controllerData_, controllerMemory_, GetControllerWorkspace(), layer);
    const BlendResult* result = nullptr;
    float scale = 0.0f;
    if (view.machine != nullptr && view.layer->motionSetIndex < view.workspace->motionSetCount) {
        // The weight splits the layer between both states. At 0.25 a current clip of weight 0.8 is
        // listed as 0.8 * 0.75 = 0.6, and a next clip of weight 1 as 0.25.
        const float f = view.workspace->transitionWeight;
        if (current) {
            result = &view.workspace->current[view.layer->motionSetIndex];
            scale = 1.0f - f;
        } else if (view.memory->inTransition != 0) {
            // Read only during a transition; outside one, result stays null and the list comes out
            // empty.
            result = &view.workspace->next[view.layer->motionSetIndex];
            scale = f;
        }
    }
    const uint32_t count = result != nullptr ? result->count : 0;
    if (!ResizeScratchArray(out, count))
        return false;
    ControllerAsset* controller = GetController();
    const std::vector<ObjectId>* clips = controller != nullptr ? &controller->ClipReferences() : nullptr;
    const uint64_t base = LayerClipBase(static_cast<uint32_t>(layer));
    for (uint32_t i = 0; i < count; ++i) {
        // Slot 1 of a layer whose base is 5 is clip 6 of the controller. The 64-bit sum keeps a
        // capped base from wrapping back to a low position.
        const uint64_t position = base + result->slots[i];
        // A slot past the clip list was bound to nothing.
        const ObjectId clip = clips != nullptr && position < clips->size() ? (*clips)[position] : 0;
        out[i] = LayerClipWeight{clip, result->weights[i] * scale};
    }
    return true;
}

// Fills out only after every check has passed, so a false return leaves the caller's struct as it
// was.
bool AnimationStateComponent::DescribeLayerState(int32_t layer, bool current, LayerStateInfo& out) const {
    if (!IsValidLayerIndex(layer))
        return false;
    const LayerMachineView view =
        ViewLayerMachine(controllerData_, controllerMemory_, GetControllerWorkspace(), layer);
    if (view.machine == nullptr)
        return false;
    const StateMachineMemory& machine = *view.memory;
    // Outside a transition there is no next state. UINT32_MAX lies past the state list, so the
    // lookup gives null and the call returns false.
    const uint32_t state =
        current ? machine.currentState : (machine.inTransition != 0 ? machine.nextState : UINT32_MAX);
    const StateData* data = StateStepLookups::RecordAt(view.machine->states, state);
    if (data == nullptr)
        return false;
    const bool next = !current;
    out.firstId = static_cast<int32_t>(data->firstId);
    out.normalizedTime = next ? machine.nextTime : machine.currentTime;
    out.length = next ? machine.nextLength : machine.currentLength;
    out.secondId = static_cast<int32_t>(data->secondId);
    out.loop = data->loop;
    return true;
}

// Answers only while the layer is in a transition. The record is looked up from the state being
// left and the index kept in memory, and out is untouched on false.
bool AnimationStateComponent::DescribeLayerTransition(int32_t layer, LayerTransitionInfo& out) const {
    if (!IsValidLayerIndex(layer))
        return false;
    const LayerMachineView view =
        ViewLayerMachine(controllerData_, controllerMemory_, GetControllerWorkspace(), layer);
    if (view.machine == nullptr || view.memory->inTransition == 0)
        return false;
    const StateMachineMemory& machine = *view.memory;
    const TransitionData* transition =
        AnimationRuntimeCore::FindTransition(*view.machine, machine.currentState, machine.transitionIndex);
    if (transition == nullptr)
        return false;
    out.firstId = static_cast<int32_t>(transition->firstId);
    out.secondId = static_cast<int32_t>(transition->secondId);
    // As the core weighs the transition: its share of the duration so far.
    const float t =
        machine.transitionDuration > 0.0f ? machine.transitionTime / machine.transitionDuration : 1.0f;
    // Kept within 0 to 1: 0.15 s of 0.6 s gives 0.25, and 0.9 s of 0.6 s gives 1.5, cut to 1. A
    // duration of zero counts as finished, which also avoids the division.
    out.normalizedTime = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return true;
}

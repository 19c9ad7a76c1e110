#include "animation/rig/character_blocks.h"

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/state_machine.h"
#include "core/memory/category_stl_allocator.h"

namespace {

bool IsHumanoid(const RigData& rig) {
    const HumanoidMap* map = rig.humanoidMap.Peek();
    const JointHierarchy* human = map != nullptr ? map->humanSkeleton.Peek() : nullptr;
    return human != nullptr && human->jointCount > 0;
}

// A path id of 0 is the character's own transform, joint 0, whatever the skeleton's ids say.
int32_t JointOfPathId(const JointHierarchy& skeleton, uint32_t pathId) {
    return pathId == 0 ? 0 : AnimationRuntimeCore::FindJointByPathId(skeleton, pathId);
}

// The layer's joint mask from its controller layer's weights, over the joints the rig has; a layer
// whose weights name none of them has no mask. False when the mask cannot be made.
bool BuildLayerMask(const JointHierarchy& skeleton, const JointWeightMask& weights, BlobAllocator& allocator,
                    RelativePointer<JointMask>& mask) {
    CoreVector<JointMaskPair> pairs;
    const JointWeight* entries = weights.weights.Peek();
    for (uint32_t i = 0; entries != nullptr && i < weights.weights.count; ++i) {
        const int32_t joint = JointOfPathId(skeleton, entries[i].pathId);
        if (joint >= 0)
            pairs.push_back(JointMaskPair{joint, entries[i].weight});
    }
    if (pairs.empty())
        return true;
    mask.Set(
        AnimationRuntimeCore::CreateJointMask(static_cast<uint32_t>(pairs.size()), pairs.data(), allocator));
    return !mask.IsNull();
}

bool BuildLayerMasks(const RigData& rig, const ControllerData& controller, BlobAllocator& allocator,
                     ControllerMemory& memory) {
    const RelativePointer<LayerData>* layers = controller.layers.Peek();
    RelativePointer<JointMask>* masks = memory.layerMasks.Peek();
    for (uint32_t l = 0; l < controller.layers.count && l < memory.layerMasks.count; ++l) {
        const JointWeightMask* weights = layers[l].Peek()->jointWeightMask.Peek();
        if (weights != nullptr && !BuildLayerMask(*rig.skeleton.Peek(), *weights, allocator, masks[l]))
            return false;
    }
    return true;
}

// Which joint and pose part each of the blob's curves drives, and which parameters its curves drive.
void BindClipCurves(const RigData& rig, const ControllerData& controller, const ClipMotionBlob& blob,
                    ClipBinding& binding, ControllerMemory& memory) {
    const ClipCurveData* data = blob.curveData.Peek();
    const ValueLayoutTable* layout = data != nullptr ? data->layout.Peek() : nullptr;
    const ValueLayoutEntry* entries = layout != nullptr ? layout->entries.Peek() : nullptr;
    if (entries == nullptr)
        return;
    const JointHierarchy& skeleton = *rig.skeleton.Peek();
    const ValueLayoutTable* parameters = controller.parameterLayout.Peek();
    for (uint32_t k = 0; k < layout->entries.count; ++k) {
        const ValueLayoutEntry& entry = entries[k];
        if (entry.attribute == kAttributeParameter && parameters != nullptr) {
            const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(*parameters, entry.id);
            if (p >= 0 && static_cast<uint32_t>(p) < memory.curveDriven.count)
                memory.curveDriven.Peek()[p] = 1;
            continue;
        }
        const int32_t code = AnimationRuntimeCore::PosePartOfAttribute(entry.attribute);
        const int32_t joint = code == kPosePartNone ? -1 : JointOfPathId(skeleton, entry.id);
        if (joint >= 0 && k < binding.pairCount)
            binding.pairs[k] = ClipBindingPair{joint, code};
    }
}

// Every slot of every layer from the clip list, in order; false when a clip's blocks cannot be made.
bool BindLayerClips(const CharacterClip* clipList, uint32_t clipCount, BlobAllocator& allocator,
                    CharacterBlocks& blocks) {
    LayerClipMemoryTable& memories = blocks.controllerWorkspace->clipMemories;
    const RigData& rig = *blocks.rig;
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    const RelativePointer<LayerData>* layers = blocks.controller->layers.Peek();
    uint32_t cursor = 0;
    for (uint32_t l = 0; l < blocks.clips->layerCount && l < memories.layerCount; ++l) {
        const bool additive = layers[l].Peek()->blendMode == kLayerBlendAdditive;
        for (uint32_t s = 0; s < blocks.clips->slotCounts[l] && cursor < clipCount; ++s, ++cursor) {
            const CharacterClip& clip = clipList[cursor];
            if (clip.blob == nullptr)
                continue;
            blocks.clips->layers[l][s] = LayerClipEntry{clip.blob, clip.runtimeValue};
            ClipMemory*& memory = memories.layers[l][s];
            ClipBinding*& binding = blocks.bindings->layers[l][s];
            memory = AnimationRuntimeCore::CreateClipMemory(clip.blob, allocator);
            binding = AnimationRuntimeCore::CreateClipBinding(clip.blob, additive && blocks.humanoid,
                                                              additive ? skeleton : nullptr, allocator);
            if (memory == nullptr || binding == nullptr)
                return false;
            BindClipCurves(rig, *blocks.controller, *clip.blob, *binding, *blocks.controllerMemory);
            if (additive) {
                // An additive layer adds its clips' motion over their first frame.
                AnimationRuntimeCore::SampleClip(clip.blob, SampleClipInput{}, *memory, binding);
                AnimationRuntimeCore::BuildAdditiveReference(rig, *binding, blocks.output->scratch,
                                                             rig.defaultPose.Peek(), clip.blob, *memory,
                                                             binding->pairs);
                if (blocks.humanoid)
                    AnimationRuntimeCore::BuildHumanAdditiveReference(binding->human, memory->human, 0);
            }
        }
    }
    return true;
}

void ReleaseClipBindings(CharacterBlocks& blocks, BlobAllocator& allocator) {
    if (blocks.bindings == nullptr)
        return;
    LayerClipMemoryTable* memories =
        blocks.controllerWorkspace != nullptr ? &blocks.controllerWorkspace->clipMemories : nullptr;
    for (uint32_t l = 0; l < blocks.bindings->layerCount; ++l) {
        for (uint32_t s = 0; s < blocks.bindings->slotCounts[l]; ++s) {
            ClipMemory** memory =
                memories != nullptr && l < memories->layerCount && s < memories->slotCounts[l]
                    ? &memories->layers[l][s]
                    : nullptr;
            if (memory != nullptr && *memory != nullptr)
                AnimationRuntimeCore::FreeClipMemory(*memory, allocator);
            if (memory != nullptr)
                *memory = nullptr;
            if (blocks.bindings->layers[l][s] != nullptr)
                AnimationRuntimeCore::FreeClipBinding(blocks.bindings->layers[l][s], allocator);
        }
    }
    AnimationRuntimeCore::FreeLayerTable(blocks.bindings, allocator);
    blocks.bindings = nullptr;
}

void ReleaseLayerMasks(CharacterBlocks& blocks, BlobAllocator& allocator) {
    if (blocks.controllerMemory == nullptr)
        return;
    RelativePointer<JointMask>* masks = blocks.controllerMemory->layerMasks.Peek();
    for (uint32_t l = 0; l < blocks.controllerMemory->layerMasks.count; ++l) {
        if (masks[l].Peek() != nullptr)
            AnimationRuntimeCore::FreeJointMask(masks[l].Peek(), allocator);
        masks[l].Set(nullptr);
    }
}

} // namespace

bool CreateCharacterBlocks(const RigData& rig, const ControllerData& controller,
                           const CharacterClip* clipList, uint32_t clipCount, BlobAllocator& allocator,
                           CharacterBlocks& blocks) {
    using namespace AnimationRuntimeCore;
    blocks = CharacterBlocks{};
    blocks.rig = &rig;
    blocks.controller = &controller;
    blocks.humanoid = IsHumanoid(rig);
    blocks.memory = CreateRigMemory(rig, allocator);
    blocks.input = CreateRigInput(rig, allocator);
    blocks.output = CreateRigOutput(rig, allocator);
    blocks.workspace = CreateRigWorkspace(rig, allocator);
    blocks.controllerWorkspace = CreateControllerWorkspace(controller, rig, allocator);
    blocks.clips = CreateLayerClipTable(controller, allocator);
    blocks.bindings = CreateLayerBindingTable(controller, allocator);
    blocks.controllerMemory = CreateControllerMemory(controller, rig, allocator);
    bool ok = blocks.memory != nullptr && blocks.input != nullptr && blocks.output != nullptr &&
              blocks.workspace != nullptr && blocks.controllerWorkspace != nullptr &&
              blocks.clips != nullptr && blocks.bindings != nullptr && blocks.controllerMemory != nullptr;
    if (ok) {
        blocks.output->controllerWorkspace = blocks.controllerWorkspace;
        blocks.memory->controllerMemory.Set(blocks.controllerMemory);
        ok = BuildLayerMasks(rig, controller, allocator, *blocks.controllerMemory) &&
             BindLayerClips(clipList, clipCount, allocator, blocks);
    }
    if (!ok)
        FreeCharacterBlocks(blocks, allocator);
    return ok;
}

void FreeCharacterBlocks(CharacterBlocks& blocks, BlobAllocator& allocator) {
    using namespace AnimationRuntimeCore;
    ReleaseClipBindings(blocks, allocator);
    if (blocks.clips != nullptr)
        FreeLayerTable(blocks.clips, allocator);
    ReleaseLayerMasks(blocks, allocator);
    if (blocks.memory != nullptr)
        FreeRigBlock(blocks.memory, allocator);
    if (blocks.controllerMemory != nullptr)
        FreeControllerMemory(blocks.controllerMemory, allocator);
    if (blocks.input != nullptr)
        FreeRigBlock(blocks.input, allocator);
    if (blocks.workspace != nullptr)
        FreeRigWorkspace(blocks.workspace, allocator);
    if (blocks.controllerWorkspace != nullptr)
        FreeControllerWorkspace(blocks.controllerWorkspace, allocator);
    if (blocks.output != nullptr)
        FreeRigOutput(blocks.output, allocator);
    blocks = CharacterBlocks{};
}

void StepCharacter(CharacterBlocks& blocks, float step) {
    using namespace AnimationRuntimeCore;
    const RigData& rig = *blocks.rig;
    const ControllerData& controller = *blocks.controller;
    RigInput& input = *blocks.input;
    RigWorkspace& workspace = *blocks.workspace;
    RigMemory& memory = *blocks.memory;
    RigOutput& output = *blocks.output;
    input.stepValue = step;
    AdvanceStates(rig, input, workspace, memory, output, controller);
    EvaluateStateClips(rig, input, workspace, memory, output, controller, blocks.clips, blocks.bindings);
    if (blocks.humanoid) {
        // The core keeps the evaluated body in human units; the root integration wants it scaled.
        workspace.evaluatedBodyPosition =
            Float4Scale(workspace.evaluatedBodyPosition, rig.humanoidMap.Peek()->humanScale);
    }
    CompleteStateStep(rig, input, workspace, memory, output);
    // A pending input is taken by one step only.
    input.pendingInputFlag = 0;
    if (blocks.humanoid) {
        blocks.controllerWorkspace->ikPassFlag = 1;
        EvaluateHumanPose(rig, input, workspace, memory, output, controller);
        SolveIk(rig, input, workspace, memory, output, controller);
        RetargetIkPose(rig, input, workspace, memory, output, controller);
    }
    if (step != 0.0f)
        memory.firstEvaluation = 0;
}

float* FindFloatParameter(CharacterBlocks& blocks, const char* name) {
    const ValueLayoutTable* layout = blocks.controller->parameterLayout.Peek();
    if (layout == nullptr || blocks.controllerMemory == nullptr)
        return nullptr;
    const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(*layout, AnimationRuntimeCore::NameId(name));
    if (p < 0)
        return nullptr;
    const ValueLayoutEntry& entry = layout->entries.Peek()[p];
    ParameterValues& values = blocks.controllerMemory->values;
    if (entry.valueType != kParameterTypeFloat || entry.index >= values.floats.count)
        return nullptr;
    return values.floats.Peek() + entry.index;
}

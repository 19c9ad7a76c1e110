/*
 * Builds and frees the blocks a character's layers need to play clips: joint masks, clip memories
 * and bindings. BindClipSlot creates a slot's blocks, has BindClipCurves resolve the layout
 * entries to joints or controller parameters, and then, for an additive layer, samples the clip to
 * build its reference. The release functions accept partly filled slots, so they also clean up
 * after a bind that failed midway. They must run while the tables still exist and with the
 * allocator that made the blocks.
 */
#include "animation/rig/layer_clip_binding.h"

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/containers/grow_array.h"
#include "core/memory/mem_category.h"

namespace {

// The layout entries a binding may read: a blob whose counts disagree has none.
uint32_t BindableCurveCount(const ClipCurveData& data, const ValueLayoutTable& layout,
                            const ClipBinding& binding) {
    // The smallest of the three counts wins: 12 curves, 10 layout entries and 0 pairs bind
    // nothing. The minimum is taken in 64 bits and narrowed last, so no large curve count is cut
    // before it is compared.
    uint64_t count = data.CurveCount();
    count = layout.entries.count < count ? layout.entries.count : count;
    count = binding.pairCount < count ? binding.pairCount : count;
    return static_cast<uint32_t>(count);
}

bool IsHumanJoint(const RigData& rig, int32_t joint) {
    const int32_t* joints = rig.humanJoints.Peek();
    for (uint32_t i = 0; joints != nullptr && i < rig.humanJoints.count; ++i) {
        if (joints[i] == joint)
            return true;
    }
    return false;
}

} // namespace

int32_t JointOfPathId(const JointHierarchy& skeleton, uint32_t pathId) {
    return pathId == 0 ? 0 : AnimationRuntimeCore::FindJointByPathId(skeleton, pathId);
}

bool BuildLayerJointMask(const JointHierarchy& skeleton, const JointWeightMask& weights,
                         BlobAllocator& allocator, JointMask*& mask) {
    mask = nullptr;
    // Short-lived: the pairs only carry the weights over to the mask.
    GrowArray<JointMaskPair> pairs(kMemCategoryAnimationBatchLists);
    const JointWeight* entries = weights.weights.Peek();
    for (uint32_t i = 0; entries != nullptr && i < weights.weights.count; ++i) {
        // A weight whose path id names no joint of this skeleton is skipped and does not fail the
        // build.
        const int32_t joint = JointOfPathId(skeleton, entries[i].pathId);
        if (joint >= 0 && !pairs.PushBack(JointMaskPair{joint, entries[i].weight})) {
            pairs.Destroy();
            return false;
        }
    }
    if (!pairs.empty())
        mask = AnimationRuntimeCore::CreateJointMask(pairs.size(), pairs.data(), allocator);
    // Separates the two cases of a null mask: no matching weight is a success, a mask that could
    // not be created is a failure.
    const bool made = pairs.empty() || mask != nullptr;
    pairs.Destroy();
    return made;
}

// A layer index past the list, or a null layer record, answers false and is thus treated as not
// additive.
bool IsAdditiveLayer(const ControllerData& controller, uint32_t layer) {
    const RelativePointer<LayerData>* layers = controller.layers.Peek();
    const LayerData* data =
        layers != nullptr && layer < controller.layers.count ? layers[layer].Peek() : nullptr;
    return data != nullptr && data->blendMode == kLayerBlendAdditive;
}

bool BindClipCurves(const RigData& rig, const ValueLayoutTable* parameterLayout, const ClipMotionBlob& blob,
                    ClipBinding& binding, ControllerMemory* controllerMemory) {
    const ClipCurveData* data = blob.curveData.Peek();
    const ValueLayoutTable* layout = data != nullptr ? data->layout.Peek() : nullptr;
    const ValueLayoutEntry* entries = layout != nullptr ? layout->entries.Peek() : nullptr;
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    if (entries == nullptr || skeleton == nullptr || binding.pairs == nullptr)
        return false;
    bool drivesHumanJoints = false;
    const uint32_t count = BindableCurveCount(*data, *layout, binding);
    for (uint32_t k = 0; k < count; ++k) {
        const ValueLayoutEntry& entry = entries[k];
        // A parameter curve moves no joint: its id is looked up among the controller's parameters,
        // and its pair keeps the value it was created with.
        if (entry.attribute == kAttributeParameter) {
            const int32_t p = parameterLayout != nullptr
                                  ? AnimationRuntimeCore::FindSortedIdIndex(*parameterLayout, entry.id)
                                  : -1;
            // The index comes from the parameter layout but the byte lives in the controller
            // memory, so it is checked against that array's own count.
            if (p >= 0 && controllerMemory != nullptr &&
                static_cast<uint32_t>(p) < controllerMemory->curveDriven.count)
                controllerMemory->curveDriven.Peek()[p] = 1;
            continue;
        }
        const int32_t code = AnimationRuntimeCore::PosePartOfAttribute(entry.attribute);
        const int32_t joint = code == kPosePartNone ? -1 : JointOfPathId(*skeleton, entry.id);
        if (joint < 0)
            continue;
        // Pairs are indexed by curve and not packed. If entries 0 and 2 resolve and entry 1 does
        // not, pairs 0 and 2 are written and pair 1 keeps its created value.
        binding.pairs[k] = ClipBindingPair{joint, code};
        // Once one human joint is found, the short circuit spares later curves the linear search.
        drivesHumanJoints = drivesHumanJoints || IsHumanJoint(rig, joint);
    }
    return drivesHumanJoints;
}

bool BindClipSlot(const ClipSlotContext& context, bool additive, const ClipMotionBlob* blob,
                  uint32_t runtimeValue, LayerClipEntry& entry, ClipMemory*& memory, ClipBinding*& binding,
                  bool* drivesHumanJoints) {
    // Every output is reset before the first return, so each exit leaves defined values. Earlier
    // blocks are overwritten without being freed, so a filled slot must go through
    // ReleaseClipSlots before it is bound again.
    if (drivesHumanJoints != nullptr)
        *drivesHumanJoints = false;
    entry = LayerClipEntry{};
    memory = nullptr;
    binding = nullptr;
    if (blob == nullptr)
        return true;
    // The rig and allocator are dereferenced from here on, so they must be set for any slot that
    // has a blob.
    const RigData& rig = *context.rig;
    BlobAllocator& allocator = *context.allocator;
    entry = LayerClipEntry{blob, runtimeValue};
    memory = AnimationRuntimeCore::CreateClipMemory(blob, allocator);
    binding = AnimationRuntimeCore::CreateClipBinding(blob, additive && context.humanoid,
                                                      additive ? rig.skeleton.Peek() : nullptr, allocator);
    // One of the two may exist while the other is null; it stays in the slot for the release.
    if (memory == nullptr || binding == nullptr)
        return false;
    const ValueLayoutTable* parameters =
        context.controller != nullptr ? context.controller->parameterLayout.Peek() : nullptr;
    // Must precede the additive step, which reads the pairs filled here.
    const bool human = BindClipCurves(rig, parameters, *blob, *binding, context.controllerMemory);
    if (drivesHumanJoints != nullptr)
        *drivesHumanJoints = human;
    // Without a scratch pose no reference is built, and the slot still counts as bound.
    if (additive && context.referenceParts != nullptr) {
        // An additive layer adds its clips' motion over their first frame.
        AnimationRuntimeCore::SampleClip(blob, SampleClipInput{}, *memory, binding);
        // Reads the clip memory that SampleClip has just filled, so the two calls cannot trade
        // places.
        AnimationRuntimeCore::BuildAdditiveReference(rig, *binding, *context.referenceParts,
                                                     rig.defaultPose.Peek(), blob, *memory, binding->pairs);
        if (context.humanoid)
            AnimationRuntimeCore::BuildHumanAdditiveReference(binding->human, memory->human, 0);
    }
    return true;
}

void ReleaseClipSlots(LayerBindingTable& bindings, LayerClipMemoryTable* memories, BlobAllocator& allocator) {
    // The clip memory table is shaped as the binding table (both from the controller).
    for (uint32_t l = 0; l < bindings.layerCount; ++l) {
        for (uint32_t s = 0; s < bindings.slotCounts[l]; ++s) {
            // Null when there is no clip memory table or it lacks this slot; the binding below is
            // released all the same.
            ClipMemory** memory =
                memories != nullptr && l < memories->layerCount && s < memories->slotCounts[l]
                    ? &memories->layers[l][s]
                    : nullptr;
            if (memory != nullptr && *memory != nullptr)
                AnimationRuntimeCore::FreeClipMemory(*memory, allocator);
            if (memory != nullptr)
                *memory = nullptr;
            ClipBinding*& binding = bindings.layers[l][s];
            if (binding != nullptr)
                AnimationRuntimeCore::FreeClipBinding(binding, allocator);
            // The reference writes null into the table itself, so a second release finds nothing
            // to free.
            binding = nullptr;
        }
    }
}

void ReleaseJointMasks(ControllerMemory& memory, BlobAllocator& allocator) {
    RelativePointer<JointMask>* masks = memory.layerMasks.Peek();
    for (uint32_t l = 0; masks != nullptr && l < memory.layerMasks.count; ++l) {
        if (masks[l].Peek() != nullptr)
            AnimationRuntimeCore::FreeJointMask(masks[l].Peek(), allocator);
        // Clearing the pointer keeps a repeated call from freeing the mask twice.
        masks[l].Set(nullptr);
    }
}

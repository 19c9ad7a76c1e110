#pragma once
// Layer clip binding: how a character's controller layers get their joint masks and their clips'
// runtime blocks. The animation-state component and CharacterBlocks (the driver of the program and
// the benchmark) both fill their blocks through these, so the two never bind a clip differently.
//
//   ForEachLayerSlot(*clipTable, memories, clipCount, counts, [&](uint32_t layer, uint32_t slot,
//                                                               uint32_t clip) {
//       return BindClipSlot(context, IsAdditiveLayer(controller, layer), blob of clip, value, ...);
//   });
//   ... later, before the tables go:
//   ReleaseClipSlots(*bindingTable, &workspace->clipMemories, allocator);
//   ReleaseJointMasks(*controllerMemory, allocator);
//
// Slots: layer L has, for each state of its state machine in order, as many slots as the state's
// motion set lists clips (LayerSlotCount); the controller's clip list fills them in order, layer
// after layer, until it runs out. A slot's curve k drives the joint and pose part of its layout
// entry k, or a controller parameter; additive layers keep the clip's first frame as the reference
// they add over. Main thread; every block comes from the allocator handed in and goes back to it.

#include <cstdint>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "core/blob/blob_allocator.h"

// The joint a path id names: 0 (the character's own transform) for path id 0, whatever the
// skeleton's ids say; else the skeleton's joint of that id, or -1.
int32_t JointOfPathId(const JointHierarchy& skeleton, uint32_t pathId);

// The joint mask of a layer from its controller weights, over the joints the skeleton has: mask is
// null when no weight names one of them. False only when a mask was due and could not be made.
bool BuildLayerJointMask(const JointHierarchy& skeleton, const JointWeightMask& weights,
                         BlobAllocator& allocator, JointMask*& mask);

// True when the controller's layer blends additively.
bool IsAdditiveLayer(const ControllerData& controller, uint32_t layer);

// What every slot of one character shares.
struct ClipSlotContext {
    const RigData* rig = nullptr;
    const ControllerData* controller = nullptr;
    ControllerMemory* controllerMemory = nullptr; // gets the curve-driven bytes; may be null
    PoseBuffer* referenceParts = nullptr;         // RigOutput::scratch: builds additive references
    bool humanoid = false;
    BlobAllocator* allocator = nullptr;
};

// Binds the blob's curves: pair k = {joint, pose part code} of layout entry k, and the
// curve-driven byte of every controller parameter a curve drives. Only entries below the smallest
// of the blob's curve count, its layout's entry count and the binding's pair count are read, so a
// blob whose counts disagree (which the core gives no pairs) binds no curves at all. Answers true
// when a bound curve drives one of the rig's human joints.
bool BindClipCurves(const RigData& rig, const ValueLayoutTable* parameterLayout, const ClipMotionBlob& blob,
                    ClipBinding& binding, ControllerMemory* controllerMemory);

// Fills one slot. A null blob leaves it empty ({null, 0}, no clip memory, no binding); else table
// A's entry, a clip memory, a binding with its curves and, for an additive layer, the reference.
// False when the clip memory or the binding cannot be made (the core reports); what was made stays
// in the slot for ReleaseClipSlots. drivesHumanJoints (optional) is BindClipCurves' answer.
bool BindClipSlot(const ClipSlotContext& context, bool additive, const ClipMotionBlob* blob,
                  uint32_t runtimeValue, LayerClipEntry& entry, ClipMemory*& memory, ClipBinding*& binding,
                  bool* drivesHumanJoints = nullptr);

// Calls bind(layer, slot, clip index) for the slots of every layer in clip-list order while the
// list lasts (clip index < clipCount); layers past the clip memories' table get none. slotsWalked
// (one per layer of the table, optional) gets how many of each layer's slots were walked. Stops,
// answering false, at the first bind that answers false.
template <class Bind>
bool ForEachLayerSlot(const LayerClipTable& table, const LayerClipMemoryTable& memories, uint32_t clipCount,
                      uint32_t* slotsWalked, Bind bind) {
    uint32_t cursor = 0;
    for (uint32_t l = 0; l < table.layerCount && l < memories.layerCount && cursor < clipCount; ++l) {
        uint32_t slot = 0;
        const uint32_t slots =
            table.slotCounts[l] < memories.slotCounts[l] ? table.slotCounts[l] : memories.slotCounts[l];
        for (; slot < slots && cursor < clipCount; ++slot, ++cursor) {
            if (!bind(l, slot, cursor)) {
                if (slotsWalked != nullptr)
                    slotsWalked[l] = slot + 1;
                return false;
            }
        }
        if (slotsWalked != nullptr)
            slotsWalked[l] = slot;
    }
    return true;
}

// Frees every slot's clip memory and binding and nulls them; the tables themselves stay. memories
// may be null (no controller workspace).
void ReleaseClipSlots(LayerBindingTable& bindings, LayerClipMemoryTable* memories, BlobAllocator& allocator);

// Frees every layer's joint mask and nulls its pointer.
void ReleaseJointMasks(ControllerMemory& memory, BlobAllocator& allocator);

#pragma once
// Lookups the state-step operations share (state_machine.cpp, state_clip_evaluation.cpp): records
// of the controller blob read with Peek, slots of the per-layer tables. Worker safe.

#include <cstdint>

#include "animation/runtime_core/runtime_blocks.h"

namespace StateStepLookups {

// Record index of an array of record links, or null past its end.
template <class T> inline const T* RecordAt(const RelativeArray<RelativePointer<T>>& array, uint32_t index) {
    return index < array.count ? array.Peek()[index].Peek() : nullptr;
}

// Entry slot of layer layer, or null outside the table.
template <class Entry>
inline const Entry* TableEntry(const LayerTable<Entry>* table, uint32_t layer, uint32_t slot) {
    if (table == nullptr || layer >= table->layerCount || slot >= table->slotCounts[layer]) {
        return nullptr;
    }
    return &table->layers[layer][slot];
}

// The machines the controller, its memory and its workspace all hold.
inline uint32_t PlayableMachineCount(const ControllerData& controller, const ControllerMemory& memory,
                                     const ControllerWorkspace& workspace) {
    uint32_t count = controller.stateMachines.count;
    count = memory.machines.count < count ? memory.machines.count : count;
    return workspace.machineCount < count ? workspace.machineCount : count;
}

// A rig is humanoid when its human skeleton has a joint.
inline bool IsHumanoidRig(const RigData& rig) {
    const HumanoidMap* map = rig.humanoidMap.Peek();
    const JointHierarchy* human = map != nullptr ? map->humanSkeleton.Peek() : nullptr;
    return human != nullptr && human->jointCount > 0;
}

} // namespace StateStepLookups

/*
 * Searches blob tables for joints, value ids and transitions, and steps a damped float toward its
 * target. The searches share no state and report a miss through their result: -1 for an index,
 * null for a transition, including when a table's pointer is null. Only the damper changes what it
 * is given.
 */
#include "animation/runtime_core/core_lookups.h"

#include <cmath>

namespace {

// DampFloatStep leaves this fraction of the distance to the target after one damp time.
constexpr float kDampRemainingFraction = 0.01f;

} // namespace

namespace AnimationRuntimeCore {

int32_t FindJointByPathId(const JointHierarchy& skeleton, uint32_t pathId) {
    const uint32_t* ids = skeleton.pathIds.Peek();
    if (ids == nullptr) {
        return -1;
    }
    for (uint32_t j = 0; j < skeleton.jointCount; ++j) {
        if (ids[j] == pathId) {
            return static_cast<int32_t>(j);
        }
    }
    return -1;
}

int32_t FindSortedIdIndex(const ValueLayoutTable& table, uint32_t id) {
    const ValueLayoutEntry* entries = table.entries.Peek();
    if (entries == nullptr) {
        return -1;
    }
    uint32_t low = 0;
    uint32_t high = table.entries.count;
    // The first entry whose id is not below the wanted one stays within low..high. With ids 2, 5,
    // 9 and id 5, high drops to 1, low rises to 1, and entry 1 is the answer.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (entries[middle].id < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < table.entries.count && entries[low].id == id ? static_cast<int32_t>(low) : -1;
}

const TransitionData* FindTransition(const StateMachineData& machine, uint32_t state,
                                     uint32_t transitionIndex) {
    const RelativePointer<StateData>* states = machine.states.Peek();
    if (states == nullptr || state >= machine.states.count) {
        return nullptr;
    }
    const StateData* record = states[state].Peek();
    if (record == nullptr) {
        return nullptr;
    }
    const uint32_t own = record->transitions.count;
    if (transitionIndex < own) {
        const RelativePointer<TransitionData>* transitions = record->transitions.Peek();
        return transitions != nullptr ? transitions[transitionIndex].Peek() : nullptr;
    }
    // With three own transitions, index 4 means the machine's transition 1.
    const uint32_t machineIndex = transitionIndex - own;
    if (machineIndex >= machine.machineTransitions.count) {
        return nullptr;
    }
    const RelativePointer<TransitionData>* transitions = machine.machineTransitions.Peek();
    return transitions != nullptr ? transitions[machineIndex].Peek() : nullptr;
}

void DampFloatStep(FloatDamper& damper, float target, float timeStep) {
    // Tested before the step, so a zero damp time reaches the target even when the step is zero.
    if (damper.dampTime <= 0.0f) {
        damper.current = target;
        return;
    }
    if (timeStep <= 0.0f) {
        return;
    }
    // remaining(t) = fraction ^ (t / dampTime): steps of any size multiply to the same decay.
    const float remaining = std::pow(kDampRemainingFraction, timeStep / damper.dampTime);
    // Half a damp time leaves 0.01^0.5 = 0.1 of the distance: from 0 toward 10, current becomes 9.
    damper.current = target + (damper.current - target) * remaining;
}

} // namespace AnimationRuntimeCore

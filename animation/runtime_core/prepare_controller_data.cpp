#include "animation/runtime_core/prepare_controller_data.h"

#include <cstdio>

#include "core/blob/blob_arena.h"
#include "services/log/log_service.h"

namespace {

// Counts the faults of one walk and keeps the first one's text for the report.
class FaultTally {
public:
    void Note(const char* format, uint32_t a, uint32_t b = 0) {
        if (count_++ == 0) {
            std::snprintf(first_, sizeof(first_), format, a, b);
        }
    }
    uint32_t Count() const { return count_; }
    const char* First() const { return first_; }

private:
    uint32_t count_ = 0;
    char first_[160] = {};
};

// The elements of an RP array with every element resolved; null records are faults.
template <class T, class VisitRecord>
void WalkRecords(RelativeArray<RelativePointer<T>>& array, FaultTally& faults, const char* what,
                 VisitRecord visitRecord) {
    RelativePointer<T>* elements = array.Resolve();
    if (elements == nullptr) {
        if (array.count != 0) {
            faults.Note("an array of %u records has no storage", array.count);
        }
        return;
    }
    for (uint32_t i = 0; i < array.count; ++i) {
        T* record = elements[i].Resolve();
        if (record == nullptr) {
            faults.Note(what, i);
            continue;
        }
        visitRecord(*record, i);
    }
}

// A shared-count array: storage must be there whenever the count is not 0.
template <class T> void CheckStorage(RelativePointer<T>& pointer, uint32_t count, FaultTally& faults) {
    if (pointer.Resolve() == nullptr && count != 0) {
        faults.Note("an array of %u elements has no storage", count);
    }
}

void WalkTransition(TransitionData& transition, FaultTally& faults) {
    WalkRecords(transition.conditions, faults, "condition %u is missing", [](ConditionData&, uint32_t) {});
}

void WalkState(StateData& state, FaultTally& faults) {
    WalkRecords(state.transitions, faults, "state transition %u is missing",
                [&](TransitionData& t, uint32_t) { WalkTransition(t, faults); });
    CheckStorage(state.motionSetValues, state.motionSetCount, faults);
    CheckStorage(state.motionSets, state.motionSetCount, faults);
    if (StateMotionSet* sets = state.motionSets.Peek()) {
        for (uint32_t i = 0; i < state.motionSetCount; ++i) {
            CheckStorage(sets[i].clipValues.data, sets[i].clipValues.count, faults);
        }
    }
    WalkRecords(state.blendTrees, faults, "blend tree %u is missing", [&](BlendTreeData& tree, uint32_t) {
        WalkRecords(tree.nodes, faults, "blend node %u is missing", [&](BlendNodeData& node, uint32_t) {
            CheckStorage(node.entryValues, node.entryCount, faults);
            CheckStorage(node.entryWeights, node.entryCount, faults);
        });
        if (ValueLayoutTable* layout = tree.layout.Resolve()) {
            CheckStorage(layout->entries.data, layout->entries.count, faults);
        }
    });
}

uint32_t ParameterArrayCount(const ParameterValues* values, uint32_t valueType, bool& known) {
    known = true;
    switch (valueType) {
    case kParameterTypeFloat4:
        return values != nullptr ? values->float4s.count : 0;
    case kParameterTypeFloat:
        return values != nullptr ? values->floats.count : 0;
    case kParameterTypeInt:
        return values != nullptr ? values->ints.count : 0;
    case kParameterTypeBool:
        return values != nullptr ? values->bools.count : 0;
    default:
        known = false;
        return 0;
    }
}

void CheckParameters(ControllerData& root, FaultTally& faults) {
    ParameterValues* values = root.defaultValues.Resolve();
    if (values != nullptr) {
        CheckStorage(values->bools.data, values->bools.count, faults);
        CheckStorage(values->ints.data, values->ints.count, faults);
        CheckStorage(values->floats.data, values->floats.count, faults);
        CheckStorage(values->float4s.data, values->float4s.count, faults);
    }
    ValueLayoutTable* layout = root.parameterLayout.Resolve();
    if (layout == nullptr) {
        return;
    }
    const ValueLayoutEntry* entries = layout->entries.Resolve();
    if (entries == nullptr) {
        CheckStorage(layout->entries.data, layout->entries.count, faults);
        return;
    }
    for (uint32_t i = 0; i < layout->entries.count; ++i) {
        const ValueLayoutEntry& entry = entries[i];
        bool known = false;
        const uint32_t available = ParameterArrayCount(values, entry.valueType, known);
        if (!known) {
            faults.Note("parameter %u has value type %u", i, entry.valueType);
        } else if (entry.index >= available) {
            faults.Note("parameter %u indexes value %u past its array", i, entry.index);
        }
        if (i > 0 && entries[i - 1].id >= entry.id) {
            faults.Note("parameter %u: id %u is not above the one before", i, entry.id);
        }
    }
}

} // namespace

namespace AnimationRuntimeCore {

bool PrepareControllerData(ControllerData& root, BlobArena& /*arena*/, const char* assetName) {
    FaultTally faults;
    const uint32_t machineCount = root.stateMachines.count;
    WalkRecords(root.stateMachines, faults, "state machine %u is missing",
                [&](StateMachineData& machine, uint32_t) {
                    WalkRecords(machine.states, faults, "state %u is missing",
                                [&](StateData& state, uint32_t) { WalkState(state, faults); });
                    WalkRecords(machine.machineTransitions, faults, "machine transition %u is missing",
                                [&](TransitionData& t, uint32_t) { WalkTransition(t, faults); });
                });
    RelativePointer<StateMachineData>* machines = root.stateMachines.Peek();
    WalkRecords(root.layers, faults, "layer %u is missing", [&](LayerData& layer, uint32_t i) {
        layer.jointWeightMask.Resolve();
        if (layer.stateMachineIndex >= machineCount || machines == nullptr) {
            faults.Note("layer %u uses state machine %u, which is not there", i, layer.stateMachineIndex);
            return;
        }
        StateMachineData* machine = machines[layer.stateMachineIndex].Peek();
        RelativePointer<StateData>* states = machine != nullptr ? machine->states.Peek() : nullptr;
        if (states == nullptr) {
            return;
        }
        for (uint32_t s = 0; s < machine->states.count; ++s) {
            const StateData* state = states[s].Peek();
            if (state != nullptr && layer.motionSetIndex >= state->motionSetCount) {
                faults.Note("layer %u uses motion set %u, past a state's motion sets", i,
                            layer.motionSetIndex);
                return;
            }
        }
    });
    CheckParameters(root, faults);
    if (faults.Count() == 0) {
        return true;
    }
    char text[320];
    std::snprintf(text, sizeof(text), "Controller '%s' refused: %u faults in its data, the first: %s",
                  assetName != nullptr ? assetName : "", faults.Count(), faults.First());
    LogMessage(text, 0, kPrepareControllerSourceName, __LINE__, kLogModeError, 0, 0);
    return false;
}

} // namespace AnimationRuntimeCore

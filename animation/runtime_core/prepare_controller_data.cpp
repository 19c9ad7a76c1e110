/*
 * Checks a controller blob by walking it from the root and counting what does not fit: missing
 * records or storage, indexes past their arrays, and values of the wrong type. Both public
 * functions run the same ControllerWalk over the root and read the outcome from a FaultTally; they
 * differ in how links are followed and in who reports. The walk takes the state machines first,
 * with their states, transitions and blend trees, then the layers, which look back into those
 * machines, and last the parameters. A fault does not end the walk, so later checks meet records
 * already counted as null and step over them silently.
 */
#include "animation/runtime_core/prepare_controller_data.h"

#include <cstdio>

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/core_lookups.h"
#include "core/blob/blob_arena.h"
#include "services/log/log_service.h"

namespace {

// Counts the faults of one walk and keeps the first one's text for the report.
class FaultTally {
public:
    // The format takes up to two unsigned values; a format with one placeholder leaves b unused.
    // Only the call that finds the count at 0 writes text, so later faults cost an increment and
    // cannot replace the first message. Text beyond 159 characters is cut.
    void Note(const char* format, uint32_t a, uint32_t b = 0) {
        if (count_++ == 0) {
            std::snprintf(first_, sizeof(first_), format, a, b);
        }
    }
    uint32_t Count() const { return count_; }
    const char* First() const { return first_; }

private:
    uint32_t count_ = 0;
    // Zero-filled, so First() gives an empty string while nothing has been noted.
    char first_[160] = {};
};

// One walk over the whole blob serves both the load check, which refreshes every cached address on
// its way, and the creation-time check, which must leave the shared blob untouched (workers may be
// reading it): links are followed with Resolve or with Peek, nothing else differs.
class ControllerWalk {
public:
    ControllerWalk(ControllerData& root, bool resolve, FaultTally& faults)
        : root_(root), resolve_(resolve), faults_(faults) {}

    // Machines go before layers because a layer's check reads the states of the machine it names.
    // The machine count is taken from the array itself, so a null machine still counts as a valid
    // index here; WalkRecords has already counted it as a fault.
    void Run() {
        const uint32_t machineCount = root_.stateMachines.count;
        WalkRecords(root_.stateMachines, "state machine %u is missing",
                    [&](StateMachineData& machine, uint32_t i) { WalkMachine(machine, i); });
        RelativePointer<StateMachineData>* machines = root_.stateMachines.Peek();
        WalkRecords(root_.layers, "layer %u is missing", [&](LayerData& layer, uint32_t i) {
            if (JointWeightMask* mask = Follow(layer.jointWeightMask)) {
                CheckStorage(mask->weights.data, mask->weights.count);
            }
            // The null test covers a machine array with a count but no storage: the index may then
            // be below the count, yet there is nothing to index.
            if (layer.stateMachineIndex >= machineCount || machines == nullptr) {
                faults_.Note("layer %u uses state machine %u, which is not there", i,
                             layer.stateMachineIndex);
                return;
            }
            StateMachineData* machine = machines[layer.stateMachineIndex].Peek();
            RelativePointer<StateData>* states = machine != nullptr ? machine->states.Peek() : nullptr;
            // A null machine was counted when the machines were walked, and so was a state array
            // that has a count but no storage. Returning silently keeps one defect from being
            // counted again for the layer.
            if (states == nullptr) {
                return;
            }
            // One motion set index serves the whole layer, so it must fit whichever state the
            // machine is in. With states of 3 and 2 motion sets, index 2 passes the first state
            // and is a fault at the second. The first misfit ends the loop, so a layer adds at
            // most one fault of this kind.
            for (uint32_t s = 0; s < machine->states.count; ++s) {
                const StateData* state = states[s].Peek();
                if (state != nullptr && layer.motionSetIndex >= state->motionSetCount) {
                    faults_.Note("layer %u uses motion set %u, past a state's motion sets", i,
                                 layer.motionSetIndex);
                    return;
                }
            }
        });
        CheckParameters();
    }

private:
    // The single place where the two walks part. Use it for a link the load walk should refresh;
    // the direct Peek calls elsewhere serve both walks alike.
    template <class T> T* Follow(RelativePointer<T>& pointer) const {
        return resolve_ ? pointer.Resolve() : pointer.Peek();
    }

    // The elements of an RP array with every element followed; null records are faults.
    template <class T, class VisitRecord>
    void WalkRecords(RelativeArray<RelativePointer<T>>& array, const char* what, VisitRecord visitRecord) {
        RelativePointer<T>* elements = Follow(array.data);
        if (elements == nullptr) {
            // An empty array may lack storage. Only a count without storage is a fault, and it is
            // counted once for the array, not once per record.
            if (array.count != 0) {
                faults_.Note("an array of %u records has no storage", array.count);
            }
            return;
        }
        for (uint32_t i = 0; i < array.count; ++i) {
            T* record = Follow(elements[i]);
            if (record == nullptr) {
                faults_.Note(what, i);
                // The remaining records are still visited, so the tally covers the whole array and
                // the visitor can rely on a reference to a real record.
                continue;
            }
            visitRecord(*record, i);
        }
    }

    // A shared-count array: storage must be there whenever the count is not 0.
    template <class T> void CheckStorage(RelativePointer<T>& pointer, uint32_t count) {
        // The link is followed before the count is looked at, so in the load walk the address of
        // an empty array is refreshed too. Swapping the two operands would skip that.
        if (Follow(pointer) == nullptr && count != 0) {
            faults_.Note("an array of %u elements has no storage", count);
        }
    }

    void WalkMachine(StateMachineData& machine, uint32_t index) {
        const uint32_t stateCount = machine.states.count;
        // A machine without states passes whatever its default index is, as it has no state to
        // start in. With 3 states, defaults 0 to 2 pass and 3 is a fault.
        if (stateCount != 0 && DefaultStateIndex(machine) >= stateCount) {
            faults_.Note("state machine %u starts in state %u, which is not there", index,
                         DefaultStateIndex(machine));
        }
        WalkRecords(machine.states, "state %u is missing",
                    [&](StateData& state, uint32_t) { WalkState(state, stateCount); });
        WalkRecords(machine.machineTransitions, "machine transition %u is missing",
                    [&](TransitionData& t, uint32_t i) { WalkTransition(t, i, stateCount); });
    }

    void WalkTransition(TransitionData& transition, uint32_t index, uint32_t stateCount) {
        // Used for a state's own transitions and for those of the machine; both kinds index the
        // machine's states, so both get the same stateCount.
        if (TransitionDestination(transition) >= stateCount) {
            faults_.Note("transition %u leads to state %u, which is not there", index,
                         TransitionDestination(transition));
        }
        WalkRecords(transition.conditions, "condition %u is missing",
                    [&](ConditionData& c, uint32_t i) { CheckCondition(c, i); });
    }

    // The value type of the parameter an id names, or false when the layout has no such parameter.
    bool ParameterType(uint32_t id, uint32_t* type) const {
        const ValueLayoutTable* layout = root_.parameterLayout.Peek();
        const int32_t index = layout != nullptr ? AnimationRuntimeCore::FindSortedIdIndex(*layout, id) : -1;
        if (index < 0) {
            return false;
        }
        *type = layout->entries.Peek()[index].valueType;
        return true;
    }

    // Ordering comparisons accept floats and ints, equality accepts ints only, and the two truth
    // tests accept bools only. A new mode needs a case here as well as a place in the range
    // CheckCondition tests, or its conditions are refused.
    static bool ModeReads(uint32_t mode, uint32_t type) {
        switch (static_cast<ConditionMode>(mode)) {
        case ConditionMode::kIfTrue:
        case ConditionMode::kIfFalse:
            return type == kParameterTypeBool;
        case ConditionMode::kGreater:
        case ConditionMode::kLess:
            return type == kParameterTypeFloat || type == kParameterTypeInt;
        case ConditionMode::kEqual:
        case ConditionMode::kNotEqual:
            return type == kParameterTypeInt;
        }
        return false;
    }

    void CheckCondition(const ConditionData& condition, uint32_t index) {
        const uint32_t mode = ConditionModeOf(condition);
        if (mode < kConditionModeFirst || mode > kConditionModeLast) {
            faults_.Note("condition %u has mode %u", index, mode);
            // Leaving here keeps a bad mode to one fault; ModeReads would otherwise reject it a
            // second time.
            return;
        }
        uint32_t type = 0;
        if (!ParameterType(ConditionParameterId(condition), &type)) {
            faults_.Note("condition %u reads parameter %u, which is not there", index,
                         ConditionParameterId(condition));
        } else if (!ModeReads(mode, type)) {
            faults_.Note("condition %u cannot read a parameter of value type %u", index, type);
        }
    }

    void WalkState(StateData& state, uint32_t stateCount) {
        WalkRecords(state.transitions, "state transition %u is missing",
                    [&](TransitionData& t, uint32_t i) { WalkTransition(t, i, stateCount); });
        CheckStorage(state.motionSetValues, state.motionSetCount);
        CheckStorage(state.motionSets, state.motionSetCount);
        StateMotionSet* sets = state.motionSets.Peek();
        // CheckStorage has already counted a missing array, so this guard only keeps the loop from
        // indexing null.
        if (sets != nullptr) {
            for (uint32_t i = 0; i < state.motionSetCount; ++i) {
                CheckStorage(sets[i].clipValues.data, sets[i].clipValues.count);
            }
        }
        WalkRecords(state.blendTrees, "blend tree %u is missing", [&](BlendTreeData& tree, uint32_t) {
            WalkRecords(tree.nodes, "blend node %u is missing",
                        [&](BlendNodeData& node, uint32_t i) { CheckBlendNode(node, i); });
            if (ValueLayoutTable* layout = Follow(tree.layout)) {
                CheckStorage(layout->entries.data, layout->entries.count);
            }
        });
        // The two arrays run in parallel under motionSetCount: entry m of the values says what set
        // m plays, and entry m of the sets lists its clips. Without either one the pairs cannot be
        // checked.
        const int32_t* values = state.motionSetValues.Peek();
        if (values == nullptr || sets == nullptr) {
            return;
        }
        for (uint32_t m = 0; m < state.motionSetCount; ++m) {
            CheckMotionSet(state, values[m], sets[m].clipValues.count, m);
        }
    }

    void CheckBlendNode(const BlendNodeData& node, uint32_t index) {
        uint32_t type = 0;
        // A parameter that is missing and one of another type give the same fault. ParameterType
        // leaves type unset when it fails, so its answer has to be tested first.
        if (!ParameterType(BlendParameterId(node), &type) || type != kParameterTypeFloat) {
            faults_.Note("blend node %u blends over %u, which is no float parameter", index,
                         BlendParameterId(node));
        }
        const float* thresholds = node.entryWeights.Peek();
        for (uint32_t e = 1; thresholds != nullptr && e < node.entryCount; ++e) {
            // Equal neighbours pass: 0, 0.5, 0.5, 1 is accepted. The negated comparison also
            // refuses a NaN threshold, which a plain greater-than test would let through.
            if (!(thresholds[e - 1] <= thresholds[e])) {
                faults_.Note("blend node %u: threshold %u is below the one before", index, e);
                return;
            }
        }
    }

    // A motion set plays its first clip or one of the state's blend trees, whose nodes may name
    // only clips the set lists.
    void CheckMotionSet(const StateData& state, int32_t value, uint32_t clipCount, uint32_t set) {
        if (value == kMotionSetFirstClip) {
            return;
        }
        // The sign is tested before the cast, since a negative value turns into a large unsigned
        // one. With 2 blend trees, values 0 and 1 pass and 2 is a fault.
        if (value < 0 || static_cast<uint32_t>(value) >= state.blendTrees.count) {
            faults_.Note("motion set %u plays blend tree %u, which is not there", set,
                         static_cast<uint32_t>(value));
            return;
        }
        const RelativePointer<BlendTreeData>* trees = state.blendTrees.Peek();
        const BlendTreeData* tree = trees != nullptr ? trees[value].Peek() : nullptr;
        const RelativePointer<BlendNodeData>* nodes = tree != nullptr ? tree->nodes.Peek() : nullptr;
        for (uint32_t n = 0; nodes != nullptr && n < tree->nodes.count; ++n) {
            const BlendNodeData* node = nodes[n].Peek();
            const uint32_t* entries = node != nullptr ? node->entryValues.Peek() : nullptr;
            for (uint32_t e = 0; entries != nullptr && e < node->entryCount; ++e) {
                // Entries are positions in this set's clip list, so one tree can fit one motion
                // set and fail another. An entry of 2 suits a set with 3 clips but not one with 2.
                // Only the first such entry of a set is counted.
                if (entries[e] >= clipCount) {
                    faults_.Note("motion set %u blends clip %u, past its clips", set, entries[e]);
                    return;
                }
            }
        }
    }

    // Without a values block every known type has 0 values, so each layout entry of a known type
    // becomes a fault instead of a null read. The known flag separates an empty array from a type
    // that has no array.
    static uint32_t ParameterArrayCount(const ParameterValues* values, uint32_t valueType, bool& known) {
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

    void CheckParameters() {
        ParameterValues* values = Follow(root_.defaultValues);
        if (values != nullptr) {
            CheckStorage(values->bools.data, values->bools.count);
            CheckStorage(values->ints.data, values->ints.count);
            CheckStorage(values->floats.data, values->floats.count);
            CheckStorage(values->float4s.data, values->float4s.count);
        }
        ValueLayoutTable* layout = Follow(root_.parameterLayout);
        if (layout == nullptr) {
            return;
        }
        const ValueLayoutEntry* entries = Follow(layout->entries.data);
        if (entries == nullptr) {
            // Called for its fault only: the storage is known to be null here, so it counts one
            // when the layout claims entries and nothing when it is empty.
            CheckStorage(layout->entries.data, layout->entries.count);
            return;
        }
        for (uint32_t i = 0; i < layout->entries.count; ++i) {
            const ValueLayoutEntry& entry = entries[i];
            bool known = false;
            const uint32_t available = ParameterArrayCount(values, entry.valueType, known);
            if (!known) {
                faults_.Note("parameter %u has value type %u", i, entry.valueType);
            } else if (entry.index >= available) {
                // Indexes count within the array of the entry's own type. With 2 floats and 5
                // ints, index 2 is a fault for a float entry and fine for an int entry.
                faults_.Note("parameter %u indexes value %u past its array", i, entry.index);
            }
            // Equal ids are refused as well, so an id names at most one parameter: 4, 7, 7 gives a
            // fault at the third entry.
            if (i > 0 && entries[i - 1].id >= entry.id) {
                faults_.Note("parameter %u: id %u is not above the one before", i, entry.id);
            }
        }
    }

    ControllerData& root_;
    bool resolve_;
    FaultTally& faults_;
};

} // namespace

namespace AnimationRuntimeCore {

bool PrepareControllerData(ControllerData& root, BlobArena& /*arena*/, const char* assetName) {
    FaultTally faults;
    ControllerWalk(root, true, faults).Run();
    if (faults.Count() == 0) {
        return true;
    }
    char text[320];
    // snprintf bounds the text to the buffer and ends it with a zero. A null asset name is printed
    // as an empty one.
    std::snprintf(text, sizeof(text), "Controller '%s' refused: %u faults in its data, the first: %s",
                  assetName != nullptr ? assetName : "", faults.Count(), faults.First());
    LogMessage(text, 0, kPrepareControllerSourceName, __LINE__, kLogModeError, 0, 0);
    return false;
}

bool ValidateControllerData(const ControllerData& root, char* text, uint32_t capacity) {
    FaultTally faults;
    // The walk follows links with Peek only, so nothing of the shared blob is written.
    ControllerWalk(const_cast<ControllerData&>(root), false, faults).Run();
    // A caller that wants only the answer may pass null or a capacity of 0. When the controller
    // passes, the text is set to an empty string, so old contents of the buffer do not remain.
    if (text != nullptr && capacity != 0) {
        std::snprintf(text, capacity, "%s", faults.Count() == 0 ? "" : faults.First());
    }
    return faults.Count() == 0;
}

} // namespace AnimationRuntimeCore

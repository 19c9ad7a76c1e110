/*
 * Turns a nested description of a controller into linked blob records made from one allocator, and
 * works out the name table entries and clip count that go with it. BuildControllerBlob makes the
 * root, then the parameters, then fills the machines and layers; the parameters come first because
 * a blend tree copies its layout entry from them. A step that runs out of storage answers false,
 * which travels up to a null root, and the records made so far stay with the allocator. The blob
 * keeps names as ids, so AddControllerNames walks the same description again for the text.
 */
#include "animation/rig/controller_blob_builder.h"

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/rig/id_name_table.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/containers/grow_array.h"

namespace {

using AnimationRuntimeCore::NameId;

// Lets an unnamed item still go through NameId. AddName treats null differently: it enters
// nothing.
const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// An RP array of n default records; false when any storage fails.
template <class T>
bool AddRecords(BlobAllocator& allocator, RelativeArray<RelativePointer<T>>& array, uint32_t n) {
    // The pointer array gets its place before any record is made, and each pointer is set in that
    // place rather than copied in afterwards.
    RelativePointer<T>* pointers = ResizeBlobRecordArray(allocator, array, n, "RelativePointer");
    // A null array is a failure only when elements were asked for; n = 0 is a valid empty list.
    if (n != 0 && pointers == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        T* record = CreateDefaultBlobRecord<T>(allocator);
        if (record == nullptr) {
            return false;
        }
        pointers[i].Set(record);
    }
    return true;
}

// Checks neither pointer nor index: call it after AddRecords has succeeded on the array, with i
// below the n given there.
template <class T> T& RecordAt(RelativeArray<RelativePointer<T>>& array, uint32_t i) {
    return *array.Peek()[i].Peek();
}

// n elements behind a pointer whose count is shared (or kept elsewhere); false when storage fails.
template <class T> T* SharedArray(BlobAllocator& allocator, RelativePointer<T>& data, uint32_t n, bool* ok) {
    // The count starts at 0 because the array is new, and is dropped afterwards: the caller keeps
    // it in the record, as entryCount or motionSetCount. A failure clears *ok and a success leaves
    // it alone, so several calls can share one flag and be tested once.
    uint32_t count = 0;
    T* elements = ResizeBlobRecordArray(allocator, data, count, n, "element");
    *ok = *ok && (n == 0 || elements != nullptr);
    return elements;
}

// The parameter layout, ascending by id, each entry indexing its value within its type's array.
using ParameterLayout = GrowArray<ValueLayoutEntry>;

bool BuildParameters(BlobAllocator& allocator, ControllerData& root, const ControllerBuildSpec& spec,
                     ParameterLayout& layout) {
    // One counter per type value up to kParameterTypeBool. A parameter of a higher type is not
    // counted: it gets value index 0 and, in the switch below, stores no value.
    uint32_t typeCounts[kParameterTypeBool + 1] = {};
    for (uint32_t p = 0; p < spec.parameterCount; ++p) {
        const ControllerParameterSpec& parameter = spec.parameters[p];
        // The last field is the parameter's position among those of its own type, in description
        // order: float, bool, float gives 0, 0, 1.
        const ValueLayoutEntry entry{NameId(TextOrEmpty(parameter.name)), 0, parameter.type,
                                     parameter.type <= kParameterTypeBool ? typeCounts[parameter.type]++ : 0};
        // Insertion keeps the entries sorted by id.
        uint32_t at = 0;
        // Stops at the first id that is not smaller. Ids 50, 20, 30 grow the layout as 50, then 20
        // 50, then 20 30 50; an equal id goes in front of the one already there.
        while (at < layout.size() && layout[at].id < entry.id) {
            ++at;
        }
        if (layout.InsertRange(layout.data() + at, &entry, &entry + 1) == nullptr) {
            return false;
        }
    }
    ValueLayoutTable* table = CreateDefaultBlobRecord<ValueLayoutTable>(allocator);
    ParameterValues* values = CreateDefaultBlobRecord<ParameterValues>(allocator);
    if (table == nullptr || values == nullptr) {
        return false;
    }
    root.parameterLayout.Set(table);
    root.defaultValues.Set(values);
    ValueLayoutEntry* entries = ResizeBlobRecordArray(allocator, table->entries, layout.size(), "entry");
    bool* bools = ResizeBlobRecordArray(allocator, values->bools, typeCounts[kParameterTypeBool], "bool");
    int32_t* ints = ResizeBlobRecordArray(allocator, values->ints, typeCounts[kParameterTypeInt], "int");
    float* floats =
        ResizeBlobRecordArray(allocator, values->floats, typeCounts[kParameterTypeFloat], "float");
    Float4* float4s =
        ResizeBlobRecordArray(allocator, values->float4s, typeCounts[kParameterTypeFloat4], "Float4");
    // Success is judged by the counts, not the pointers, because a type with no parameters has an
    // empty array whose pointer may be null.
    if (table->entries.count != layout.size() || values->bools.count != typeCounts[kParameterTypeBool] ||
        values->ints.count != typeCounts[kParameterTypeInt] ||
        values->floats.count != typeCounts[kParameterTypeFloat] ||
        values->float4s.count != typeCounts[kParameterTypeFloat4]) {
        return false;
    }
    for (uint32_t i = 0; i < layout.size(); ++i) {
        entries[i] = layout[i];
    }
    // Counts again in description order, as the first loop did, so a value lands at the index its
    // layout entry holds even though the layout is sorted. For floats a (id 900) and b (id 100)
    // the layout reads b, a with indexes 1, 0, while floats holds a, b.
    uint32_t seen[kParameterTypeBool + 1] = {};
    for (uint32_t p = 0; p < spec.parameterCount; ++p) {
        const ControllerParameterSpec& parameter = spec.parameters[p];
        switch (parameter.type) {
        case kParameterTypeBool:
            bools[seen[kParameterTypeBool]++] = parameter.value != 0.0f;
            break;
        case kParameterTypeInt:
            // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2. The
            // float must fit an int32.
            ints[seen[kParameterTypeInt]++] = static_cast<int32_t>(parameter.value);
            break;
        case kParameterTypeFloat:
            floats[seen[kParameterTypeFloat]++] = parameter.value;
            break;
        case kParameterTypeFloat4:
            float4s[seen[kParameterTypeFloat4]++] = parameter.vector;
            break;
        default:
            break;
        }
    }
    return true;
}

bool BuildTransitions(BlobAllocator& allocator, RelativeArray<RelativePointer<TransitionData>>& array,
                      const ControllerTransitionSpec* specs, uint32_t count) {
    // Shared by a state's own transitions and a machine's any-state ones. secondId and
    // transitionFlag are not set here and keep the defaults of a new record.
    if (!AddRecords(allocator, array, count)) {
        return false;
    }
    for (uint32_t t = 0; t < count; ++t) {
        const ControllerTransitionSpec& spec = specs[t];
        TransitionData& transition = RecordAt(array, t);
        // An index into the states of the machine, copied as given; the caller must keep it below
        // that machine's stateCount.
        transition.transitionValue = spec.destination;
        transition.firstId = NameId(TextOrEmpty(spec.name));
        transition.floatA = spec.duration;
        transition.floatB = spec.exitTime;
        if (!AddRecords(allocator, transition.conditions, spec.conditionCount)) {
            return false;
        }
        for (uint32_t c = 0; c < spec.conditionCount; ++c) {
            ConditionData& condition = RecordAt(transition.conditions, c);
            condition.word0 = static_cast<uint32_t>(spec.conditions[c].mode);
            // The same hash as in BuildParameters, so the id can be looked up in the parameter
            // layout. A name spelled differently gives another id and no error here.
            condition.word1 = NameId(TextOrEmpty(spec.conditions[c].parameter));
            condition.float0 = spec.conditions[c].threshold;
        }
    }
    return true;
}

// One tree of one 1D node over the set's clips.
bool BuildBlendTree(BlobAllocator& allocator, BlendTreeData& tree, const ControllerStateSpec& spec,
                    const ParameterLayout& parameters) {
    if (!AddRecords(allocator, tree.nodes, 1)) {
        return false;
    }
    BlendNodeData& node = RecordAt(tree.nodes, 0);
    // No null check is needed: BuildState calls this only when there is a blend parameter.
    node.nodeValueA = NameId(spec.blendParameter);
    // One count serves both entryValues and entryWeights, so the two arrays below must be made
    // with this same number.
    node.entryCount = spec.clipCount;
    bool ok = true;
    uint32_t* clips = SharedArray(allocator, node.entryValues, spec.clipCount, &ok);
    float* thresholds = SharedArray(allocator, node.entryWeights, spec.clipCount, &ok);
    ValueLayoutTable* layout = CreateDefaultBlobRecord<ValueLayoutTable>(allocator);
    if (!ok || layout == nullptr) {
        return false;
    }
    // Entry c plays clip c of the set. Without thresholds the clips sit one unit apart: three
    // clips get 0, 1 and 2.
    for (uint32_t c = 0; c < spec.clipCount; ++c) {
        clips[c] = c;
        thresholds[c] = spec.thresholds != nullptr ? spec.thresholds[c] : static_cast<float>(c);
    }
    // The tree's own layout lists the parameter it reads, as the controller's layout has it.
    tree.layout.Set(layout);
    ValueLayoutEntry* entry = ResizeBlobRecordArray(allocator, layout->entries, 1, "entry");
    if (entry == nullptr) {
        return false;
    }
    *entry = ValueLayoutEntry{node.nodeValueA, 0, kParameterTypeFloat, 0};
    // The entry written above, a float at value index 0, stands when the controller has no such
    // parameter. Otherwise the controller's own entry replaces it, with its real type and index;
    // if several share the id, the last one in the layout wins.
    for (const ValueLayoutEntry& parameter : parameters) {
        if (parameter.id == node.nodeValueA) {
            *entry = parameter;
        }
    }
    return true;
}

bool BuildState(BlobAllocator& allocator, StateData& state, const ControllerStateSpec& spec,
                uint32_t motionSetCount, const ParameterLayout& parameters) {
    state.firstId = NameId(TextOrEmpty(spec.name));
    state.stateValue = spec.speed;
    state.loop = spec.loop;
    if (!BuildTransitions(allocator, state.transitions, spec.transitions, spec.transitionCount)) {
        return false;
    }
    // The shared length of motionSetValues and motionSets, which must both be made with it.
    state.motionSetCount = motionSetCount;
    bool ok = true;
    int32_t* values = SharedArray(allocator, state.motionSetValues, motionSetCount, &ok);
    StateMotionSet* sets = SharedArray(allocator, state.motionSets, motionSetCount, &ok);
    const bool blends = spec.blendParameter != nullptr;
    // Trees are made only for a blending state, one per motion set; otherwise blendTrees stays
    // empty.
    if (!ok || (blends && !AddRecords(allocator, state.blendTrees, motionSetCount))) {
        return false;
    }
    for (uint32_t m = 0; m < motionSetCount; ++m) {
        // For a blending state this is the index of the set's tree in blendTrees, so set 1 plays
        // tree 1; kMotionSetFirstClip says that there is no tree to play.
        values[m] = blends ? static_cast<int32_t>(m) : kMotionSetFirstClip;
        uint32_t* clips = ResizeBlobRecordArray(allocator, sets[m].clipValues, spec.clipCount, "uint32");
        if (spec.clipCount != 0 && clips == nullptr) {
            return false;
        }
        // The numbers start again at 0 for each state and set: with three clips, each set of the
        // state lists 0, 1, 2.
        for (uint32_t c = 0; c < spec.clipCount; ++c) {
            clips[c] = c;
        }
        if (blends && !BuildBlendTree(allocator, RecordAt(state.blendTrees, m), spec, parameters)) {
            return false;
        }
    }
    return true;
}

bool BuildMachine(BlobAllocator& allocator, StateMachineData& machine, const ControllerMachineSpec& spec,
                  uint32_t motionSetCount, const ParameterLayout& parameters) {
    // An index into the states made below, copied as given; it must be below stateCount.
    machine.machineValueA = spec.defaultState;
    if (!AddRecords(allocator, machine.states, spec.stateCount) ||
        !BuildTransitions(allocator, machine.machineTransitions, spec.anyStateTransitions,
                          spec.anyStateTransitionCount)) {
        return false;
    }
    for (uint32_t s = 0; s < spec.stateCount; ++s) {
        if (!BuildState(allocator, RecordAt(machine.states, s), spec.states[s], motionSetCount, parameters)) {
            return false;
        }
    }
    return true;
}

bool BuildLayer(BlobAllocator& allocator, LayerData& layer, const ControllerLayerSpec& spec) {
    // Machine and motion set are plain indexes, not pointers, so a layer can be filled without
    // looking at either, and two layers can share a machine.
    layer.stateMachineIndex = spec.machine;
    layer.motionSetIndex = spec.motionSet;
    layer.bodyPartMask = spec.bodyParts;
    layer.nameId = NameId(TextOrEmpty(spec.name));
    layer.blendMode = spec.blendMode;
    layer.ikPass = spec.ikPass;
    // Null maskJoints leaves jointWeightMask unset. A joint list with maskCount 0 is another case:
    // it gives the layer a mask record with no weights.
    if (spec.maskJoints == nullptr) {
        return true;
    }
    JointWeightMask* mask = CreateDefaultBlobRecord<JointWeightMask>(allocator);
    JointWeight* weights =
        mask != nullptr ? ResizeBlobRecordArray(allocator, mask->weights, spec.maskCount, "JointWeight")
                        : nullptr;
    if (mask == nullptr || (spec.maskCount != 0 && weights == nullptr)) {
        return false;
    }
    layer.jointWeightMask.Set(mask);
    for (uint32_t i = 0; i < spec.maskCount; ++i) {
        // Without maskWeights the listed joints count in full, at 1.0.
        weights[i] = JointWeight{NameId(TextOrEmpty(spec.maskJoints[i])),
                                 spec.maskWeights != nullptr ? spec.maskWeights[i] : 1.0f};
    }
    return true;
}

void AddName(IdNameTable& names, const char* name) {
    if (name != nullptr) {
        // The table is keyed by a signed id, so a hash with its top bit set turns negative:
        // 0xFFFFFFFF is entered under -1. GetNameById takes the signed form too.
        names.Insert(static_cast<int32_t>(NameId(name)), name);
    }
}

void AddTransitionNames(IdNameTable& names, const ControllerTransitionSpec* transitions, uint32_t count) {
    for (uint32_t t = 0; t < count; ++t) {
        AddName(names, transitions[t].name);
        for (uint32_t c = 0; c < transitions[t].conditionCount; ++c) {
            AddName(names, transitions[t].conditions[c].parameter);
        }
    }
}

} // namespace

ControllerData* BuildControllerBlob(BlobAllocator& allocator, const ControllerBuildSpec& spec) {
    ControllerData* root = CreateDefaultBlobRecord<ControllerData>(allocator);
    ParameterLayout parameters;
    // The tests run left to right: root is used only once it is known not to be null, and the
    // machine and layer records exist before the loops below reach them with RecordAt.
    if (root == nullptr || !BuildParameters(allocator, *root, spec, parameters) ||
        !AddRecords(allocator, root->stateMachines, spec.machineCount) ||
        !AddRecords(allocator, root->layers, spec.layerCount)) {
        return nullptr;
    }
    for (uint32_t m = 0; m < spec.machineCount; ++m) {
        if (!BuildMachine(allocator, RecordAt(root->stateMachines, m), spec.machines[m], spec.motionSetCount,
                          parameters)) {
            return nullptr;
        }
    }
    for (uint32_t l = 0; l < spec.layerCount; ++l) {
        if (!BuildLayer(allocator, RecordAt(root->layers, l), spec.layers[l])) {
            return nullptr;
        }
    }
    return root;
}

void AddControllerNames(IdNameTable& names, const ControllerBuildSpec& spec) {
    for (uint32_t l = 0; l < spec.layerCount; ++l) {
        AddName(names, spec.layers[l].name);
        // The null test sits in the loop condition, so a layer without joint names is passed over
        // whatever its maskCount says, as in BuildLayer.
        for (uint32_t i = 0; spec.layers[l].maskJoints != nullptr && i < spec.layers[l].maskCount; ++i) {
            AddName(names, spec.layers[l].maskJoints[i]);
        }
    }
    for (uint32_t m = 0; m < spec.machineCount; ++m) {
        const ControllerMachineSpec& machine = spec.machines[m];
        for (uint32_t s = 0; s < machine.stateCount; ++s) {
            AddName(names, machine.states[s].name);
            // Often a name met again among the conditions and parameters below; the same text
            // gives the same id each time.
            AddName(names, machine.states[s].blendParameter);
            AddTransitionNames(names, machine.states[s].transitions, machine.states[s].transitionCount);
        }
        AddTransitionNames(names, machine.anyStateTransitions, machine.anyStateTransitionCount);
    }
    for (uint32_t p = 0; p < spec.parameterCount; ++p) {
        AddName(names, spec.parameters[p].name);
    }
}

// Counts per layer, not per machine: a machine with states of 2 and 3 clips adds 5 for each layer
// playing it, so 10 for two layers. motionSetCount does not multiply the result, and a machine
// that no layer plays adds nothing.
uint32_t ControllerClipCount(const ControllerBuildSpec& spec) {
    uint32_t clips = 0;
    for (uint32_t l = 0; l < spec.layerCount; ++l) {
        // A layer whose machine index is out of range adds nothing, and the array is not read past
        // its end.
        if (spec.layers[l].machine >= spec.machineCount) {
            continue;
        }
        const ControllerMachineSpec& machine = spec.machines[spec.layers[l].machine];
        for (uint32_t s = 0; s < machine.stateCount; ++s) {
            clips += machine.states[s].clipCount;
        }
    }
    return clips;
}

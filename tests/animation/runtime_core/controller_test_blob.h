/*
 * Builds a controller blob with fixed, mostly distinct values that tests can read back field by
 * field. The small templates place records and arrays in the arena and link them to their owners;
 * FillFullController uses them to go from the layers through the state machine to the parameters.
 * The blob lives as long as the arena, and nothing here frees or destroys a record. Ids tie the
 * parts together: conditions, the blend node and both layouts refer to the same parameters by
 * number.
 */
#pragma once
// A small, complete controller blob built in a test's arena: two layers (the second with a joint
// weight mask), one state machine with two states and a machine transition, conditions, a blend
// tree, and one parameter of each of the four types.

#include <new>

#include "animation/blob_layouts/controller_blob.h"
#include "core/blob/blob_arena.h"

namespace controller_test {

// The parentheses value-initialise the record, so fields that are not set later hold their
// defaults. The alignment of 4 is not derived from T, so a type with stricter needs must pass its
// own.
template <class T> T* NewRecord(BlobArena& arena, uint32_t alignment = 4) {
    return new (arena.Allocate(sizeof(T), alignment)) T();
}

// Elements are constructed one by one, because a placement array new may ask for more room than
// sizeof(T) * n.
template <class T> T* NewArray(BlobArena& arena, uint32_t n, uint32_t alignment = 4) {
    T* elements = static_cast<T*>(arena.Allocate(sizeof(T) * n, alignment));
    for (uint32_t i = 0; i < n; ++i) {
        new (&elements[i]) T();
    }
    return elements;
}

// Links the elements without copying them, so they must stay in place for as long as the array is
// used.
template <class T> void SetArray(RelativeArray<T>& array, T* elements, uint32_t n) {
    array.count = n;
    array.data.Set(elements);
}

// Makes n pointers and n default records and answers the first record, or null when n is 0.
// Despite its name it replaces what the array held before, so it is called once per array with the
// full count.
template <class T> T* AddRecords(BlobArena& arena, RelativeArray<RelativePointer<T>>& array, uint32_t n) {
    RelativePointer<T>* pointers = NewArray<RelativePointer<T>>(arena, n);
    SetArray(array, pointers, n);
    T* first = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        T* record = NewRecord<T>(arena);
        pointers[i].Set(record);
        if (i == 0) {
            first = record;
        }
    }
    return first;
}

// Fills an empty root with the controller; every record comes from the arena.
inline void FillFullController(BlobArena& arena, ControllerData* root) {
    AddRecords(arena, root->layers, 2);
    LayerData* base = root->layers.Resolve()[0].Resolve();
    base->nameId = 100;
    base->bodyPartMask.words[0] = 0x5;
    LayerData* upper = root->layers.Resolve()[1].Resolve();
    upper->nameId = 101;
    upper->blendMode = 1;
    upper->ikPass = false;
    // Sets the lowest and highest bits of the second word, while the base layer uses the first
    // word, so a reader that mixes up layers or words gets a different mask.
    upper->bodyPartMask.words[1] = 0x80000001u;
    JointWeightMask* mask = NewRecord<JointWeightMask>(arena);
    JointWeight* weights = NewArray<JointWeight>(arena, 2);
    weights[0] = {0, 0.5f};
    weights[1] = {77, 1.0f};
    SetArray(mask->weights, weights, 2);
    upper->jointWeightMask.Set(mask);

    StateMachineData* machine = AddRecords(arena, root->stateMachines, 1);
    machine->machineValueA = 1;
    machine->machineValueB = 9;
    TransitionData* any = AddRecords(arena, machine->machineTransitions, 1);
    any->transitionValue = 0;
    any->floatA = 0.25f;
    ConditionData* anyCondition = AddRecords(arena, any->conditions, 1);
    anyCondition->word0 = 2;
    anyCondition->word1 = 204; // the bool parameter, which kIfFalse reads

    // The returned first state is not needed, since the loop resolves both by index.
    AddRecords(arena, machine->states, 2);
    for (uint32_t s = 0; s < 2; ++s) {
        StateData* state = machine->states.Resolve()[s].Resolve();
        state->firstId = 200 + s;
        state->secondId = 300 + s;
        state->stateValue = 1.5f + static_cast<float>(s);
        state->loop = s == 1;
        state->stateFlag = s == 0;
        // This one count covers both motionSetValues and motionSets, which are bare pointers
        // without a length of their own.
        state->motionSetCount = 1;
        int32_t* values = NewArray<int32_t>(arena, 1);
        // State 0 gets -1 and has no blend tree; state 1 gets 0 and is given one tree, at index 0,
        // further down.
        values[0] = s == 0 ? -1 : 0;
        state->motionSetValues.Set(values);
        StateMotionSet* sets = NewArray<StateMotionSet>(arena, 1);
        uint32_t* clips = NewArray<uint32_t>(arena, 2);
        clips[0] = s;
        clips[1] = s + 10;
        SetArray(sets[0].clipValues, clips, 2);
        sets[0].motionValue = 40 + s;
        state->motionSets.Set(sets);
        TransitionData* t = AddRecords(arena, state->transitions, 1);
        // Each state leads to the other: 1 - 0 = 1 and 1 - 1 = 0. With more than two states the
        // unsigned subtraction would wrap.
        t->transitionValue = 1 - s;
        t->firstId = 400 + s;
        t->secondId = 500 + s;
        t->floatA = 0.2f;
        t->floatB = 0.75f;
        t->transitionFlag = s == 1;
        ConditionData* c = AddRecords(arena, t->conditions, 2);
        c->word0 = 3 + s;
        c->word1 = 202;
        c->float0 = 0.5f;
        c->float1 = -2.0f;
        ConditionData* flag = t->conditions.Resolve()[1].Resolve();
        flag->word1 = 204; // kIfTrue, as created, on the bool parameter
    }
    StateData* walk = machine->states.Resolve()[1].Resolve();
    BlendTreeData* tree = AddRecords(arena, walk->blendTrees, 1);
    BlendNodeData* node = AddRecords(arena, tree->nodes, 1);
    node->nodeValueA = 202;
    node->nodeValueB = 7;
    node->nodeFloat = 0.125f;
    // Gives the length of both entryValues and entryWeights, so the two arrays must be kept
    // equally long.
    node->entryCount = 2;
    uint32_t* entryValues = NewArray<uint32_t>(arena, 2);
    entryValues[0] = 0;
    entryValues[1] = 1;
    node->entryValues.Set(entryValues);
    float* entryWeights = NewArray<float>(arena, 2);
    entryWeights[0] = 0.0f;
    entryWeights[1] = 2.0f;
    node->entryWeights.Set(entryWeights);
    ValueLayoutTable* treeLayout = NewRecord<ValueLayoutTable>(arena);
    ValueLayoutEntry* treeEntries = NewArray<ValueLayoutEntry>(arena, 1);
    // The tree has a layout of its own, whose single entry repeats the id that the node reads,
    // 202.
    treeEntries[0] = {202, 0, kParameterTypeFloat, 0};
    SetArray(treeLayout->entries, treeEntries, 1);
    tree->layout.Set(treeLayout);

    // Parameters, ascending by id: a Float4, a float, an int, a bool.
    ValueLayoutTable* layout = NewRecord<ValueLayoutTable>(arena);
    // Ascending order matters because FindSortedIdIndex finds ids by bisection. The last number
    // starts again at 0 in each entry, as each type has one value in its own array.
    ValueLayoutEntry* entries = NewArray<ValueLayoutEntry>(arena, 4);
    entries[0] = {201, 0, kParameterTypeFloat4, 0};
    entries[1] = {202, 0, kParameterTypeFloat, 0};
    entries[2] = {203, 0, kParameterTypeInt, 0};
    entries[3] = {204, 0, kParameterTypeBool, 0};
    SetArray(layout->entries, entries, 4);
    root->parameterLayout.Set(layout);
    // By type, the defaults are (1, 2, 3, 4) for 201, 0.5 for 202, -7 for 203 and true for 204.
    ParameterValues* values = NewRecord<ParameterValues>(arena);
    bool* bools = NewArray<bool>(arena, 1, 1);
    bools[0] = true;
    SetArray(values->bools, bools, 1);
    int32_t* ints = NewArray<int32_t>(arena, 1);
    ints[0] = -7;
    SetArray(values->ints, ints, 1);
    float* floats = NewArray<float>(arena, 1);
    floats[0] = 0.5f;
    SetArray(values->floats, floats, 1);
    // Float4 needs 16-byte alignment, which the default of 4 would not ensure.
    Float4* float4s = NewArray<Float4>(arena, 1, 16);
    float4s[0] = Float4(1.0f, 2.0f, 3.0f, 4.0f);
    SetArray(values->float4s, float4s, 1);
    root->defaultValues.Set(values);
}

inline ControllerData* BuildFullController(BlobArena& arena) {
    ControllerData* root = NewRecord<ControllerData>(arena);
    FillFullController(arena, root);
    return root;
}

} // namespace controller_test

#pragma once
// The controller blob: a layered state machine in the relocatable form that the animation runtime
// core reads in place. Every record lives in the owning controller asset's BlobArena and is reached
// through RelativePointers and RelativeArrays, so the blob stays valid wherever the arena puts it.
// The byte offsets and sizes asserted below are part of the format. What the role fields (values
// A and B, the condition words, the blend-node values) mean is fixed in controller_roles.h.
//
// Arrays are allocated with alignment 4 (the Float4 defaults, 16; the bools, 1). An RP array holds
// RelativePointers to records allocated one by one; the elements of an RP array start as null and
// a pass gives every null one its default record. The motion-set array and the 16-byte records take
// zeroed storage.
//
// Stored form (binary passes; an RP's record follows in place; an array is its count then its
// elements; arrays that share one count each store it again):
//   ControllerData: layers; state machines; parameter layout; default parameter values.
//   LayerData: state machine index; motion set index; body part mask words 0 and 1; joint weight
//     mask; name id; blend mode; IK pass (1 byte, align).
//   JointWeightMask: weights (path id, weight).
//   StateMachineData: states; machine transitions; machine value A; machine value B.
//   StateData: transitions; motion set values; motion sets; blend trees; first id; second id; state
//     value; state flag; loop (1 byte each, align).
//   StateMotionSet: clip values; motion value.
//   TransitionData: conditions; transition value; first id; second id; float A; float B; transition
//     flag (1 byte, align).
//   ConditionData: its four words in order.
//   BlendTreeData: nodes; value layout.
//   BlendNodeData: node value A; entry values; entry weights; node value B; node float.
//   ParameterValues: bools (align); ints; floats; Float4s.

#include <cstddef>
#include <cstdint>

#include "animation/blob_layouts/value_layout_table.h"
#include "core/blob/relative_array.h"
#include "core/blob/relative_pointer.h"
#include "core/math/float4.h"

// Every null value of the uint32 fields that hold an index or id "none".
inline constexpr uint32_t kControllerNoValue = 0xFFFFFFFFu;

// The value types of the parameter layout's entries, each selecting one array of ParameterValues.
inline constexpr uint32_t kParameterTypeFloat4 = 0;
inline constexpr uint32_t kParameterTypeFloat = 1;
inline constexpr uint32_t kParameterTypeInt = 3;
inline constexpr uint32_t kParameterTypeBool = 4;

// Two bit words; the runtime core gives the bits their body parts.
struct BodyPartMask {
    uint32_t words[2] = {0, 0};
};

struct JointWeight {
    uint32_t pathId = 0; // 0: the root joint
    float weight = 0.0f;
};

struct JointWeightMask {
    RelativeArray<JointWeight> weights;
};

struct ConditionData {
    uint32_t word0 = 1;
    uint32_t word1 = 0;
    float float0 = 0.0f;
    float float1 = 0.0f;
};

struct TransitionData {
    RelativeArray<RelativePointer<ConditionData>> conditions;
    uint32_t transitionValue = 0;
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    float floatA = 0.0f;
    float floatB = 0.0f;
    bool transitionFlag = true;
};

struct StateMotionSet {
    RelativeArray<uint32_t> clipValues; // its count: the clip-list entries this motion set takes
    uint32_t motionValue = 0;
};

struct BlendNodeData {
    uint32_t nodeValueA = kControllerNoValue;
    uint32_t entryCount = 0; // shared by entry values and entry weights
    RelativePointer<uint32_t> entryValues;
    RelativePointer<float> entryWeights;
    uint32_t nodeValueB = kControllerNoValue;
    float nodeFloat = 0.0f;
};

struct BlendTreeData {
    RelativeArray<RelativePointer<BlendNodeData>> nodes;
    RelativePointer<ValueLayoutTable> layout;
};

struct StateData {
    RelativeArray<RelativePointer<TransitionData>> transitions;
    uint32_t motionSetCount = 0; // shared by motion set values and motion sets
    RelativePointer<int32_t> motionSetValues;
    RelativePointer<StateMotionSet> motionSets;
    RelativeArray<RelativePointer<BlendTreeData>> blendTrees;
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    float stateValue = 1.0f;
    bool stateFlag = true;
    bool loop = false;
};

struct StateMachineData {
    RelativeArray<RelativePointer<StateData>> states;
    RelativeArray<RelativePointer<TransitionData>> machineTransitions;
    uint32_t machineValueA = 0;
    uint32_t machineValueB = 0;
};

struct LayerData {
    uint32_t stateMachineIndex = 0;
    uint32_t motionSetIndex = 0;
    BodyPartMask bodyPartMask;
    RelativePointer<JointWeightMask> jointWeightMask; // null: the layer has no mask
    uint32_t nameId = 0;
    int32_t blendMode = 0;
    bool ikPass = true;
};

struct ParameterValues {
    RelativeArray<bool> bools;
    RelativeArray<int32_t> ints;
    RelativeArray<float> floats;
    RelativeArray<Float4> float4s; // elements 16-aligned
};

struct ControllerData {
    RelativeArray<RelativePointer<LayerData>> layers;
    RelativeArray<RelativePointer<StateMachineData>> stateMachines;
    RelativePointer<ValueLayoutTable> parameterLayout;
    RelativePointer<ParameterValues> defaultValues;
};

// Element alignment of the Float4 parameter defaults.
inline constexpr uint32_t kParameterFloat4Alignment = 16;

static_assert(sizeof(BodyPartMask) == 8 && sizeof(JointWeight) == 8 && offsetof(JointWeight, weight) == 4,
              "body part mask: two words; joint weight: path id, weight");
static_assert(sizeof(JointWeightMask) == 12 && alignof(JointWeightMask) == 4, "joint weight mask");
static_assert(sizeof(ConditionData) == 16 && offsetof(ConditionData, word1) == 4 &&
                  offsetof(ConditionData, float0) == 8 && offsetof(ConditionData, float1) == 12,
              "condition: two words, two floats");
static_assert(sizeof(TransitionData) == 36 && alignof(TransitionData) == 4 &&
                  offsetof(TransitionData, transitionValue) == 12 &&
                  offsetof(TransitionData, firstId) == 16 && offsetof(TransitionData, secondId) == 20 &&
                  offsetof(TransitionData, floatA) == 24 && offsetof(TransitionData, floatB) == 28 &&
                  offsetof(TransitionData, transitionFlag) == 32,
              "transition: conditions at 0, value, ids, floats, flag at 32");
static_assert(sizeof(StateMotionSet) == 16 && offsetof(StateMotionSet, motionValue) == 12,
              "motion set: clip values at 0, motion value at 12");
static_assert(sizeof(BlendNodeData) == 32 && offsetof(BlendNodeData, entryCount) == 4 &&
                  offsetof(BlendNodeData, entryValues) == 8 && offsetof(BlendNodeData, entryWeights) == 16 &&
                  offsetof(BlendNodeData, nodeValueB) == 24 && offsetof(BlendNodeData, nodeFloat) == 28,
              "blend node: value A, shared count, values, weights, value B, float");
static_assert(sizeof(BlendTreeData) == 20 && offsetof(BlendTreeData, layout) == 12,
              "blend tree: nodes at 0, layout at 12");
static_assert(sizeof(StateData) == 60 && alignof(StateData) == 4 &&
                  offsetof(StateData, motionSetCount) == 12 && offsetof(StateData, motionSetValues) == 16 &&
                  offsetof(StateData, motionSets) == 24 && offsetof(StateData, blendTrees) == 32 &&
                  offsetof(StateData, firstId) == 44 && offsetof(StateData, secondId) == 48 &&
                  offsetof(StateData, stateValue) == 52 && offsetof(StateData, stateFlag) == 56 &&
                  offsetof(StateData, loop) == 57,
              "state: transitions, shared motion-set count at 12, blend trees at 32, ids, value, flags");
static_assert(sizeof(StateMachineData) == 32 && offsetof(StateMachineData, machineTransitions) == 12 &&
                  offsetof(StateMachineData, machineValueA) == 24 &&
                  offsetof(StateMachineData, machineValueB) == 28,
              "state machine: states, machine transitions, values A and B");
static_assert(sizeof(LayerData) == 36 && alignof(LayerData) == 4 &&
                  offsetof(LayerData, motionSetIndex) == 4 && offsetof(LayerData, bodyPartMask) == 8 &&
                  offsetof(LayerData, jointWeightMask) == 16 && offsetof(LayerData, nameId) == 24 &&
                  offsetof(LayerData, blendMode) == 28 && offsetof(LayerData, ikPass) == 32,
              "layer: indexes, mask words at 8, joint mask at 16, name, blend mode, IK pass at 32");
static_assert(sizeof(ParameterValues) == 48 && alignof(ParameterValues) == 4 &&
                  offsetof(ParameterValues, ints) == 12 && offsetof(ParameterValues, floats) == 24 &&
                  offsetof(ParameterValues, float4s) == 36,
              "parameter values: bools, ints, floats, Float4s, 12 bytes each");
static_assert(sizeof(ControllerData) == 40 && alignof(ControllerData) == 4 &&
                  offsetof(ControllerData, stateMachines) == 12 &&
                  offsetof(ControllerData, parameterLayout) == 24 &&
                  offsetof(ControllerData, defaultValues) == 32,
              "controller root: layers, state machines, layout at 24, defaults at 32");

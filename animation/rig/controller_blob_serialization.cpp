/*
 * Walks a controller blob field by field, with one set of templates for reading, writing,
 * describing and remapping, so the passes share a single layout. VisitRoot goes down through
 * layers, machines, states, transitions and blend trees to the parameter values, and the order of
 * the calls is the order of the stored bytes: moving, adding or dropping one changes the format.
 * What differs between passes sits in the overloads of VisitLayoutField and VisitFlagElement and
 * in the shared visitors. Arrays that share one count in memory are visited with a count each and
 * reconciled afterwards.
 */
#include "animation/rig/controller_blob_serialization.h"

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/value_layout_table_serialization.h"
#include "core/blob/relative_array_visitors.h"

namespace {

constexpr const char* kTypeNameLayerData = "LayerData";
constexpr const char* kTypeNameJointWeightMask = "JointWeightMask";
constexpr const char* kTypeNameJointWeight = "JointWeight";
constexpr const char* kTypeNameStateMachineData = "StateMachineData";
constexpr const char* kTypeNameStateData = "StateData";
constexpr const char* kTypeNameStateMotionSet = "StateMotionSet";
constexpr const char* kTypeNameTransitionData = "TransitionData";
constexpr const char* kTypeNameConditionData = "ConditionData";
constexpr const char* kTypeNameBlendTreeData = "BlendTreeData";
constexpr const char* kTypeNameBlendNodeData = "BlendNodeData";
constexpr const char* kTypeNameParameterValues = "ParameterValues";

// Stored sizes of inline elements: their fields, no padding.
constexpr uint32_t kStoredJointWeightSize = 8;
// Only a minimum can be given, as the clip list varies: 4 bytes of count and 4 of motionValue make
// 8, while a set of three clips takes 4 + 12 + 4 = 20.
constexpr uint32_t kStoredMotionSetMinimum = 8; // an empty clip-value array and the motion value
constexpr uint32_t kStoredFloat4Size = 16;

// The value-layout table behind a pointer field, inside a field of its own.
void VisitLayoutField(SchemaPass& pass, const char* name, RelativePointer<ValueLayoutTable>& field) {
    // BeginField and EndField must stay paired around the table, or the fields described after it
    // would end up nested inside this one.
    pass.BeginField(name, kTypeNameValueLayoutTable, &field, 0);
    VisitValueLayoutTable(pass, field);
    pass.EndField();
}
void VisitLayoutField(TolerantReadPass& pass, const char* name, RelativePointer<ValueLayoutTable>& field) {
    // The table is made only when the stored data has the field.
    VisitTolerantField(pass, name, kTypeNameValueLayoutTable, nullptr,
                       [&] { VisitValueLayoutTable(pass, field); });
}
// The passes without an overload of their own ignore the field name and go straight to the table.
template <class Pass>
void VisitLayoutField(Pass& pass, const char*, RelativePointer<ValueLayoutTable>& field) {
    VisitValueLayoutTable(pass, field);
}

// A bool element of an array: one byte.
inline void VisitFlagElement(SchemaPass& pass, bool&) {
    pass.SetLeafByteSize(1);
}
inline void VisitFlagElement(TolerantReadPass& pass, bool& value) {
    // Starts from the present value, so the flag keeps it if the read leaves the byte alone.
    uint8_t byte = value ? 1 : 0;
    pass.ReadByte(byte);
    value = byte != 0;
}
// A flag holds no object reference, so the remap has nothing to do.
inline void VisitFlagElement(ReferenceRemapPass&, bool&) {}
template <class Pass> void VisitFlagElement(Pass& pass, bool& value) {
    uint8_t byte = value ? 1 : 0;
    pass.Transfer(byte);
    // Going through a byte keeps the bool valid: a stored 7 becomes true, where copying it
    // straight into a bool would be undefined behaviour. On a write this puts back the value it
    // had.
    value = byte != 0;
}

template <class Pass> void VisitCondition(Pass& pass, ConditionData& c) {
    VisitBlobScalar(pass, "mode", kTypeNameIntC, c.word0);
    VisitBlobScalar(pass, "parameter", kTypeNameIntC, c.word1);
    VisitBlobScalar(pass, "threshold", kTypeNameFloat, c.float0);
    // BuildTransitions does not set float1, but it still has its place in the stored form; without
    // this call the fields after it would be read from the wrong bytes.
    VisitBlobScalar(pass, "spare", kTypeNameFloat, c.float1);
}

template <class Pass> void VisitTransition(Pass& pass, TransitionData& t) {
    VisitBlobRecordPointers(pass, "conditions", kTypeNameConditionData, t.conditions.data, t.conditions.count,
                            [](auto& p, ConditionData& c) { VisitCondition(p, c); });
    VisitBlobScalar(pass, "transitionValue", kTypeNameIntC, t.transitionValue);
    // firstId is stored under the shared kFieldNameValueLayoutId name, not under its own; the
    // tolerant read looks for that name, so it must stay.
    VisitBlobScalar(pass, kFieldNameValueLayoutId, kTypeNameIntC, t.firstId);
    VisitBlobScalar(pass, "secondId", kTypeNameIntC, t.secondId);
    VisitBlobScalar(pass, "floatA", kTypeNameFloat, t.floatA);
    VisitBlobScalar(pass, "floatB", kTypeNameFloat, t.floatB);
    VisitBlobFlag(pass, "transitionFlag", t.transitionFlag);
    // Brings the stream back to its alignment after the flag, so that whatever follows the
    // transition starts on a boundary.
    VisitBlobAlign(pass);
}

template <class Pass>
void VisitTransitions(Pass& pass, const char* name, RelativeArray<RelativePointer<TransitionData>>& a) {
    VisitBlobRecordPointers(pass, name, kTypeNameTransitionData, a.data, a.count,
                            [](auto& p, TransitionData& t) { VisitTransition(p, t); });
}

template <class Pass> void VisitMotionSet(Pass& pass, StateMotionSet& set) {
    VisitRelativeIntArray(pass, "clipValues", kTypeNameIntC, set.clipValues.data, set.clipValues.count);
    // A set ends in a whole 4-byte value, so no alignment is needed between sets.
    VisitBlobScalar(pass, "motionValue", kTypeNameIntC, set.motionValue);
}

template <class Pass> void VisitBlendNode(Pass& pass, BlendNodeData& node) {
    VisitBlobScalar(pass, "nodeValueA", kTypeNameIntC, node.nodeValueA);
    // Each array visit gets a count of its own, because a read can bring in two different numbers,
    // say 3 values and 2 weights, that the one entryCount could not hold.
    uint32_t valueCount = node.entryCount;
    uint32_t weightCount = node.entryCount;
    VisitRelativeIntArray(pass, "entryValues", kTypeNameIntC, node.entryValues, valueCount);
    VisitRelativeFloatArray(pass, "entryWeights", node.entryWeights, weightCount);
    // Has to come after both array visits, when the two counts are known, so that entryCount ends
    // up right for both arrays.
    MendSharedCount(pass, node.entryCount, valueCount, weightCount, kTypeNameBlendNodeData);
    VisitBlobScalar(pass, "nodeValueB", kTypeNameIntC, node.nodeValueB);
    VisitBlobScalar(pass, "nodeFloat", kTypeNameFloat, node.nodeFloat);
}

template <class Pass> void VisitBlendTree(Pass& pass, BlendTreeData& tree) {
    VisitBlobRecordPointers(pass, "nodes", kTypeNameBlendNodeData, tree.nodes.data, tree.nodes.count,
                            [](auto& p, BlendNodeData& n) { VisitBlendNode(p, n); });
    VisitLayoutField(pass, "layout", tree.layout);
}

template <class Pass> void VisitState(Pass& pass, StateData& state) {
    VisitTransitions(pass, "transitions", state.transitions);
    // The same scheme as in VisitBlendNode: motionSetCount is the length of both arrays, so each
    // is visited with its own copy and MendSharedCount settles the field.
    uint32_t valueCount = state.motionSetCount;
    uint32_t setCount = state.motionSetCount;
    VisitRelativeIntArray(pass, "motionSetValues", kTypeNameIntA, state.motionSetValues, valueCount);
    VisitBlobInlineArray(pass, "motionSets", kTypeNameStateMotionSet, state.motionSets, setCount,
                         kStoredMotionSetMinimum, [](auto& p, StateMotionSet& s) { VisitMotionSet(p, s); });
    MendSharedCount(pass, state.motionSetCount, valueCount, setCount, kTypeNameStateData);
    // The trees keep their own count apart from motionSetCount, since a state without a blend
    // parameter has motion sets but no trees.
    VisitBlobRecordPointers(pass, "blendTrees", kTypeNameBlendTreeData, state.blendTrees.data,
                            state.blendTrees.count, [](auto& p, BlendTreeData& t) { VisitBlendTree(p, t); });
    VisitBlobScalar(pass, kFieldNameValueLayoutId, kTypeNameIntC, state.firstId);
    VisitBlobScalar(pass, "secondId", kTypeNameIntC, state.secondId);
    VisitBlobScalar(pass, "stateValue", kTypeNameFloat, state.stateValue);
    VisitBlobFlag(pass, "stateFlag", state.stateFlag);
    VisitBlobFlag(pass, "loop", state.loop);
    VisitBlobAlign(pass);
}

template <class Pass> void VisitStateMachine(Pass& pass, StateMachineData& machine) {
    VisitBlobRecordPointers(pass, "states", kTypeNameStateData, machine.states.data, machine.states.count,
                            [](auto& p, StateData& s) { VisitState(p, s); });
    VisitTransitions(pass, "machineTransitions", machine.machineTransitions);
    VisitBlobScalar(pass, "machineValueA", kTypeNameIntC, machine.machineValueA);
    VisitBlobScalar(pass, "machineValueB", kTypeNameIntC, machine.machineValueB);
}

template <class Pass> void VisitJointWeightMask(Pass& pass, JointWeightMask& mask) {
    VisitBlobInlineArray(pass, "weights", kTypeNameJointWeight, mask.weights, kStoredJointWeightSize,
                         [](auto& p, JointWeight& w) {
                             // The joint's pathId goes under the shared kFieldNameValueLayoutIndex
                             // name, which the tolerant read needs unchanged. Two 4-byte fields
                             // make up the 8 bytes of kStoredJointWeightSize, so a new field here
                             // must change that too.
                             VisitBlobScalar(p, kFieldNameValueLayoutIndex, kTypeNameIntC, w.pathId);
                             VisitBlobScalar(p, "weight", kTypeNameFloat, w.weight);
                         });
}

template <class Pass> void VisitLayer(Pass& pass, LayerData& layer) {
    VisitBlobScalar(pass, "stateMachineIndex", kTypeNameIntC, layer.stateMachineIndex);
    VisitBlobScalar(pass, "motionSetIndex", kTypeNameIntC, layer.motionSetIndex);
    // The mask is stored as two separate words under names of their own, not as an array with a
    // count.
    VisitBlobScalar(pass, "bodyPartMask0", kTypeNameIntC, layer.bodyPartMask.words[0]);
    VisitBlobScalar(pass, "bodyPartMask1", kTypeNameIntC, layer.bodyPartMask.words[1]);
    // BuildLayer leaves this pointer unset for a layer without a mask, so null is an ordinary
    // value here.
    VisitBlobRecord(pass, "jointWeightMask", kTypeNameJointWeightMask, layer.jointWeightMask,
                    [](auto& p, JointWeightMask& m) { VisitJointWeightMask(p, m); });
    VisitBlobScalar(pass, "nameId", kTypeNameIntC, layer.nameId);
    VisitBlobScalar(pass, "blendMode", TypeNameIntB(), layer.blendMode);
    VisitBlobFlag(pass, "ikPass", layer.ikPass);
    VisitBlobAlign(pass);
}

template <class Pass> void VisitParameterValues(Pass& pass, ParameterValues& values) {
    VisitBlobInlineArray(pass, "bools", kTypeNameBool, values.bools, 1,
                         [](auto& p, bool& b) { VisitFlagElement(p, b); });
    // The bools take one byte each, so five of them need 3 bytes of padding before the 4-byte ints
    // can start.
    VisitBlobAlign(pass);
    VisitRelativeIntArray(pass, "ints", kTypeNameIntA, values.ints.data, values.ints.count);
    VisitRelativeFloatArray(pass, "floats", values.floats.data, values.floats.count);
    VisitBlobInlineArray(pass, "float4s", kTypeNameFloat4, values.float4s, kStoredFloat4Size,
                         [](auto& p, Float4& v) { VisitFloat4(p, v); });
}

template <class Pass> void VisitRoot(Pass& pass, ControllerData& root) {
    // Layers are stored ahead of the machines they play. That works because a layer names its
    // machine by index, so nothing has to be resolved while reading.
    VisitBlobRecordPointers(pass, "layers", kTypeNameLayerData, root.layers.data, root.layers.count,
                            [](auto& p, LayerData& l) { VisitLayer(p, l); });
    VisitBlobRecordPointers(pass, "stateMachines", kTypeNameStateMachineData, root.stateMachines.data,
                            root.stateMachines.count,
                            [](auto& p, StateMachineData& m) { VisitStateMachine(p, m); });
    VisitLayoutField(pass, "parameterLayout", root.parameterLayout);
    VisitBlobRecord(pass, "defaultValues", kTypeNameParameterValues, root.defaultValues,
                    [](auto& p, ParameterValues& v) { VisitParameterValues(p, v); });
}

} // namespace

// VisitControllerData is what ControllerAsset calls. The templates live in this unnamed namespace,
// so the walk has to be instantiated here for the passes that use it.
LODESTAR_DEFINE_PASS_VISITS(VisitControllerData, ControllerData, VisitRoot)

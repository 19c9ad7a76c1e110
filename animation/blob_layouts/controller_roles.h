#pragma once
// What the role fields of the controller blob mean. The blob itself only stores, loads and hands
// these words over; the animation runtime core, the demo content and the tests read them through
// the names below so that all three agree.
//
// - StateMachineData: machine value A is the index of the default state (the state a layer enters
//   first); its machine transitions may be taken from any state. Machine value B is unused (0).
// - StateData: the first id is the state's name id (its name is in the controller's name table);
//   the state value is its playback speed (1 = as authored). The state flag is unused (stays true).
// - StateData motion set values: per motion set, the index of the blend tree the state plays in
//   that set, or kMotionSetFirstClip to play the set's first clip directly.
// - TransitionData: the transition value is the index of the destination state in the same state
//   machine; float A is the cross-fade duration in seconds; float B the exit time as a fraction of
//   the source state's length (0: no exit time). The transition is taken when all of its conditions
//   hold; one without conditions is taken at its exit time.
// - ConditionData: word 0 the mode (ConditionMode), word 1 the parameter name id, float 0 the
//   threshold, float 1 spare (0).
// - BlendNodeData: a 1D blend over the float parameter whose name id is node value A; entry values
//   are the indexes of the motion set's clips that the node blends, entry weights their thresholds
//   on the parameter, ascending. Node value B and the node float are unused.
// - LayerData: blend mode kLayerBlendAdditive adds the layer onto the layers below it; any other
//   value overrides them.
// - LayerData body part mask (humanoid layers): all bits clear affects every human slot; else word 0
//   bit b (b < 24) selects body bone b's muscles, bit 24 the body, bits 25..28 goals 0..3, bit 29 the
//   gaze; word 1 bits 0..29 the hand bones (first hand 0..14, second 15..29).
//
// What the runtime core defines for the other blobs sits beside it in animation/runtime_core/: the
// motion blob's curve data (motion_curve_data.h), attribute ids and name ids (pose_attributes.h),
// the human pose's slots (human_pose_values.h), the roles of a joint's axes (human_pose.h), the
// input settings, coordinates and memory values (runtime_blocks.h), SampleClip's input and the
// clip's runtime value (clip_sampling.h) and the report kinds (runtime_reports.h).

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"

enum class ConditionMode : uint32_t {
    kIfTrue = 1,   // the bool parameter is set (a new condition's mode)
    kIfFalse = 2,  // the bool parameter is clear
    kGreater = 3,  // the parameter is above the threshold
    kLess = 4,     // the parameter is below the threshold
    kEqual = 5,    // the int parameter equals the threshold
    kNotEqual = 6, // the int parameter differs from the threshold
};
inline constexpr uint32_t kConditionModeFirst = 1;
inline constexpr uint32_t kConditionModeLast = 6;

// A motion set value that plays the set's first clip rather than a blend tree.
inline constexpr int32_t kMotionSetFirstClip = -1;

inline constexpr int32_t kLayerBlendOverride = 0;
inline constexpr int32_t kLayerBlendAdditive = 1;

// Readers of the role fields, so that no caller spells out which raw field holds which role.
inline uint32_t DefaultStateIndex(const StateMachineData& machine) {
    return machine.machineValueA;
}
inline uint32_t StateNameId(const StateData& state) {
    return state.firstId;
}
inline float StateSpeed(const StateData& state) {
    return state.stateValue;
}
inline uint32_t TransitionDestination(const TransitionData& transition) {
    return transition.transitionValue;
}
inline float TransitionDuration(const TransitionData& transition) {
    return transition.floatA;
}
inline float TransitionExitTime(const TransitionData& transition) {
    return transition.floatB;
}
inline uint32_t ConditionModeOf(const ConditionData& condition) {
    return condition.word0;
}
inline uint32_t ConditionParameterId(const ConditionData& condition) {
    return condition.word1;
}
inline float ConditionThreshold(const ConditionData& condition) {
    return condition.float0;
}
inline uint32_t BlendParameterId(const BlendNodeData& node) {
    return node.nodeValueA;
}

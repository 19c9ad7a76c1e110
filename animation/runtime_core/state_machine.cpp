/*
 * Steps a character's animation state machines and then moves its root by the evaluated motion.
 * AdvanceStates runs each playable machine through AdvanceMachine, which advances normalized state
 * times, starts or finishes transitions using parameter values, and writes clip slots, blend
 * weights and a transition weight into the controller workspace. CompleteStateStep reads the root
 * delta and evaluated body pose from the rig workspace, so those must be filled before it runs.
 * State times, the active transition and the root pose persist in memory between steps, while the
 * workspace receives the results of the current one.
 */
#include "animation/runtime_core/state_machine.h"

#include <cmath>

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/state_step_lookups.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/scalar_math.h"

using StateStepLookups::IsHumanoidRig;
using StateStepLookups::PlayableMachineCount;
using StateStepLookups::RecordAt;
using StateStepLookups::TableEntry;

namespace {

// ---- parameters ---------------------------------------------------------------------------------------

const ValueLayoutEntry* FindParameter(const ControllerData& controller, uint32_t id) {
    const ValueLayoutTable* layout = controller.parameterLayout.Peek();
    if (layout == nullptr) {
        return nullptr;
    }
    // The lookup relies on the layout entries being sorted by id. A negative result means the id
    // is absent, which callers treat as an unreadable parameter.
    const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(*layout, id);
    return p < 0 ? nullptr : &layout->entries.Peek()[p];
}

// The entry's index counts within the array of its own value type, so the caller must check
// valueType before choosing the array. On failure the output keeps whatever the caller put there,
// which lets callers preset a default.
template <class T>
bool ParameterValue(const RelativeArray<T>& array, const ValueLayoutEntry& entry, T& value) {
    if (entry.index >= array.count) {
        return false;
    }
    value = array.Peek()[entry.index];
    return true;
}

// The value of a float or int parameter as a float.
bool NumericParameter(const ControllerData& controller, const ControllerMemory& memory, uint32_t id,
                      float& value) {
    const ValueLayoutEntry* entry = FindParameter(controller, id);
    if (entry == nullptr) {
        return false;
    }
    if (entry->valueType == kParameterTypeFloat) {
        return ParameterValue(memory.values.floats, *entry, value);
    }
    int32_t integer = 0;
    // Integers are widened so that one float comparison or blend position can serve both types;
    // bool and other types are refused.
    if (entry->valueType == kParameterTypeInt && ParameterValue(memory.values.ints, *entry, integer)) {
        value = static_cast<float>(integer);
        return true;
    }
    return false;
}

// An absent parameter, a type that does not suit the mode, or an unknown mode makes the condition
// false. This covers the negative modes too: kIfFalse and kNotEqual do not hold merely because the
// parameter cannot be read.
bool ConditionHolds(const ConditionData& condition, const ControllerData& controller,
                    const ControllerMemory& memory) {
    const uint32_t mode = ConditionModeOf(condition);
    const float threshold = ConditionThreshold(condition);
    const ValueLayoutEntry* entry = FindParameter(controller, ConditionParameterId(condition));
    if (entry == nullptr) {
        return false;
    }
    if (mode == static_cast<uint32_t>(ConditionMode::kIfTrue) ||
        mode == static_cast<uint32_t>(ConditionMode::kIfFalse)) {
        bool set = false;
        if (entry->valueType != kParameterTypeBool || !ParameterValue(memory.values.bools, *entry, set)) {
            return false;
        }
        // Compares the flag with the wanted value: for kIfFalse the right side is false, so a
        // cleared flag gives true.
        return set == (mode == static_cast<uint32_t>(ConditionMode::kIfTrue));
    }
    if (mode == static_cast<uint32_t>(ConditionMode::kEqual) ||
        mode == static_cast<uint32_t>(ConditionMode::kNotEqual)) {
        int32_t value = 0;
        if (entry->valueType != kParameterTypeInt || !ParameterValue(memory.values.ints, *entry, value)) {
            return false;
        }
        // The threshold is stored as a float and truncated toward zero before the integer
        // comparison, so 2.7 is compared as 2. The outer comparison flips the result for
        // kNotEqual.
        return (value == static_cast<int32_t>(threshold)) ==
               (mode == static_cast<uint32_t>(ConditionMode::kEqual));
    }
    float value = 0.0f;
    if (!NumericParameter(controller, memory, ConditionParameterId(condition), value)) {
        return false;
    }
    // Both order comparisons are strict, so a value exactly at the threshold satisfies neither
    // kGreater nor kLess.
    if (mode == static_cast<uint32_t>(ConditionMode::kGreater)) {
        return value > threshold;
    }
    if (mode == static_cast<uint32_t>(ConditionMode::kLess)) {
        return value < threshold;
    }
    return false;
}

// ---- blend trees ---------------------------------------------------------------------------------------

// A state's clips in one motion set: a 1D blend weighs at most two neighbours.
struct StateBlend {
    uint32_t count = 0;
    uint32_t clips[2] = {0, 0}; // indexes within the motion set
    float weights[2] = {0.0f, 0.0f};

    // Keeps the entries unique and in range: clips outside the set and weights that are not above
    // zero, NaN included, are dropped. A clip added twice gets one entry with the summed weight,
    // so 0.25 and 0.75 of the same clip become a single weight of 1.
    void Add(uint32_t clip, float weight, uint32_t clipCount) {
        if (clip >= clipCount || !(weight > 0.0f)) {
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (clips[i] == clip) {
                weights[i] += weight;
                return;
            }
        }
        if (count < 2) {
            clips[count] = clip;
            weights[count] = weight;
            ++count;
        }
    }
};

// Chooses the clips and weights of a state for one motion set. An out-of-range set, a missing tree
// or an empty node gives a blend with count 0, which callers must accept as "no clips".
StateBlend BlendOfState(const StateData& state, uint32_t set, const ControllerData& controller,
                        const ControllerMemory& memory) {
    StateBlend blend;
    if (set >= state.motionSetCount) {
        return blend;
    }
    // The value is either the marker for playing clip 0 alone or an index into the state's blend
    // trees; other negative values select no tree.
    const int32_t value = state.motionSetValues.Peek()[set];
    const uint32_t clipCount = state.motionSets.Peek()[set].clipValues.count;
    if (value == kMotionSetFirstClip) {
        blend.Add(0, 1.0f, clipCount);
        return blend;
    }
    const BlendTreeData* tree =
        value < 0 ? nullptr : RecordAt(state.blendTrees, static_cast<uint32_t>(value));
    // Only node 0 of the tree is evaluated.
    const BlendNodeData* node = tree != nullptr ? RecordAt(tree->nodes, 0) : nullptr;
    if (node == nullptr || node->entryCount == 0) {
        return blend;
    }
    const uint32_t* clips = node->entryValues.Peek();
    const float* thresholds = node->entryWeights.Peek();
    const uint32_t last = node->entryCount - 1;
    // Stays 0 when the blend parameter is missing or not numeric, so the blend is then taken at
    // position 0.
    float x = 0.0f;
    NumericParameter(controller, memory, BlendParameterId(*node), x);
    // Written as a negation so that NaN also lands on the first clip. Past this test x is above
    // the first threshold, and a node with one entry always leaves through the next test, so the
    // search below has at least two entries.
    if (!(x > thresholds[0])) {
        blend.Add(clips[0], 1.0f, clipCount);
        return blend;
    }
    if (x >= thresholds[last]) {
        blend.Add(clips[last], 1.0f, clipCount);
        return blend;
    }
    // Finds the segment holding x, with thresholds in ascending order. For thresholds 0, 1, 3 and
    // x = 2, i stops at 1, f is (2 - 1) / (3 - 1) = 0.5, and clips 1 and 2 get half each. The loop
    // leaves x at or above the lower threshold and below the upper one, so the divisor is positive
    // even when some thresholds repeat.
    uint32_t i = 0;
    while (i + 1 < last && x >= thresholds[i + 1]) {
        ++i;
    }
    const float f = (x - thresholds[i]) / (thresholds[i + 1] - thresholds[i]);
    blend.Add(clips[i], 1.0f - f, clipCount);
    blend.Add(clips[i + 1], f, clipCount);
    return blend;
}

// ---- the machines --------------------------------------------------------------------------------------

// What one state step works with.
struct StepContext {
    const RigData& rig;
    const ControllerData& controller;
    // Read-only here: the machine being stepped is passed separately as a mutable reference, while
    // the helpers only read parameter values through this.
    const ControllerMemory& memory;
    const ControllerWorkspace& workspace;
};

// The first layer that plays the machine (in the motion set when set is not kControllerNoValue), or
// -1.
int32_t FirstLayerOf(const ControllerData& controller, uint32_t machine, uint32_t set) {
    // Layers are scanned in ascending order, so the lowest index wins when several layers share a
    // machine.
    for (uint32_t l = 0; l < controller.layers.count; ++l) {
        const LayerData* layer = RecordAt(controller.layers, l);
        if (layer != nullptr && layer->stateMachineIndex == machine &&
            (set == kControllerNoValue || layer->motionSetIndex == set)) {
            return static_cast<int32_t>(l);
        }
    }
    return -1;
}

// Gives the offset of the state's first clip within the layer's slots, or 0 without a table.
// Neither index is checked here, so callers must rule out a negative layer first.
uint32_t StateSlotBase(const ControllerWorkspace& workspace, int32_t layer, uint32_t state) {
    return workspace.stateSlotBase != nullptr ? workspace.stateSlotBase[layer][state] : 0u;
}

const ClipMemory* ClipMemoryAt(const ControllerWorkspace& workspace, int32_t layer, uint32_t slot) {
    ClipMemory* const* entry =
        layer < 0 ? nullptr : TableEntry(&workspace.clipMemories, static_cast<uint32_t>(layer), slot);
    return entry != nullptr ? *entry : nullptr;
}

// The weighted mean of the state's clip lengths in the motion set of the machine's first layer
// (1 second without a clip).
float StateLength(const StepContext& context, uint32_t machine, uint32_t stateIndex) {
    // The machine record is dereferenced without a test; AdvanceStates skips machines that have no
    // record before reaching this point.
    const StateData* state =
        RecordAt(RecordAt(context.controller.stateMachines, machine)->states, stateIndex);
    const int32_t layer = FirstLayerOf(context.controller, machine, kControllerNoValue);
    if (state == nullptr || layer < 0) {
        return 1.0f;
    }
    const uint32_t set = RecordAt(context.controller.layers, static_cast<uint32_t>(layer))->motionSetIndex;
    const StateBlend blend = BlendOfState(*state, set, context.controller, context.memory);
    const uint32_t base = StateSlotBase(context.workspace, layer, stateIndex);
    float weighted = 0.0f;
    float weights = 0.0f;
    // Clips without memory are left out of both sums, so the remaining weights are renormalized.
    // Weights 0.25 and 0.75 with lengths 2 and 4 give 3.5; if the second clip is missing, the
    // result is 0.5 / 0.25 = 2.
    for (uint32_t i = 0; i < blend.count; ++i) {
        const ClipMemory* clip = ClipMemoryAt(context.workspace, layer, base + blend.clips[i]);
        if (clip != nullptr) {
            weighted += blend.weights[i] * clip->length;
            weights += blend.weights[i];
        }
    }
    return weights > 0.0f ? weighted / weights : 1.0f;
}

// State time is counted in cycles, not seconds: a step of 0.5 at speed 2 in a state of length 4
// adds 0.25. The result is not wrapped, so 1.25 means a quarter into the second cycle, which
// CrossedExitTime depends on.
float AdvancedTime(const StateData* state, float time, float step, float length) {
    const float speed = state != nullptr ? StateSpeed(*state) : 1.0f;
    return time + step * speed / length;
}

// Whether the time passed the exit time this step; a looping state passes it once a cycle when it
// lies within one cycle.
bool CrossedExitTime(float previous, float current, float exitTime, bool loops) {
    // Time that stands still or runs backwards never passes an exit time.
    if (!(current > previous)) {
        return false;
    }
    if (loops && exitTime < 1.0f) {
        // Each floor counts the cycles whose exit point has been reached. With exit time 0.75,
        // going from 1.7 to 1.8 raises the count from 0 to 1 and fires. The check against zero
        // keeps times before the first exit point from firing.
        const float after = std::floor(current - exitTime);
        return after >= 0.0f && after > std::floor(previous - exitTime);
    }
    // The start of the interval is excluded and the end included, so a time landing exactly on the
    // exit time fires in that step and not again in the next.
    return previous < exitTime && exitTime <= current;
}

bool TransitionTaken(const TransitionData& transition, const StateData& state,
                     const StateMachineMemory& machine, const StepContext& context) {
    const float exitTime = TransitionExitTime(transition);
    const uint32_t conditionCount = transition.conditions.count;
    // A transition with neither conditions nor a positive exit time would otherwise pass every
    // test below and fire at once, so it is treated as never taken.
    if (conditionCount == 0 && !(exitTime > 0.0f)) {
        return false;
    }
    // An exit time above zero is required in addition to the conditions. They must all hold in the
    // very step that crosses it, because a crossing is not remembered.
    if (exitTime > 0.0f &&
        !CrossedExitTime(machine.previousCurrentTime, machine.currentTime, exitTime, state.loop)) {
        return false;
    }
    for (uint32_t c = 0; c < conditionCount; ++c) {
        const ConditionData* condition = RecordAt(transition.conditions, c);
        if (condition == nullptr || !ConditionHolds(*condition, context.controller, context.memory)) {
            return false;
        }
    }
    return true;
}

// Promotes the next state to current, keeping its time, previous time and length so playback
// continues without a jump. The copies must come before the next-state fields are cleared. A
// nextState equal to stateCount is one past the last valid index and marks "no next state".
void CompleteTransition(StateMachineMemory& machine, uint32_t stateCount) {
    machine.currentState = machine.nextState;
    machine.currentTime = machine.nextTime;
    machine.previousCurrentTime = machine.previousNextTime;
    machine.currentLength = machine.nextLength;
    machine.inTransition = 0;
    machine.nextState = stateCount;
    machine.nextTime = 0.0f;
    machine.previousNextTime = 0.0f;
    machine.transitionTime = 0.0f;
    machine.transitionDuration = 0.0f;
}

// The caller must have checked that the destination is below stateCount, since it is used as a
// state index from here on.
void StartTransition(StateMachineMemory& machine, const TransitionData& transition, uint32_t index,
                     uint32_t stateCount, const StepContext& context, uint32_t machineIndex) {
    machine.inTransition = 1;
    machine.transitionIndex = index;
    machine.nextState = TransitionDestination(transition);
    machine.nextTime = 0.0f;
    machine.previousNextTime = 0.0f;
    machine.nextLength = StateLength(context, machineIndex, machine.nextState);
    machine.transitionTime = 0.0f;
    machine.transitionDuration = TransitionDuration(transition);
    // A transition without a positive duration is completed immediately. This makes it a hard cut
    // and keeps a zero duration from reaching the division that computes the transition weight.
    if (!(machine.transitionDuration > 0.0f)) {
        CompleteTransition(machine, stateCount);
    }
}

// Machine (any-state) transitions first, never to the current state; then the state's own.
void CheckTransitions(StateMachineMemory& machine, const StateMachineData& data, uint32_t machineIndex,
                      const StepContext& context) {
    const uint32_t stateCount = data.states.count;
    const StateData* state = RecordAt(data.states, machine.currentState);
    if (state == nullptr) {
        return;
    }
    const uint32_t ownCount = state->transitions.count;
    // The first transition that passes wins, so list order is priority. The recorded index places
    // these after the state's own transitions: with 3 own transitions, machine transition 1 is
    // stored as 4, so the index is meaningful only together with the source state.
    for (uint32_t t = 0; t < data.machineTransitions.count; ++t) {
        const TransitionData* transition = RecordAt(data.machineTransitions, t);
        if (transition != nullptr && TransitionDestination(*transition) < stateCount &&
            TransitionDestination(*transition) != machine.currentState &&
            TransitionTaken(*transition, *state, machine, context)) {
            StartTransition(machine, *transition, ownCount + t, stateCount, context, machineIndex);
            return;
        }
    }
    // Unlike the machine transitions, these may lead back to the current state and so restart it.
    for (uint32_t t = 0; t < ownCount; ++t) {
        const TransitionData* transition = RecordAt(state->transitions, t);
        if (transition != nullptr && TransitionDestination(*transition) < stateCount &&
            TransitionTaken(*transition, *state, machine, context)) {
            StartTransition(machine, *transition, t, stateCount, context, machineIndex);
            return;
        }
    }
}

// The state's clips in motion set `set` as slots of the layers that play it there.
void FillBlendResult(const StepContext& context, uint32_t machineIndex, uint32_t stateIndex, uint32_t set,
                     BlendResult& result) {
    // Cleared first so that each early return leaves an empty result instead of the previous
    // step's clips.
    result.count = 0;
    const int32_t layer = FirstLayerOf(context.controller, machineIndex, set);
    const StateData* state =
        RecordAt(RecordAt(context.controller.stateMachines, machineIndex)->states, stateIndex);
    if (layer < 0 || state == nullptr || result.slots == nullptr) {
        return;
    }
    const StateBlend blend = BlendOfState(*state, set, context.controller, context.memory);
    const uint32_t base = StateSlotBase(context.workspace, layer, stateIndex);
    for (uint32_t i = 0; i < blend.count; ++i) {
        // Turns an index within the motion set into a layer slot: base 5 and clip 2 give slot 7.
        // Up to two entries are written, so slots and weights need room for both.
        result.slots[i] = base + blend.clips[i];
        result.weights[i] = blend.weights[i];
    }
    result.count = blend.count;
}

void AdvanceMachine(StateMachineMemory& machine, StateMachineWorkspace& machineWorkspace,
                    uint32_t machineIndex, const RigInput& input, const StepContext& context) {
    const StateMachineData& data = *RecordAt(context.controller.stateMachines, machineIndex);
    const uint32_t stateCount = data.states.count;
    if (stateCount == 0) {
        return;
    }
    // An index outside the state list falls back to the default state, or to state 0 when the
    // default is out of range as well. Later lookups rely on this.
    if (machine.currentState >= stateCount) {
        machine.currentState = DefaultStateIndex(data) < stateCount ? DefaultStateIndex(data) : 0;
    }
    const float step = input.stepValue;
    // A pending value sets the state time directly instead of advancing it. A running transition
    // is finished first, so the value applies to its destination. Previous and current time are
    // made equal so the jump itself does not count as crossing an exit time, and no transitions
    // are checked in this step.
    if (input.pendingInputFlag != 0) {
        if (machine.inTransition != 0) {
            CompleteTransition(machine, stateCount);
        }
        machine.currentTime = input.pendingInputValue;
        machine.previousCurrentTime = input.pendingInputValue;
        machine.currentLength = StateLength(context, machineIndex, machine.currentState);
    } else {
        // Measured again each step because the parameters can change the blend and with it the
        // length. The previous time must be saved before advancing, as exit times are tested
        // against that pair.
        machine.currentLength = StateLength(context, machineIndex, machine.currentState);
        machine.previousCurrentTime = machine.currentTime;
        machine.currentTime = AdvancedTime(RecordAt(data.states, machine.currentState), machine.currentTime,
                                           step, machine.currentLength);
        if (machine.inTransition != 0) {
            machine.nextLength = StateLength(context, machineIndex, machine.nextState);
            machine.previousNextTime = machine.nextTime;
            machine.nextTime = AdvancedTime(RecordAt(data.states, machine.nextState), machine.nextTime, step,
                                            machine.nextLength);
            // Transition time grows by the raw step, independent of state speed and length. While
            // a transition runs no other is considered, and after it completes here the new
            // state's transitions wait until the next step.
            machine.transitionTime += step;
            if (machine.transitionTime >= machine.transitionDuration) {
                CompleteTransition(machine, stateCount);
            }
        } else {
            CheckTransitions(machine, data, machineIndex, context);
        }
    }
    if (machine.inTransition == 0) {
        machine.nextState = stateCount;
    }
    // Runs from 0 at the start towards 1: 0.1 elapsed of a 0.4 duration gives 0.25. It is 0
    // outside a transition, where the current state plays alone.
    machineWorkspace.transitionWeight =
        machine.inTransition != 0 ? Clamp01(machine.transitionTime / machine.transitionDuration) : 0.0f;
    for (uint32_t set = 0; set < machineWorkspace.motionSetCount; ++set) {
        FillBlendResult(context, machineIndex, machine.currentState, set, machineWorkspace.current[set]);
        // Emptied even without a transition, so a finished one leaves no stale clips behind.
        machineWorkspace.next[set].count = 0;
        if (machine.inTransition != 0) {
            FillBlendResult(context, machineIndex, machine.nextState, set, machineWorkspace.next[set]);
        }
    }
}

float HumanScale(const RigData& rig) {
    return IsHumanoidRig(rig) ? rig.humanoidMap.Peek()->humanScale : 1.0f;
}

// Scales in local space, then rotates, then translates. It uses the root pose held in memory at
// the time of the call, so callers that want the pose after this step must update the root first.
Float4 ToWorld(const RigMemory& memory, const Float4& local, float scale) {
    const Float4 moved = RotateVectorByQuaternion(Float4Scale(local, scale), memory.rootRotation);
    return Float4(memory.rootPosition.x + moved.x, memory.rootPosition.y + moved.y,
                  memory.rootPosition.z + moved.z, 0.0f);
}

} // namespace

namespace AnimationRuntimeCore {

void AdvanceStates(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                   RigOutput& output, const ControllerData& controller) {
    (void)workspace;
    ControllerMemory* controllerMemory = memory.controllerMemory.Peek();
    ControllerWorkspace* controllerWorkspace = output.controllerWorkspace;
    // Without a controller memory and workspace there is nothing to step or to write to, so the
    // call leaves all state as it was.
    if (controllerMemory == nullptr || controllerWorkspace == nullptr) {
        return;
    }
    const StepContext context{rig, controller, *controllerMemory, *controllerWorkspace};
    const uint32_t machines = PlayableMachineCount(controller, *controllerMemory, *controllerWorkspace);
    for (uint32_t m = 0; m < machines; ++m) {
        // This test is what allows AdvanceMachine and its helpers to dereference the machine
        // record directly.
        if (RecordAt(controller.stateMachines, m) != nullptr) {
            AdvanceMachine(controllerMemory->machines.Peek()[m], controllerWorkspace->machines[m], m, input,
                           context);
        }
    }
}

void CompleteStateStep(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                       RigOutput& output) {
    (void)output;
    const float humanScale = HumanScale(rig);
    const float step = input.stepValue;
    const TransformTRS& delta = workspace.rootDelta;
    // The delta is expressed in the root's own frame, so it is rotated by the rotation from before
    // this step. Updating rootRotation first would turn the movement by the new heading.
    const Float4 moved =
        RotateVectorByQuaternion(Float4Scale(delta.translation, humanScale), memory.rootRotation);
    memory.rootPosition = Float4(memory.rootPosition.x + moved.x, memory.rootPosition.y + moved.y,
                                 memory.rootPosition.z + moved.z, 0.0f);
    // Multiplying on the right applies the delta in the root's local frame. Normalizing each step
    // stops rounding errors from building up in a rotation that is carried over indefinitely.
    memory.rootRotation = NormalizeQuaternionSse(QuaternionMultiplySse(memory.rootRotation, delta.rotation));
    memory.elapsedTime += step;
    memory.referenceOffset =
        Float4(workspace.evaluatedBodyPosition.x, 0.0f, workspace.evaluatedBodyPosition.z, 0.0f);
    const float distance =
        std::sqrt(delta.translation.x * delta.translation.x + delta.translation.y * delta.translation.y +
                  delta.translation.z * delta.translation.z);
    // Distance travelled per unit of step: 0.5 at scale 1.2 over a step of 0.1 gives 6. A zero
    // step yields 0 instead of a division by zero.
    workspace.motionScalar = step != 0.0f ? distance * humanScale / step : 0.0f;
    if (!IsHumanoidRig(rig)) {
        return;
    }
    // From here on the updated root pose is used, so body and goals line up with where the root
    // ends this step.
    if (input.bodyFromClips != 0) {
        workspace.bodyPosition = ToWorld(memory, workspace.evaluatedBodyPosition, 1.0f);
        workspace.bodyRotation = NormalizeQuaternionSse(
            QuaternionMultiplySse(memory.rootRotation, workspace.evaluatedBodyRotation));
    }
    if (input.goalsFromClips != 0 && workspace.humanPose != nullptr) {
        const float* slots = workspace.humanPose->slots;
        for (uint32_t k = 0; k < kIkGoalCount; ++k) {
            // Goals are packed one after another, three floats per position and four per rotation,
            // so goal 2 starts 6 floats into the positions and 8 into the rotations.
            const float* p = slots + kHumanSlotGoalPosition + 3 * k;
            const float* q = slots + kHumanSlotGoalRotation + 4 * k;
            const Float4 actual = QuaternionMultiplySse(memory.rootRotation, Float4(q[0], q[1], q[2], q[3]));
            const Float4 offset = GoalRotationOffset(static_cast<int32_t>(k));
            workspace.goals[k].position = ToWorld(memory, Float4(p[0], p[1], p[2], 0.0f), humanScale);
            workspace.goals[k].rotation =
                NormalizeQuaternionSse(QuaternionMultiplySse(QuaternionConjugate(offset), actual));
        }
    }
}

} // namespace AnimationRuntimeCore

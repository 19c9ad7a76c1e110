// AnimationStateComponent: parameters by id, IK goals and gaze, body inputs, layer queries, reports.

#include "animation/rig/animation_state_component.h"

#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/runtime_reports.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "services/log/log_service.h"

namespace {

// The layout position of id, or -1 with the code that says why not (not initialised, no such id).
int32_t FindParameterPosition(const AnimationStateComponent& component, int32_t id,
                              ParameterAccessResult& result) {
    const ControllerData* controller = component.GetControllerData();
    // Checked before the id, so a component that is not running reports that even for an id its
    // controller does not have.
    if (!component.IsInitialised() || controller == nullptr) {
        result = kParameterAccessNotInitialised;
        return -1;
    }
    const ValueLayoutTable* layout = controller->parameterLayout.Peek();
    // Ids are compared unsigned: a negative one is looked up by its bit pattern, -1 as 4294967295.
    // A controller without a layout ends as "no such id".
    const int32_t p =
        layout != nullptr ? AnimationRuntimeCore::FindSortedIdIndex(*layout, static_cast<uint32_t>(id)) : -1;
    result = p < 0 ? kParameterAccessNoSuchId : kParameterAccessDone;
    return p;
}

// The flags are indexed by layout position, not by the entry's index into its typed array. A
// position past the flag array counts as not driven.
bool IsCurveDrivenAt(const ControllerMemory& memory, int32_t position) {
    return static_cast<uint32_t>(position) < memory.curveDriven.count &&
           memory.curveDriven.Peek()[position] != 0;
}

// The element of the runtime parameter values that id names, or null with the code that says why
// not. The codes come in a fixed order a caller can rely on: not initialised, no such id, driven
// by a curve (writers only: a curve would overwrite the value on the next step, whatever its type),
// wrong type. A layout entry whose index lies past its array answers "no such id": the blob
// promised a value it does not hold, and nothing may be touched.
template <class T>
T* FindParameterSlot(const AnimationStateComponent& component, int32_t id, uint32_t type, bool writer,
                     RelativeArray<T> ParameterValues::*array, ParameterAccessResult& result) {
    // A position of 0 or more also proves that the controller data and its layout exist, which is
    // why both are dereferenced below without another test.
    const int32_t position = FindParameterPosition(component, id, result);
    if (position < 0)
        return nullptr;
    ControllerMemory& memory = *component.GetControllerMemory();
    if (writer && IsCurveDrivenAt(memory, position)) {
        result = kParameterAccessCurveDriven;
        return nullptr;
    }
    const ValueLayoutEntry& entry =
        component.GetControllerData()->parameterLayout.Peek()->entries.Peek()[position];
    // The type has to match before the index is used, because entry.index counts within the array
    // of that one type.
    if (entry.valueType != type) {
        result = kParameterAccessWrongType;
        return nullptr;
    }
    RelativeArray<T>& values = memory.values.*array;
    // With 3 floats stored, index 2 gives the last one and index 3 is refused.
    if (entry.index >= values.count) {
        result = kParameterAccessNoSuchId;
        return nullptr;
    }
    // The pointer leads into the component's own controller memory, so a write through it changes
    // the live value the state step works with.
    return values.Peek() + entry.index;
}

// A reader zeroes its output on any failure, so a caller that ignores the code reads a neutral
// value. A bool parameter travels as a byte and is stored as a true bool: the core reads it as one.
template <class T, class Out>
ParameterAccessResult ReadParameter(const AnimationStateComponent& component, int32_t id, uint32_t type,
                                    RelativeArray<T> ParameterValues::*array, Out& out) {
    // Left unset here because FindParameterPosition assigns it on every path, and later refusals
    // overwrite it.
    ParameterAccessResult result;
    const T* slot = FindParameterSlot(component, id, type, false, array, result);
    out = slot != nullptr ? static_cast<Out>(*slot) : Out();
    return result;
}

// Asks for the slot as a writer, so a curve-driven parameter is refused. On any failure the stored
// value is left as it was.
template <class T, class In>
ParameterAccessResult WriteParameter(const AnimationStateComponent& component, int32_t id, uint32_t type,
                                     RelativeArray<T> ParameterValues::*array, const In& value) {
    ParameterAccessResult result;
    if (T* slot = FindParameterSlot(component, id, type, true, array, result))
        *slot = static_cast<T>(value);
    return result;
}

void LogGoalIndex() {
    LogMessage("IK goal index out of range (0 to 3)", 0, kAnimationStateSourceName,
               kAnimationStateLineGoalIndex, kLogModeError, 0, 0);
}

} // namespace

ParameterAccessResult AnimationStateComponent::ReadFloatParameter(int32_t id, float& out) const {
    return ReadParameter(*this, id, kParameterTypeFloat, &ParameterValues::floats, out);
}
ParameterAccessResult AnimationStateComponent::WriteFloatParameter(int32_t id, float value) {
    return WriteParameter(*this, id, kParameterTypeFloat, &ParameterValues::floats, value);
}
ParameterAccessResult AnimationStateComponent::ReadIntParameter(int32_t id, int32_t& out) const {
    return ReadParameter(*this, id, kParameterTypeInt, &ParameterValues::ints, out);
}
ParameterAccessResult AnimationStateComponent::WriteIntParameter(int32_t id, int32_t value) {
    return WriteParameter(*this, id, kParameterTypeInt, &ParameterValues::ints, value);
}
ParameterAccessResult AnimationStateComponent::ReadBoolParameter(int32_t id, uint8_t& out) const {
    return ReadParameter(*this, id, kParameterTypeBool, &ParameterValues::bools, out);
}
ParameterAccessResult AnimationStateComponent::WriteBoolParameter(int32_t id, uint8_t value) {
    return WriteParameter(*this, id, kParameterTypeBool, &ParameterValues::bools, value);
}
ParameterAccessResult AnimationStateComponent::ReadVectorParameter(int32_t id, Float4& out) const {
    // The plain vector, Vector3 and quaternion accessors all use this one parameter type, so the
    // type check cannot tell them apart; the caller has to read an id in the form it was written.
    return ReadParameter(*this, id, kParameterTypeFloat4, &ParameterValues::float4s, out);
}
ParameterAccessResult AnimationStateComponent::WriteVectorParameter(int32_t id, const Float4& value) {
    return WriteParameter(*this, id, kParameterTypeFloat4, &ParameterValues::float4s, value);
}

ParameterAccessResult AnimationStateComponent::ReadVector3Parameter(int32_t id, Vector3& out) const {
    Float4 value;
    // On failure value comes back zeroed, so out becomes (0, 0, 0) without a separate branch.
    const ParameterAccessResult result = ReadVectorParameter(id, value);
    out = Vector3(value.x, value.y, value.z);
    return result;
}

ParameterAccessResult AnimationStateComponent::WriteVector3Parameter(int32_t id, const Vector3& value) {
    // The fourth lane is overwritten with 0, so a w stored earlier through the vector or
    // quaternion writer is lost.
    return WriteVectorParameter(id, Float4(value.x, value.y, value.z, 0.0f));
}

ParameterAccessResult AnimationStateComponent::ReadQuaternionParameter(int32_t id, Float4& out) const {
    const ParameterAccessResult result = ReadVectorParameter(id, out);
    // Only a value that was really read is normalised. On failure out stays all zeros, which is
    // not the identity rotation, so callers need to look at the code.
    if (result == kParameterAccessDone)
        out = NormalizeQuaternionSse(out);
    return result;
}

ParameterAccessResult AnimationStateComponent::WriteQuaternionParameter(int32_t id, const Float4& value) {
    // Stored exactly as given; the length is corrected when ReadQuaternionParameter reads it back.
    return WriteVectorParameter(id, value);
}

ParameterAccessResult AnimationStateComponent::WriteFloatParameterDamped(int32_t id, float value,
                                                                         float dampTime, float timeStep) {
    // Written as a negated comparison so that a NaN damp time also takes the direct write, along
    // with zero and negative ones.
    if (!(dampTime > 0.0f))
        return WriteFloatParameter(id, value);
    // The damper starts from the stored value every call, so the caller keeps no state; a failed
    // read starts it from 0 and the write below reports the failure.
    FloatDamper damper{dampTime, 0.0f};
    // The read accepts a curve-driven parameter, but the final write refuses it. With 2 stored and
    // a target of 10, the damper starts at 2, and what the step leaves in damper.current is stored
    // as the start of the next call.
    ReadFloatParameter(id, damper.current);
    AnimationRuntimeCore::DampFloatStep(damper, value, timeStep);
    return WriteFloatParameter(id, damper.current);
}

// The answer is a code, not a bool: curve driven means yes, done means no, and the other codes say
// why the id was not found. The parameter's type is not checked.
ParameterAccessResult AnimationStateComponent::IsParameterCurveDriven(int32_t id) const {
    ParameterAccessResult result;
    const int32_t position = FindParameterPosition(*this, id, result);
    if (position < 0)
        return result;
    return IsCurveDrivenAt(*controllerMemory_, position) ? kParameterAccessCurveDriven : kParameterAccessDone;
}

// --- IK goals, gaze and body inputs. A goal index is checked (and reported) before the workspace,
// so a wrong index shows up even on a component that is not running yet.

IkGoalState* AnimationStateComponent::GoalState(int32_t goal) const {
    // One unsigned comparison covers both ends: -1 turns into 4294967295 and fails just as 4 does.
    if (static_cast<uint32_t>(goal) >= static_cast<uint32_t>(kIkGoalCount)) {
        LogGoalIndex();
        return nullptr;
    }
    // Returns null without a log entry, since a component that has no runtime blocks yet is not a
    // caller's mistake. The setters then drop the value; nothing is kept for later.
    if (memory_ == nullptr || workspace_ == nullptr)
        return nullptr;
    // These goals sit in the same workspace that IkRetargetJob passes to the IK solver, so setters
    // write straight into its input.
    return &workspace_->goals[goal];
}

Vector3 AnimationStateComponent::GetGoalPosition(int32_t goal) const {
    const IkGoalState* state = GoalState(goal);
    return state != nullptr ? Vector3(state->position.x, state->position.y, state->position.z) : Vector3();
}

void AnimationStateComponent::SetGoalPosition(int32_t goal, const Vector3& position) {
    if (IkGoalState* state = GoalState(goal))
        state->position = Float4(position.x, position.y, position.z, 0.0f);
}

Float4 AnimationStateComponent::GetGoalRotation(int32_t goal) const {
    const IkGoalState* state = GoalState(goal);
    // A wrong index or missing runtime data reads as "not rotated", so the result is a valid
    // rotation in every case.
    if (state == nullptr)
        return Float4::IdentityRotation();
    // Undoes SetGoalRotation: the stored rotation leaves out the goal's fixed offset, which is
    // multiplied back on from the left.
    const Float4 actual =
        QuaternionMultiplySse(AnimationRuntimeCore::GoalRotationOffset(goal), state->rotation);
    // Twice: one Newton step leaves a residue the second pass removes.
    return NormalizeQuaternionSse(NormalizeQuaternionSse(actual));
}

void AnimationStateComponent::SetGoalRotation(int32_t goal, const Float4& rotation) {
    if (IkGoalState* state = GoalState(goal)) {
        // For a unit offset the conjugate is the inverse, so offset * (conjugate * rotation) gives
        // the rotation back. With an offset of 90 degrees and a rotation of 120 about the same
        // axis, 30 is stored and the getter returns 90 + 30 = 120. The multiplication order must
        // mirror the getter's.
        const Float4 offset = AnimationRuntimeCore::GoalRotationOffset(goal);
        state->rotation =
            NormalizeQuaternionSse(QuaternionMultiplySse(QuaternionConjugate(offset), rotation));
    }
}

float AnimationStateComponent::GetGoalPositionWeight(int32_t goal) const {
    const IkGoalState* state = GoalState(goal);
    return state != nullptr ? state->positionWeight : 0.0f;
}

void AnimationStateComponent::SetGoalPositionWeight(int32_t goal, float weight) {
    // The weight is stored unclamped, as is the rotation weight below; a caller that wants 0 to 1
    // has to keep to it.
    if (IkGoalState* state = GoalState(goal))
        state->positionWeight = weight;
}

float AnimationStateComponent::GetGoalRotationWeight(int32_t goal) const {
    const IkGoalState* state = GoalState(goal);
    return state != nullptr ? state->rotationWeight : 0.0f;
}

void AnimationStateComponent::SetGoalRotationWeight(int32_t goal, float weight) {
    if (IkGoalState* state = GoalState(goal))
        state->rotationWeight = weight;
}

void AnimationStateComponent::SetGazePoint(const Vector3& position) {
    if (memory_ != nullptr && workspace_ != nullptr)
        workspace_->gazePosition = Float4(position.x, position.y, position.z, 0.0f);
}

// Lanes 0 to 3 stand for x, y, z and w of one packed vector, and lane must stay in that range. The
// four setters below pass constants, so each changes its own weight and leaves the other three
// alone.
void AnimationStateComponent::SetGazeWeightLane(int32_t lane, float weight) {
    if (memory_ == nullptr || workspace_ == nullptr)
        return;
    float* lanes[] = {&workspace_->gazeWeights.x, &workspace_->gazeWeights.y, &workspace_->gazeWeights.z,
                      &workspace_->gazeWeights.w};
    *lanes[lane] = weight;
}

void AnimationStateComponent::SetGazeWeight(float weight) {
    SetGazeWeightLane(0, weight);
}
void AnimationStateComponent::SetGazeBodyWeight(float weight) {
    SetGazeWeightLane(1, weight);
}
void AnimationStateComponent::SetGazeHeadWeight(float weight) {
    SetGazeWeightLane(2, weight);
}
void AnimationStateComponent::SetGazeEyesWeight(float weight) {
    SetGazeWeightLane(3, weight);
}

void AnimationStateComponent::SetBodyPlacement(const Vector3& position) {
    if (memory_ != nullptr && workspace_ != nullptr)
        workspace_->bodyPosition = Float4(position.x, position.y, position.z, 0.0f);
}

void AnimationStateComponent::SetBodyOrientation(const Float4& rotation) {
    // Stored without normalising, unlike a goal rotation, so the caller supplies a unit
    // quaternion.
    if (memory_ != nullptr && workspace_ != nullptr)
        workspace_->bodyRotation = rotation;
}

// --- Layers.

bool AnimationStateComponent::IsValidLayerIndex(int32_t layer) const {
    // Not being initialised gives false without a log entry; only a wrong index on a running
    // component is reported. Callers that must stay quiet have to check the range themselves
    // first.
    if (!IsInitialised() || controllerData_ == nullptr)
        return false;
    // The sign is tested before the cast, so a negative layer cannot pass as a large unsigned
    // number.
    if (layer >= 0 && static_cast<uint32_t>(layer) < controllerData_->layers.count)
        return true;
    LogMessage("Animation layer index out of range", 0, kAnimationStateSourceName,
               kAnimationStateLineLayerIndex, kLogModeError, 0, 0);
    return false;
}

int32_t AnimationStateComponent::CountLayers() const {
    if (!IsInitialised() || controllerData_ == nullptr)
        return 0;
    // Valid layer indexes run from 0 to this count minus 1; before initialisation the count is 0,
    // so a loop over the layers does nothing.
    return static_cast<int32_t>(controllerData_->layers.count);
}

CoreString AnimationStateComponent::LayerNameOf(int32_t layer) const {
    if (!IsValidLayerIndex(layer))
        return CoreString();
    // The layer array holds relative pointers, hence the second Peek, and a single layer's pointer
    // can be null even when its index is valid.
    const LayerData* data = controllerData_->layers.Peek()[layer].Peek();
    const ControllerAsset* controller = GetController();
    if (data == nullptr || controller == nullptr)
        return CoreString();
    // The layer data carries only a name id; the text comes from the controller asset, which is
    // why both have to be present.
    return controller->GetNameById(static_cast<int32_t>(data->nameId));
}

// Layer 0 answers 1 even on a component that is not initialised, while layer -1 or one past the
// end answers 0 and, once initialised, is also logged.
float AnimationStateComponent::LayerWeightOf(int32_t layer) const {
    // The base layer plays at full weight when nothing says otherwise; a missing layer adds nothing.
    if (!IsValidLayerIndex(layer) || static_cast<uint32_t>(layer) >= controllerMemory_->layerWeights.count)
        return layer == 0 ? 1.0f : 0.0f;
    return controllerMemory_->layerWeights.Peek()[layer];
}

bool AnimationStateComponent::AssignLayerWeight(int32_t layer, float weight) {
    // The weights live in the controller memory and have their own count, so a layer valid in the
    // controller data still needs this second check. It relies on the validity test running first.
    if (!IsValidLayerIndex(layer) || static_cast<uint32_t>(layer) >= controllerMemory_->layerWeights.count)
        return false;
    // Stored as given, without clamping; LayerWeightOf returns the same number.
    controllerMemory_->layerWeights.Peek()[layer] = weight;
    return true;
}

bool AnimationStateComponent::IsLayerTransitioning(int32_t layer) const {
    if (!IsValidLayerIndex(layer))
        return false;
    // A layer with no reachable state machine counts as not transitioning.
    const StateMachineMemory* machine = LayerMachineMemory(static_cast<uint32_t>(layer));
    return machine != nullptr && machine->inTransition != 0;
}

// Goes from layer to state machine through the layer's stateMachineIndex, not the layer number:
// layer 2 with index 0 gets machines[0], so two layers can share one machine. It logs nothing, and
// any missing link gives null.
const StateMachineMemory* AnimationStateComponent::LayerMachineMemory(uint32_t layer) const {
    if (controllerData_ == nullptr || controllerMemory_ == nullptr || layer >= controllerData_->layers.count)
        return nullptr;
    const LayerData* data = controllerData_->layers.Peek()[layer].Peek();
    if (data == nullptr || data->stateMachineIndex >= controllerMemory_->machines.count)
        return nullptr;
    return controllerMemory_->machines.Peek() + data->stateMachineIndex;
}

bool AnimationStateComponent::HasHumanoidRig() const {
    // Initialisation is tested first, so the rig is asked about only on a component that is
    // already set up.
    return IsInitialised() && IsHumanoidRig();
}

float AnimationStateComponent::GetHumanSizeFactor() const {
    // 1 is the neutral factor: a caller that multiplies by it leaves sizes unchanged for a generic
    // or uninitialised rig.
    if (!HasHumanoidRig())
        return 1.0f;
    return rigData_->humanoidMap.Peek()->humanScale;
}

// --- Reports from the runtime core.

void AnimationStateComponent::ReportRuntimeMessage(int32_t kind, const char* text) const {
    // Each case that breaks out of the switch sets both format and line; the others return, so the
    // null format never reaches the formatting below. A new case has to do one or the other.
    const char* format = nullptr;
    int line = 0;
    switch (kind) {
    case kRuntimeReportRigRefused:
        format = "The rig cannot be animated: %s";
        line = kAnimationStateLineRigRefused;
        break;
    case kRuntimeReportControllerRefused:
        format = "The animation controller cannot be played: %s";
        line = kAnimationStateLineControllerRefused;
        break;
    case kRuntimeReportClipRefused:
        format = "An animation clip cannot be played: %s";
        line = kAnimationStateLineClipRefused;
        break;
    case kRuntimeReportOutOfMemory:
        // Logs a fixed sentence and ignores text, so nothing has to be formatted for this kind.
        LogMessage("Out of memory for the animation runtime data", 0, kAnimationStateSourceName,
                   kAnimationStateLineOutOfMemory, kLogModeRefusal, GetId(), 0);
        return;
    default:
        // An unknown kind is dropped silently.
        return;
    }
    char buffer[512];
    // A null text becomes an empty string, because %s must not be given a null pointer.
    FormatBoundedArgs(buffer, sizeof(buffer), format, text != nullptr ? text : "");
    LogMessageForObject(buffer, 0, kAnimationStateSourceName, line, kLogModeRefusal, GetId());
}

void AnimationStateComponent::ReportRuntimeNumber(int32_t kind, uint32_t number) const {
    // The largest value, 4294967295, takes 10 digits and a terminator, 11 of the 16 bytes.
    char text[16];
    FormatBoundedArgs(text, sizeof(text), "%u", static_cast<unsigned>(number));
    // The kind picks the sentence and the number fills its %s; for the out-of-memory kind the
    // number is not shown.
    ReportRuntimeMessage(kind, text);
}

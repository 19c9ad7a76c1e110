// AnimationStateComponent: the state step, root motion and root alignment.
//
// The state step runs on a worker: it touches only this component and its runtime blocks, and so
// never allocates, reports or resolves a reference. Everything that reaches other objects (the
// root-motion messages, the transform move) runs on the main thread after the state wave.

#include "animation/rig/animation_state_component.h"

#include <cmath>

#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/state_machine.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/scalar_math.h"
#include "core/math/transform_compose.h"
#include "core/messages/engine_messages.h"
#include "services/log/log_service.h"

namespace {

const Float4 kScaleOne(1.0f, 1.0f, 1.0f, 0.0f);

Float4 PointOf(const Vector3& v) {
    return Float4(v.x, v.y, v.z, 0.0f);
}
Vector3 Vector3Of(const Float4& v) {
    return Vector3(v.x, v.y, v.z);
}

// Every loaded rig has a humanoid map; a rig built without one plays at scale 1.
float HumanScaleOf(const RigData& rig) {
    const HumanoidMap* map = rig.humanoidMap.Peek();
    return map != nullptr ? map->humanScale : 1.0f;
}

bool IsGoalKind(int32_t kind) {
    return kind >= kAlignTargetFirstGoal && kind <= kAlignTargetLast;
}

void LogAlignmentKind() {
    LogMessage("Root alignment target kind out of range (0 to 5)", 0, kAnimationStateSourceName,
               kAnimationStateLineAlignmentKind, kLogModeError, 0, 0);
}

} // namespace

void AnimationStateComponent::StepState() {
    rootMotionDeltaPosition_ = Vector3();
    rootMotionDeltaRotation_ = Float4::IdentityRotation();
    if (!IsInitialised() || rigData_ == nullptr || input_ == nullptr || workspace_ == nullptr ||
        output_ == nullptr || controllerData_ == nullptr)
        return;
    using namespace AnimationRuntimeCore;
    const RigData& rig = *rigData_;
    RigWorkspace& workspace = *workspace_;
    AdvanceStates(rig, *input_, workspace, *memory_, *output_, *controllerData_);
    EvaluateStateClips(rig, *input_, workspace, *memory_, *output_, *controllerData_, clipTable_,
                       bindingTable_);
    // Only a humanoid's clips carry root motion in human units; a generic rig keeps a still root.
    const bool humanoid = IsHumanoidRig();
    if (humanoid) {
        const float scale = HumanScaleOf(rig);
        workspace.evaluatedBodyPosition = Float4Scale(workspace.evaluatedBodyPosition, scale);
        StepRootAlignment(completeAlignmentOnNextStep_);
        completeAlignmentOnNextStep_ = 0;
        // The scalar twin: the delta handed to scripts must not depend on the SIMD path taken.
        const Float4 rootRotation = NormalizeQuaternionSse(memory_->rootRotation);
        rootMotionDeltaPosition_ = Vector3Of(RotateVectorByQuaternionScalar(
            Float4Scale(workspace.rootDelta.translation, scale), rootRotation));
        rootMotionDeltaRotation_ = NormalizeQuaternionSse(workspace.rootDelta.rotation);
    }
    CompleteStateStep(rig, *input_, workspace, *memory_, *output_);
    if (humanoid) {
        const RigMemory& memory = *memory_;
        bodyWorldPosition_ =
            Vector3Of(memory.rootPosition +
                      RotateVectorByQuaternionScalar(workspace.evaluatedBodyPosition, memory.rootRotation));
        bodyWorldRotation_ = NormalizeQuaternionSse(
            QuaternionMultiplySse(workspace.evaluatedBodyRotation, memory.rootRotation));
        worldReferencePosition_ =
            Vector3Of(memory.rootPosition +
                      RotateVectorByQuaternionScalar(memory.referenceOffset, memory.rootRotation));
    }
}

void AnimationStateComponent::StepRootAlignment(uint8_t completeNow) {
    if (!IsInitialised() || alignmentStartTime_ < 0.0f || rigData_ == nullptr || input_ == nullptr ||
        workspace_ == nullptr)
        return;
    RigWorkspace& workspace = *workspace_;
    const RigMemory& memory = *memory_;
    const float scale = HumanScaleOf(*rigData_);
    // R: where the root will be after this step's delta.
    const TransformTRS root(memory.rootPosition, memory.rootRotation, memory.rootScale);
    const TransformTRS scaledDelta(Float4Scale(workspace.rootDelta.translation, scale),
                                   workspace.rootDelta.rotation, workspace.rootDelta.scale);
    const TransformTRS after = ComposeTRS(root, scaledDelta);

    float time = 0.0f;
    float length = 1.0f;
    if (const StateMachineMemory* machine = LayerMachineMemory(0)) {
        time = machine->currentTime;
        length = machine->currentLength;
    }
    if (alignmentStartTime_ > time)
        return; // the window has not begun

    // The share of the remaining correction this step takes: its part of what is left of the
    // window, so that the part arrives exactly at the end value. A state without length has no
    // window to spread over and takes it all.
    float weight = 1.0f;
    if (length > 0.0f) {
        const float stepShare = input_->stepValue / length;
        float remaining = input_->alignmentEndValue - time;
        if (!(remaining > 0.0f))
            remaining = 0.0f;
        weight = remaining == 0.0f ? 1.0f : stepShare / remaining;
    }
    weight = Clamp01(weight);

    const int32_t kind = input_->alignmentTargetKind;
    Float4 partPosition = workspace.evaluatedBodyPosition;
    Float4 partRotation = workspace.evaluatedBodyRotation;
    if (completeNow != 0) {
        weight = 1.0f;
        if (kind == kAlignTargetRoot) {
            partPosition = Float4();
            partRotation = Float4::IdentityRotation();
        } else if (kind == kAlignTargetBody) {
            partPosition = workspace.bodyPosition;
            partRotation = workspace.bodyRotation;
        } else if (IsGoalKind(kind)) {
            partPosition = workspace.goals[kind - kAlignTargetFirstGoal].position;
            partRotation = workspace.goals[kind - kAlignTargetFirstGoal].rotation;
        }
    }
    if (IsGoalKind(kind))
        partRotation = NormalizeQuaternionSse(QuaternionMultiplySse(
            AnimationRuntimeCore::GoalRotationOffset(kind - kAlignTargetFirstGoal), partRotation));

    const TransformTRS target = InverseComposeTRS(
        after, TransformTRS(PointOf(alignmentTargetPosition_), alignmentTargetRotation_, kScaleOne));
    // The correction is measured in world units, but the root delta it joins is in human units and
    // is scaled up again when the root integrates it: without the division a humanoid whose human
    // scale is not 1 would overshoot or fall short of its target by that factor.
    const float toHumanUnits = scale > 0.0f ? 1.0f / scale : 1.0f;
    const Float4 positionCorrection(
        (target.translation.x - partPosition.x) * (alignmentPositionMask_.x * weight) * toHumanUnits,
        (target.translation.y - partPosition.y) * (alignmentPositionMask_.y * weight) * toHumanUnits,
        (target.translation.z - partPosition.z) * (alignmentPositionMask_.z * weight) * toHumanUnits, 0.0f);
    const Float4 rotationCorrection = NlerpShortest(
        Float4::IdentityRotation(), QuaternionMultiplySse(QuaternionConjugate(partRotation), target.rotation),
        alignmentRotationWeight_ * weight);
    workspace.rootDelta =
        ComposeTRS(workspace.rootDelta, TransformTRS(positionCorrection, rotationCorrection, kScaleOne));
    if (weight >= 1.0f)
        alignmentStartTime_ = kNoRootAlignment;
}

void AnimationStateComponent::StartRootAlignment(const Vector3& position, const Float4& rotation,
                                                 int32_t kind, const Float4& mask, float start, float end) {
    if (static_cast<uint32_t>(kind) > static_cast<uint32_t>(kAlignTargetLast)) {
        LogAlignmentKind();
        return;
    }
    if (IsRootAligning() || !IsInitialised() || controllerData_ == nullptr ||
        controllerData_->layers.count == 0)
        return;
    const StateMachineMemory* machine = LayerMachineMemory(0);
    const float now = machine != nullptr ? machine->currentTime : 0.0f;
    // Start and end are fractions of one play of the state; the state's time counts plays.
    const float whole = std::floor(now);
    const float fraction = now - whole;
    const float windowStart = whole + (fraction > start ? fraction : start);
    float windowEnd = whole + end;
    LayerStateInfo state;
    DescribeLayerState(0, true, state);
    if (!state.loop && end < windowStart)
        return; // the window has passed and the state will not come round again
    alignmentPositionMask_ = Vector3(mask.x, mask.y, mask.z);
    alignmentRotationWeight_ = mask.w;
    alignmentStartTime_ = windowStart;
    alignmentTargetPosition_ = position;
    alignmentTargetRotation_ = Float4Dot(rotation, rotation) > 0.0f ? rotation : Float4::IdentityRotation();
    input_->alignmentTargetKind = kind;
    // Started past the end's fraction: the end comes in the next play.
    if (windowEnd < windowStart)
        windowEnd += 1.0f;
    input_->alignmentEndValue = windowEnd;
}

void AnimationStateComponent::StopRootAlignment(bool complete) {
    if (complete)
        completeAlignmentOnNextStep_ = 1;
    else
        alignmentStartTime_ = kNoRootAlignment;
}

void AnimationStateComponent::SetAlignmentTarget(uint32_t kind, float endValue) {
    if (kind > static_cast<uint32_t>(kAlignTargetLast)) {
        LogAlignmentKind();
        return;
    }
    if (!IsInitialised() || input_ == nullptr)
        return;
    if (IsRootAligning())
        LogMessage("Root alignment target changed while an alignment runs", 0, kAnimationStateSourceName,
                   kAnimationStateLineAlignmentRunning, kLogModeError, 0, 0);
    input_->alignmentTargetKind = static_cast<int32_t>(kind);
    input_->alignmentEndValue = endValue;
}

// --- Main thread after the state wave.

void AnimationStateComponent::WriteBackRootMotion() {
    SceneEntity* entity = GetEntity();
    if (entity != nullptr && (entity->GetEventMask() & kEntityEventRootMotionScript) != 0) {
        MessageData data;
        SendMessageToEntity(RootMotionScriptMessage, data);
    } else if (rootMotionEnabled_) {
        ApplyRootMotion();
    }
    // Whoever moved the transform (or nobody), the next step starts from where it is now.
    CopyRootFromTransform(3);
}

void AnimationStateComponent::ApplyRootMotion() {
    RootMotionDelta record;
    record.deltaPosition = rootMotionDeltaPosition_;
    record.rootRotation = GetMotionRootRotation();
    record.motionScalar = GetMotionScalar();
    record.handled = false;
    MessageData data = MessageData::FromPointer(kMessageParameterRootMotion, &record);
    SendMessageToEntity(RootMotionMessage, data);
    if (record.handled)
        return;
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform != nullptr)
        transform->SetWorldPositionAndRotation(GetMotionRootPosition(), record.rootRotation);
}

void AnimationStateComponent::CopyRootFromTransform(uint32_t flags) {
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (memory_ == nullptr || transform == nullptr)
        return;
    if ((flags & 1u) != 0)
        memory_->rootPosition = PointOf(transform->GetWorldPosition());
    if ((flags & 2u) != 0)
        memory_->rootRotation = transform->GetWorldRotation();
}

// --- Root pose and step results.

Vector3 AnimationStateComponent::GetMotionRootPosition() const {
    return memory_ != nullptr ? Vector3Of(memory_->rootPosition) : Vector3();
}

void AnimationStateComponent::SetMotionRootPosition(const Vector3& position) {
    if (memory_ != nullptr)
        memory_->rootPosition = PointOf(position);
}

Float4 AnimationStateComponent::GetMotionRootRotation() const {
    return memory_ != nullptr ? NormalizeQuaternionSse(memory_->rootRotation) : Float4::IdentityRotation();
}

void AnimationStateComponent::SetMotionRootRotation(const Float4& rotation) {
    if (memory_ != nullptr)
        memory_->rootRotation = rotation;
}

void AnimationStateComponent::SyncRootFromTransform(uint32_t flags) {
    if (IsInitialised())
        CopyRootFromTransform(flags);
}

float AnimationStateComponent::GetMotionScalar() const {
    return IsInitialised() && workspace_ != nullptr ? workspace_->motionScalar : 0.0f;
}

float AnimationStateComponent::GetMemoryFloat() const {
    return memory_ != nullptr ? memory_->elapsedTime : 0.0f;
}

Vector3 AnimationStateComponent::GetBodyPlacement() const {
    if (memory_ == nullptr || workspace_ == nullptr || rigData_ == nullptr)
        return Vector3();
    if (IsHumanoidRig())
        return Vector3Of(workspace_->bodyPosition);
    const JointHierarchy* skeleton = rigData_->skeleton.Peek();
    if (skeleton == nullptr || workspace_->evaluatedPose == nullptr)
        return Vector3();
    Float4 body;
    const int32_t rootJoint = rigData_->rootJointIndex;
    if (rootJoint >= 0 && static_cast<uint32_t>(rootJoint) < skeleton->jointCount) {
        body = AnimationRuntimeCore::ComputeJointGlobalPose(*skeleton, workspace_->evaluatedPose, rootJoint)
                   .translation;
    } else if (workspace_->globalPose != nullptr) {
        AnimationRuntimeCore::ComputeGlobalPose(*skeleton, workspace_->evaluatedPose, workspace_->globalPose);
        body = AnimationRuntimeCore::ComputePoseCenter(*skeleton, workspace_->globalPose);
    }
    const RigMemory& memory = *memory_;
    const Float4 scaled(body.x * memory.rootScale.x, body.y * memory.rootScale.y, body.z * memory.rootScale.z,
                        0.0f);
    return Vector3Of(memory.rootPosition + RotateVectorByQuaternion(scaled, memory.rootRotation));
}

Float4 AnimationStateComponent::GetBodyOrientation() const {
    if (memory_ == nullptr || workspace_ == nullptr || rigData_ == nullptr)
        return Float4::IdentityRotation();
    if (IsHumanoidRig())
        return NormalizeQuaternionSse(workspace_->bodyRotation);
    const JointHierarchy* skeleton = rigData_->skeleton.Peek();
    const int32_t rootJoint = rigData_->rootJointIndex;
    if (skeleton == nullptr || workspace_->evaluatedPose == nullptr || rootJoint < 0 ||
        static_cast<uint32_t>(rootJoint) >= skeleton->jointCount)
        return Float4::IdentityRotation();
    const TransformTRS joint =
        AnimationRuntimeCore::ComputeJointGlobalPose(*skeleton, workspace_->evaluatedPose, rootJoint);
    // The root joint's turn away from the rig's own root orientation, carried into the world.
    const Float4 relative =
        QuaternionMultiplySse(QuaternionConjugate(rigData_->rootTransform.rotation), joint.rotation);
    return NormalizeQuaternionSse(QuaternionMultiplySse(relative, memory_->rootRotation));
}

Float4 AnimationStateComponent::GetAlignedPartRotation() const {
    // Without the input block the kind is unknown: the body's rotation is the part's.
    if (!IsInitialised() || input_ == nullptr)
        return bodyWorldRotation_;
    const int32_t kind = input_->alignmentTargetKind;
    if (!IsGoalKind(kind))
        return bodyWorldRotation_;
    return QuaternionMultiply(
        bodyWorldRotation_,
        NormalizeQuaternionSse(AnimationRuntimeCore::GoalRotationOffset(kind - kAlignTargetFirstGoal)));
}

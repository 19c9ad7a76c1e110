// The batched update: a state phase and a pose phase over a list of animation-state components, the
// per-component work run as job waves on the job queue, everything that reaches other objects on the
// calling thread between the waves.

#include "animation/rig/animation_batch.h"

#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/ik_solver.h"
#include "core/containers/grow_array.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/math/quaternion_sse.h"
#include "core/messages/engine_messages.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_id_map.h"
#include "services/frame_clock/frame_clock.h"
#include "services/job_queue/job_queue.h"

namespace {

// The components of one phase, reserved to the input length once so that appending never
// reallocates within a batch.
using ComponentList = GrowArray<AnimationStateComponent*>;

// The evaluated parts of a joint the transform write looks at: position, rotation and scale.
constexpr uint32_t kPoseMaskPosition = 0x7000;
constexpr uint32_t kPoseMaskRotation = 0xF0000;
constexpr uint32_t kPoseMaskScale = 0x700000;
constexpr uint32_t kPoseMaskWritten = kPoseMaskPosition | kPoseMaskRotation | kPoseMaskScale;
static_assert(kPoseMaskWritten == 0x7F7000, "the write looks at position, rotation and scale only");

// Every wave creates and waits for its group, also over an empty list: the queue's order of groups
// is the same whatever the lists hold.
void RunWave(JobQueue& queue, JobFunction job, const ComponentList& list) {
    const JobGroup group = queue.CreateGroup(list.size());
    for (AnimationStateComponent* component : list)
        queue.Submit(group, job, component, kNoJobGroup);
    queue.WaitForGroup(group);
}

uint32_t LayerCountOf(const ControllerData* controller) {
    return controller != nullptr ? controller->layers.count : 0;
}

// Lazily initialises a listed component; true when it can take part in the phase. The jobs read
// every runtime block, so a component that has not got them all stays out as well.
bool EnsureInitialised(AnimationStateComponent& component) {
    if (!component.IsInitialised())
        component.Initialize();
    return component.IsInitialised() && component.GetInput() != nullptr &&
           component.GetWorkspace() != nullptr && component.GetOutput() != nullptr &&
           component.GetControllerWorkspace() != nullptr && component.GetRigData() != nullptr &&
           component.GetControllerData() != nullptr;
}

void RunStatePhase(JobQueue& queue, AnimationStateComponent* const* components, uint32_t count, float step) {
    ComponentList states(kAnimationBatchMemoryCategory);
    states.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (EnsureInitialised(*components[i]))
            states.PushBack(components[i]);
    }
    for (AnimationStateComponent* component : states) {
        RigInput& input = *component->GetInput();
        input.stepValue = static_cast<float>(step * component->GetPlaybackRate());
        // The flag is taken by one state phase; the value stays for every later one.
        input.pendingInputFlag = component->GetPendingInputFlag();
        component->ClearPendingInputFlag();
        input.pendingInputValue = component->GetPendingInputValue();
    }
    RunWave(queue, &StateStepJob, states);
    for (AnimationStateComponent* component : states)
        component->WriteBackRootMotion();
    states.Destroy();
}

// Notices for the humanoids whose transforms a wave wrote; the flag is cleared so that the final
// write over every visible component leaves them alone.
void NotifyWrittenHumanoids(const ComponentList& humanoids) {
    for (AnimationStateComponent* component : humanoids) {
        ControllerWorkspace& workspace = *component->GetControllerWorkspace();
        if (workspace.transformsChanged != 0) {
            component->NotifyTransformsChanged();
            workspace.transformsChanged = 0;
        }
    }
}

// Before layer L's IK pass: the humanoids whose controller has that layer with its IK pass asked
// for run it (with a message first when a component of the entity wants one); the others skip it.
void PrepareLayerIkPass(const ComponentList& humanoids, uint32_t layer) {
    for (AnimationStateComponent* component : humanoids) {
        const ControllerData* controller = component->GetControllerData();
        bool pass = false;
        if (layer < LayerCountOf(controller)) {
            const LayerData* data = controller->layers.Peek()[layer].Peek();
            pass = data != nullptr && data->ikPass;
        }
        if (pass) {
            SceneEntity* entity = component->GetEntity();
            if (entity != nullptr && (entity->GetEventMask() & kEntityEventIkPass) != 0) {
                MessageData data = MessageData::FromInt(static_cast<int32_t>(layer));
                component->SendMessageToEntity(IkPassMessage, data);
            }
        }
        ControllerWorkspace& workspace = *component->GetControllerWorkspace();
        workspace.ikPassFlag = pass ? 1 : 0;
        workspace.transformsChanged = pass ? 1 : 0;
    }
}

void RunPosePhase(JobQueue& queue, AnimationStateComponent* const* components, uint32_t count, float step) {
    ComponentList visible(kAnimationBatchMemoryCategory);
    ComponentList humanoids(kAnimationBatchMemoryCategory);
    visible.Reserve(count);
    humanoids.Reserve(count);
    uint32_t maxLayers = 0;
    for (uint32_t i = 0; i < count; ++i) {
        AnimationStateComponent* component = components[i];
        if (!EnsureInitialised(*component) || !component->IsVisible())
            continue;
        const ControllerAsset* controller = component->GetController();
        const uint32_t layers = controller != nullptr ? LayerCountOf(controller->GetData()) : 0;
        if (maxLayers < layers)
            maxLayers = layers;
        visible.PushBack(component);
        ControllerWorkspace& workspace = *component->GetControllerWorkspace();
        if (component->IsHumanoidRig()) {
            humanoids.PushBack(component);
            workspace.ikPassFlag = 1;
        }
        workspace.transformsChanged = 1;
    }

    RunWave(queue, &PoseEvaluateJob, humanoids);
    RunWave(queue, &IkRetargetJob, humanoids);
    RunWave(queue, &TransformWriteJob, humanoids);
    NotifyWrittenHumanoids(humanoids);

    for (uint32_t layer = 0; layer < maxLayers; ++layer) {
        PrepareLayerIkPass(humanoids, layer);
        RunWave(queue, &IkRetargetJob, humanoids);
        RunWave(queue, &TransformWriteJob, humanoids);
        NotifyWrittenHumanoids(humanoids);
    }

    // Writes what no humanoid wave wrote: every generic component's pose.
    RunWave(queue, &TransformWriteJob, visible);
    for (AnimationStateComponent* component : visible) {
        if (component->GetControllerWorkspace()->transformsChanged != 0)
            component->NotifyTransformsChanged();
        RigMemory& memory = *component->GetMemory();
        // A zero step shows the same pose again: the first evaluation is still to come.
        memory.firstEvaluation = static_cast<uint8_t>(memory.firstEvaluation & (step == 0.0f ? 1 : 0));
    }
    humanoids.Destroy();
    visible.Destroy();
}

} // namespace

void UpdateComponentBatch(AnimationStateComponent* const* components, uint32_t count, float step,
                          uint8_t states, uint8_t poses) {
    JobQueue& queue = JobQueue::Instance();
    if (states != 0)
        RunStatePhase(queue, components, count, step);
    if (poses != 0)
        RunPosePhase(queue, components, count, step);
}

int32_t StateStepJob(void* component) {
    static_cast<AnimationStateComponent*>(component)->StepState();
    return 0;
}

int32_t PoseEvaluateJob(void* argument) {
    AnimationStateComponent& component = *static_cast<AnimationStateComponent*>(argument);
    AnimationRuntimeCore::EvaluateHumanPose(*component.GetRigData(), *component.GetInput(),
                                            *component.GetWorkspace(), *component.GetMemory(),
                                            *component.GetOutput(), *component.GetControllerData());
    return 0;
}

int32_t IkRetargetJob(void* argument) {
    AnimationStateComponent& component = *static_cast<AnimationStateComponent*>(argument);
    if (component.GetControllerWorkspace()->ikPassFlag == 0)
        return 0;
    const RigData& rig = *component.GetRigData();
    const ControllerData& controller = *component.GetControllerData();
    RigInput& input = *component.GetInput();
    RigWorkspace& workspace = *component.GetWorkspace();
    RigMemory& memory = *component.GetMemory();
    RigOutput& output = *component.GetOutput();
    AnimationRuntimeCore::SolveIk(rig, input, workspace, memory, output, controller);
    AnimationRuntimeCore::RetargetIkPose(rig, input, workspace, memory, output, controller);
    return 0;
}

int32_t TransformWriteJob(void* component) {
    static_cast<AnimationStateComponent*>(component)->WritePoseToTransforms();
    return 0;
}

void WriteTransformTRS(TransformComponent& transform, const TransformTRS& pose, uint32_t mask) {
    if ((mask & kPoseMaskPosition) != 0)
        transform.SetLocalPosition(Vector3(pose.translation.x, pose.translation.y, pose.translation.z));
    if ((mask & kPoseMaskRotation) != 0)
        transform.SetLocalRotation(NormalizeQuaternionSse(pose.rotation));
    // Position and rotation changes are announced by the batch after the wave, once per character;
    // a scale change reaches the subtree at once, as every scale write does.
    if ((mask & kPoseMaskScale) != 0)
        transform.SetLocalScale(Vector3(pose.scale.x, pose.scale.y, pose.scale.z));
}

void AnimationStateComponent::WritePoseToTransforms() {
    const ControllerWorkspace* controllerWorkspace = GetControllerWorkspace();
    if (controllerWorkspace == nullptr || controllerWorkspace->transformsChanged == 0)
        return;
    const uint32_t jointCount =
        workspace_->jointCount < output_->jointCount ? workspace_->jointCount : output_->jointCount;
    // Entry 0 is the character's own transform: root motion places it, never the pose.
    for (uint32_t i = 1; i < boundTransforms_.size() && i < boundJointIndexes_.size(); ++i) {
        const int32_t joint = boundJointIndexes_[i];
        if (joint < 0 || static_cast<uint32_t>(joint) >= jointCount)
            continue;
        const uint32_t mask = output_->jointMasks[joint];
        if ((mask & kPoseMaskWritten) == 0)
            continue;
        // A worker must not load: a transform that is not in memory stays as it is.
        BaseObject* object = LookUpObjectIdMap(boundTransforms_[i]);
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), TransformComponent::kTypeId))
            continue;
        WriteTransformTRS(*static_cast<TransformComponent*>(object), workspace_->evaluatedPose[joint], mask);
    }
}

void AnimationStateComponent::NotifyTransformsChanged() {
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    for (int32_t i = 0; i < transform->GetChildCount(); ++i) {
        if (TransformComponent* child = transform->GetChild(i))
            child->NotifyChangedMask(kTransformChangedAll);
    }
}

void RunImmediateUpdate(AnimationStateComponent& component) {
    if (!IsWorldRunning())
        return;
    // A component not yet initialised gets a fresh memory block from the batch, whose byte starts
    // set: its state phase runs as well.
    uint8_t firstEvaluation = 1;
    if (RigMemory* memory = component.GetMemory()) {
        firstEvaluation = memory->firstEvaluation;
        memory->firstEvaluation = 1;
    }
    AnimationStateComponent* list[1] = {&component};
    UpdateComponentBatch(list, 1, FrameClock::Instance().GetDeltaTime(), firstEvaluation, 1);
}

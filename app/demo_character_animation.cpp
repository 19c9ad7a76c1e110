/*
 * Finds the demo character's entity under a scene's roots and runs it through the animation update
 * manager, appending text lines that describe the motion. The run resolves the component, the
 * manager, the joint transforms and the Speed id once, then repeats one cycle per frame: set the
 * clock, step both lists, and on printing frames read the result back. Results are read from the
 * component (state and weight) and from the entities' transforms (positions), so a line has to be
 * written after its frame's steps. The frame clock and the manager are process-wide singletons,
 * and the clock keeps the last step set here.
 */
#include "app/demo_character_animation.h"

#include <cstring>

#include "animation/rig/animation_state_component.h"
#include "animation/rig/animation_update_manager.h"
#include "animation/rig/controller_asset.h"
#include "animation/runtime_core/pose_attributes.h"
#include "app/demo_character.h"
#include "app/demo_character_run.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"

namespace {

// Derived from the name table, so the joint array and both loops over it follow when a name is
// added or removed.
constexpr int32_t kShownJointCount = static_cast<int32_t>(sizeof(kDemoRunJoints) / sizeof(kDemoRunJoints[0]));

// A missing controller gives "?" instead of a name, so a line can still be written.
CoreString StateName(const ControllerAsset* controller, int32_t id) {
    return controller != nullptr ? controller->GetNameById(id) : CoreString("?");
}

// "Idle 0.00", or "Idle -> Walk 0.40" during a transition: layer 0's states and the weight of the
// state it blends to.
CoreString LayerText(const AnimationStateComponent& component) {
    const ControllerAsset* controller = component.GetController();
    LayerStateInfo current;
    // Without a current state the whole text is "?", with no weight after it.
    if (!component.DescribeLayerState(0, true, current))
        return CoreString("?");
    CoreString text = StateName(controller, current.firstId);
    LayerStateInfo next;
    // The false flag asks for the state being blended to. When there is none the call fails and
    // the text keeps a single name.
    if (component.DescribeLayerState(0, false, next)) {
        text += " -> ";
        text += StateName(controller, next.firstId);
    }
    // The weight stays 0 unless the controller data, its workspace and at least one layer exist.
    // Layer 0 names its state machine by index, and that index is checked against the workspace's
    // machine count before it is used there.
    float weight = 0.0f;
    const ControllerData* data = component.GetControllerData();
    const ControllerWorkspace* workspace = component.GetControllerWorkspace();
    if (data != nullptr && workspace != nullptr && data->layers.count != 0) {
        const uint32_t machine = data->layers.Peek()[0].Peek()->stateMachineIndex;
        if (machine < workspace->machineCount)
            weight = workspace->machines[machine].transitionWeight;
    }
    text += FormatToString(" %.2f", static_cast<double>(weight)).c_str();
    return text;
}

// Reads the pose as the last step left it and changes nothing on the character. The joints array
// must hold kShownJointCount entries in the order of kDemoRunJoints, because the name printed is
// taken by the same index.
void AppendFrameLine(CoreString& out, const AnimationStateComponent& component, int32_t frame,
                     TransformComponent* const* joints) {
    // Time is the frame number over the rate: frame 20 at 60 a second prints 0.33 s.
    out += FormatToString("    %3d  %.2f s  %-18s", frame, static_cast<double>(frame) / kDemoAnimationRate,
                          LayerText(component).c_str())
               .c_str();
    for (int32_t j = 0; j < kShownJointCount; ++j) {
        // A joint that was not found is left out of the line, and the others still print.
        if (joints[j] == nullptr)
            continue;
        const Vector3 p = joints[j]->GetWorldPosition();
        out += FormatToString("  %s (%.2f, %.2f, %.2f)", kDemoRunJoints[j], static_cast<double>(p.x),
                              static_cast<double>(p.y), static_cast<double>(p.z))
                   .c_str();
    }
    out += "\n";
}

// One frame as the engine's frame loop runs the animation: list B on the fixed step, list A on the
// frame step, each its states and then its poses.
void StepAnimationFrame(AnimationUpdateManager& manager, float step) {
    // Both steps must be in the clock before the manager runs, since its entry points take no time
    // argument.
    FrameClock& clock = FrameClock::Instance();
    clock.SetDeltaTime(step);
    clock.SetFixedDeltaTime(step);
    manager.StepStatesListB();
    manager.StepPosesListB();
    manager.StepStatesListA();
    manager.StepPosesListA();
}

} // namespace

// Roots are searched in order and a root's own name is tested before its descendants, so the first
// match wins. Null roots are skipped.
SceneEntity* FindDemoCharacterEntity(SceneEntity* const* roots, uint32_t rootCount) {
    for (uint32_t i = 0; i < rootCount; ++i) {
        if (roots[i] == nullptr)
            continue;
        if (std::strcmp(roots[i]->GetName(), kDemoCharacterEntityName) == 0)
            return roots[i];
        TransformComponent* found =
            FindChildTransformByName(roots[i]->GetTransform(), kDemoCharacterEntityName);
        if (found != nullptr)
            return found->GetEntity();
    }
    return nullptr;
}

bool AppendDemoCharacterAnimation(CoreString& out, SceneEntity& character) {
    const float step = 1.0f / static_cast<float>(kDemoAnimationRate);
    out +=
        FormatToString("  \"%s\" animated by its %s: %d frames at %d a second through the update "
                       "manager, Speed %.2f from frame %d\n",
                       character.GetName(), AnimationStateComponent::StaticTypeName(), kDemoAnimationFrames,
                       kDemoAnimationRate, static_cast<double>(kDemoRunWalkSpeed), kDemoAnimationSpeedUpFrame)
            .c_str();
    // The cast relies on the query having asked for exactly this type id. A null result is handled
    // together with a missing manager below.
    auto* component =
        static_cast<AnimationStateComponent*>(character.QueryComponent(AnimationStateComponent::kTypeId));
    AnimationUpdateManager* manager = AnimationUpdateManager::Get();
    if (component == nullptr || manager == nullptr) {
        out += "    no animation-state component or no update manager: nothing runs\n";
        return false;
    }
    // A component that is already initialised is used as it is, so the run continues from its
    // present state.
    if (!component->IsInitialised() && !component->Initialize()) {
        out += "    the component cannot be initialised: nothing runs\n";
        return false;
    }
    // Looked up once, as names do not change during the run. The pointers are used until the last
    // frame, so the hierarchy must stay alive until then.
    TransformComponent* joints[kShownJointCount];
    for (int32_t j = 0; j < kShownJointCount; ++j)
        joints[j] = FindChildTransformByName(character.GetTransform(), kDemoRunJoints[j]);
    // Parameters are addressed by the hash of their name. The cast only changes the hash's type to
    // the signed id that the component takes.
    const int32_t speed = static_cast<int32_t>(AnimationRuntimeCore::NameId(kDemoSpeedParameter));
    out += "    frame time    state, transition  world joint positions\n";
    // Counting from 1 makes a printed line show the state after that many steps, so frame 120 is
    // 2.00 s. Speed is written ahead of step 60, so the line for frame 60 already includes one
    // step at the new speed.
    for (int32_t frame = 1; frame <= kDemoAnimationFrames; ++frame) {
        if (frame == kDemoAnimationSpeedUpFrame) {
            const ParameterAccessResult result = component->WriteFloatParameter(speed, kDemoRunWalkSpeed);
            if (result != kParameterAccessDone) {
                out +=
                    FormatToString("    Speed cannot be written (result %d): nothing runs\n", result).c_str();
                return false;
            }
        }
        StepAnimationFrame(*manager, step);
        if (frame % kDemoAnimationPrintEvery == 0)
            AppendFrameLine(out, *component, frame, joints);
    }
    return true;
}

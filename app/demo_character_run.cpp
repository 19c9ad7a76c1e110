/*
 * Steps a character made of plain runtime blocks through a fixed run and appends what its
 * controller and pose do. The controller's clip list is resolved to motion blobs, the blocks are
 * created from those together with the rig and controller data, the frames are stepped, and the
 * blocks are freed again. The block set is the state shared by the helpers: the parameter write,
 * the step and the printed line all work on it. Allocation goes through a counter, so the result
 * reports both whether the frames ran and whether memory came back.
 */
#include "app/demo_character_run.h"

#include <vector>

#include "animation/blob_layouts/controller_roles.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/rig/character_blocks.h"
#include "app/demo_character.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"

namespace {

// Follows the length of the name table, so the index array and its loops stay in step with it.
constexpr int32_t kRunJointCount = static_cast<int32_t>(sizeof(kDemoRunJoints) / sizeof(kDemoRunJoints[0]));

// Gives one entry per clip reference, in the same order. A reference that is 0, does not resolve
// or is not a keyframe clip still gets a default entry. With references {7, 0, 9} the third clip
// therefore stays at index 2, where dropping the empty one would shift it to 1.
std::vector<CharacterClip> ControllerClips(ControllerAsset& controller) {
    std::vector<CharacterClip> clips;
    for (ObjectId id : controller.ClipReferences()) {
        BaseObject* object = id != 0 ? FindObjectById(id) : nullptr;
        CharacterClip clip;
        // The type id must match before the cast, since an id can resolve to an object of another
        // class.
        if (object != nullptr && object->GetTypeId() == KeyframeClip::kTypeId) {
            auto* keyframeClip = static_cast<KeyframeClip*>(object);
            clip.blob = keyframeClip->GetFilledMotionBlob();
            clip.runtimeValue = KeyframeClipRuntimeValue(*keyframeClip);
        }
        clips.push_back(clip);
    }
    return clips;
}

// Turns a state index into a name in two steps: the state's data gives its name id, and the
// controller's name table gives the text. An index outside the machine's states gives "?".
CoreString StateName(ControllerAsset& controller, const StateMachineData& machine, uint32_t state) {
    if (state >= machine.states.count)
        return CoreString("?");
    return controller.GetNameById(static_cast<int32_t>(StateNameId(*machine.states.Peek()[state].Peek())));
}

// "Idle", or "Idle -> Walk 0.40" during a transition; layer 0's state machine.
CoreString StateText(ControllerAsset& controller, const CharacterBlocks& blocks) {
    // Needs at least one layer, which RunFrames checks before stepping. The machine index found in
    // layer 0 selects the same machine in three places: the constant data, the memory that lasts
    // between steps, and the workspace.
    const ControllerData& data = *blocks.controller;
    const uint32_t m = data.layers.Peek()[0].Peek()->stateMachineIndex;
    const StateMachineData& machine = *data.stateMachines.Peek()[m].Peek();
    const StateMachineMemory& memory = blocks.controllerMemory->machines.Peek()[m];
    CoreString text = StateName(controller, machine, memory.currentState);
    // The next state is read just while a transition is running; the weight below is printed in
    // either case.
    if (memory.inTransition != 0) {
        text += " -> ";
        text += StateName(controller, machine, memory.nextState);
    }
    text +=
        FormatToString(" %.2f", static_cast<double>(blocks.controllerWorkspace->machines[m].transitionWeight))
            .c_str();
    return text;
}

void AppendPosition(CoreString& out, const char* name, const Float4& p) {
    out += FormatToString("  %s (%.2f, %.2f, %.2f)", name, static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(p.z))
               .c_str();
}

// The joints array holds skeleton indices in the order of kDemoRunJoints, negative where the rig
// lacks the joint.
void AppendStepLine(CoreString& out, ControllerAsset& controller, const CharacterBlocks& blocks,
                    int32_t frame, const int32_t* joints) {
    const JointHierarchy& skeleton = *blocks.rig->skeleton.Peek();
    // The global pose is computed here from the evaluated pose and has to come before the joint
    // positions are read. Doing it in the printing code means steps without a line skip this work.
    AnimationRuntimeCore::ComputeGlobalPose(skeleton, blocks.workspace->evaluatedPose,
                                            blocks.workspace->globalPose);
    out += FormatToString("    %3d  %.2f s  %-18s", frame, static_cast<double>(frame) / kDemoRunRate,
                          StateText(controller, blocks).c_str())
               .c_str();
    for (int32_t j = 0; j < kRunJointCount; ++j) {
        if (joints[j] >= 0)
            AppendPosition(out, kDemoRunJoints[j], blocks.workspace->globalPose[joints[j]].translation);
    }
    // The root's position comes from the character's memory, not from the global pose, so it is
    // printed separately from the joints.
    AppendPosition(out, "root", blocks.memory->rootPosition);
    out += "\n";
}

// Runs the frames on blocks already made; false when the controller has no Speed parameter.
bool RunFrames(CoreString& out, ControllerAsset& controller, CharacterBlocks& blocks) {
    // The pointer leads into the character's blocks, so writing through it changes what the next
    // step reads. It must not be used once the blocks are freed.
    float* speed = FindFloatParameter(blocks, kDemoSpeedParameter);
    if (speed == nullptr || blocks.controller->layers.count == 0) {
        out += "    the controller has no layer or no Speed parameter: nothing runs\n";
        return false;
    }
    // Joints are matched by the hash of their names, once for the whole run.
    int32_t joints[kRunJointCount];
    for (int32_t j = 0; j < kRunJointCount; ++j)
        joints[j] = AnimationRuntimeCore::FindJointByPathId(*blocks.rig->skeleton.Peek(),
                                                            AnimationRuntimeCore::NameId(kDemoRunJoints[j]));
    // Adding a half rounds to the nearest whole count before the cast truncates: 2.0 s at 60 gives
    // 120.5, hence 120 frames.
    const int32_t frames = static_cast<int32_t>(kDemoRunSeconds * kDemoRunRate + 0.5f);
    const float step = 1.0f / static_cast<float>(kDemoRunRate);
    out += "    step  time    state, transition  model-space joint positions, root position\n";
    // Step n starts at (n - 1) / 60 s, and half a step of tolerance absorbs float rounding. Step
    // 60 starts at 0.983, below the limit of 0.992, and keeps the old speed; step 61 starts at 1.0
    // and gets the new one. Later steps write the same value again.
    for (int32_t frame = 1; frame <= frames; ++frame) {
        // The step that starts at the speed-up time is the first to see the new speed.
        if (static_cast<float>(frame - 1) * step >= kDemoRunSpeedUpTime - 0.5f * step)
            *speed = kDemoRunWalkSpeed;
        StepCharacter(blocks, step);
        if (frame % kDemoRunPrintEvery == 0)
            AppendStepLine(out, controller, blocks, frame, joints);
    }
    return true;
}

} // namespace

bool AppendDemoCharacterRun(CoreString& out, RigAsset& rig, ControllerAsset& controller) {
    out += FormatToString("  the runtime core drives \"%s\" on \"%s\": %.1f s at %d steps a second, Speed "
                          "%.2f from %.1f s (blocks from category %d, %s)\n",
                          controller.GetName(), rig.GetName(), static_cast<double>(kDemoRunSeconds),
                          kDemoRunRate, static_cast<double>(kDemoRunWalkSpeed),
                          static_cast<double>(kDemoRunSpeedUpTime), kMemCategoryAnimationRuntime,
                          MemCategoryName(kMemCategoryAnimationRuntime))
               .c_str();
    RigData* rigData = rig.GetRigData();
    ControllerData* controllerData = controller.GetData();
    // The data must be present and also accepted by the controller before blocks are built from
    // it.
    if (rigData == nullptr || controllerData == nullptr || !controller.IsDataAccepted()) {
        out += "    the rig or the controller has no usable data: nothing runs\n";
        return false;
    }
    // Kept in a local that outlives the blocks, which are freed before this function returns.
    const std::vector<CharacterClip> clips = ControllerClips(controller);
    CategoryBlockAllocator category(kMemCategoryAnimationRuntime);
    // Wraps the category's allocator so that the blocks made for this run can be counted after
    // creation and again after freeing.
    CountingBlockAllocator allocator(category);
    CharacterBlocks blocks;
    bool ok = CreateCharacterBlocks(*rigData, *controllerData, clips.data(),
                                    static_cast<uint32_t>(clips.size()), allocator, blocks);
    if (!ok) {
        out += "    the character's runtime blocks could not be made\n";
    } else {
        out += FormatToString("    %u runtime blocks of %u bytes made\n", allocator.LiveBlocks(),
                              allocator.LiveBytes())
                   .c_str();
        // The outcome is stored and not returned at once, so the blocks are freed even when the
        // frames did not run.
        ok = RunFrames(out, controller, blocks);
        FreeCharacterBlocks(blocks, allocator);
    }
    out += FormatToString("    every block freed: category %d holds %u bytes\n", kMemCategoryAnimationRuntime,
                          allocator.LiveBytes())
               .c_str();
    // True needs both a completed run and a live-byte count back at 0.
    return ok && allocator.LiveBytes() == 0;
}

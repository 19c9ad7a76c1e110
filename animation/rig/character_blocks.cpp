/*
 * Makes, steps and frees the set of blocks that animates one character. Creation first allocates
 * every block, tests them together, and only then links them and fills the layer masks and clip
 * slots. A failure at any stage ends in the same release function that callers use, so that
 * function has to accept a partly made set. A step passes the same blocks through the core's
 * functions in a fixed order, and parameters are changed between steps through the pointer
 * FindFloatParameter returns.
 */
#include "animation/rig/character_blocks.h"

#include "animation/rig/layer_clip_binding.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/state_machine.h"
#include "animation/runtime_core/state_step_lookups.h"

namespace {

bool BuildLayerMasks(const RigData& rig, const ControllerData& controller, BlobAllocator& allocator,
                     ControllerMemory& memory) {
    const RelativePointer<LayerData>* layers = controller.layers.Peek();
    RelativePointer<JointMask>* masks = memory.layerMasks.Peek();
    // Stops at the smaller count, so neither array is overrun: with 3 layers and 2 mask entries,
    // only layers 0 and 1 are visited.
    for (uint32_t l = 0; l < controller.layers.count && l < memory.layerMasks.count; ++l) {
        const JointWeightMask* weights = layers[l].Peek()->jointWeightMask.Peek();
        JointMask* mask = nullptr;
        if (weights == nullptr)
            continue;
        const bool made = BuildLayerJointMask(*rig.skeleton.Peek(), *weights, allocator, mask);
        // Stored before the result is tested, so that whatever a failed build left in mask can
        // still be reached from the controller memory when the masks are released.
        masks[l].Set(mask);
        if (!made)
            return false;
    }
    return true;
}

// Every slot of every layer from the clip list, in order; false when a clip's blocks cannot be made.
bool BindLayerClips(const CharacterClip* clipList, uint32_t clipCount, BlobAllocator& allocator,
                    CharacterBlocks& blocks) {
    LayerClipMemoryTable& memories = blocks.controllerWorkspace->clipMemories;
    // The context borrows pointers into several blocks, so this may run only once all of them
    // exist.
    ClipSlotContext context;
    context.rig = blocks.rig;
    context.controller = blocks.controller;
    context.controllerMemory = blocks.controllerMemory;
    context.referenceParts = &blocks.output->scratch;
    context.humanoid = blocks.humanoid;
    context.allocator = &allocator;
    // The same layer and slot index the clip table, the clip memories and the bindings, which
    // keeps the three entries of a slot together; clip is the index into clipList.
    return ForEachLayerSlot(
        *blocks.clips, memories, clipCount, nullptr, [&](uint32_t layer, uint32_t slot, uint32_t clip) {
            return BindClipSlot(context, IsAdditiveLayer(*blocks.controller, layer), clipList[clip].blob,
                                clipList[clip].runtimeValue, blocks.clips->layers[layer][slot],
                                memories.layers[layer][slot], blocks.bindings->layers[layer][slot]);
        });
}

void ReleaseClipBindings(CharacterBlocks& blocks, BlobAllocator& allocator) {
    // Without a binding table no slot was ever bound, since binding starts only after every block
    // has been made.
    if (blocks.bindings == nullptr)
        return;
    // The clip memories lie in the controller workspace, so the slots must be released while that
    // workspace still exists. Null is passed when it was never made.
    ReleaseClipSlots(*blocks.bindings,
                     blocks.controllerWorkspace != nullptr ? &blocks.controllerWorkspace->clipMemories
                                                           : nullptr,
                     allocator);
    AnimationRuntimeCore::FreeLayerTable(blocks.bindings, allocator);
    blocks.bindings = nullptr;
}

} // namespace

bool CreateCharacterBlocks(const RigData& rig, const ControllerData& controller,
                           const CharacterClip* clipList, uint32_t clipCount, BlobAllocator& allocator,
                           CharacterBlocks& blocks) {
    using namespace AnimationRuntimeCore;
    // Cleared first, so that on failure each pointer is either null or made by this call. A set
    // that still holds blocks must be freed before it is passed in, or those blocks are lost.
    blocks = CharacterBlocks{};
    // Rig and controller are kept by pointer, not copied, and must outlive the blocks.
    blocks.rig = &rig;
    blocks.controller = &controller;
    blocks.humanoid = StateStepLookups::IsHumanoidRig(rig);
    blocks.memory = CreateRigMemory(rig, allocator);
    blocks.input = CreateRigInput(rig, allocator);
    blocks.output = CreateRigOutput(rig, allocator);
    blocks.workspace = CreateRigWorkspace(rig, allocator);
    blocks.controllerWorkspace = CreateControllerWorkspace(controller, rig, allocator);
    blocks.clips = CreateLayerClipTable(controller, allocator);
    blocks.bindings = CreateLayerBindingTable(controller, allocator);
    blocks.controllerMemory = CreateControllerMemory(controller, rig, allocator);
    // Every creation is attempted before this single test, so any mixture of null and valid
    // pointers can reach the release below.
    bool ok = blocks.memory != nullptr && blocks.input != nullptr && blocks.output != nullptr &&
              blocks.workspace != nullptr && blocks.controllerWorkspace != nullptr &&
              blocks.clips != nullptr && blocks.bindings != nullptr && blocks.controllerMemory != nullptr;
    if (ok) {
        // These links do not transfer ownership: both controller blocks are still freed through
        // their own pointers in the set.
        blocks.output->controllerWorkspace = blocks.controllerWorkspace;
        blocks.memory->controllerMemory.Set(blocks.controllerMemory);
        ok = BuildLayerMasks(rig, controller, allocator, *blocks.controllerMemory) &&
             BindLayerClips(clipList, clipCount, allocator, blocks);
    }
    if (!ok)
        FreeCharacterBlocks(blocks, allocator);
    return ok;
}

void FreeCharacterBlocks(CharacterBlocks& blocks, BlobAllocator& allocator) {
    using namespace AnimationRuntimeCore;
    // Has to come first, because it still needs the controller workspace that is freed further
    // down.
    ReleaseClipBindings(blocks, allocator);
    if (blocks.clips != nullptr)
        FreeLayerTable(blocks.clips, allocator);
    // The masks are reached through the controller memory, so they go before that block does.
    if (blocks.controllerMemory != nullptr)
        ReleaseJointMasks(*blocks.controllerMemory, allocator);
    if (blocks.memory != nullptr)
        FreeRigBlock(blocks.memory, allocator);
    if (blocks.controllerMemory != nullptr)
        FreeControllerMemory(blocks.controllerMemory, allocator);
    if (blocks.input != nullptr)
        FreeRigBlock(blocks.input, allocator);
    if (blocks.workspace != nullptr)
        FreeRigWorkspace(blocks.workspace, allocator);
    if (blocks.controllerWorkspace != nullptr)
        FreeControllerWorkspace(blocks.controllerWorkspace, allocator);
    if (blocks.output != nullptr)
        FreeRigOutput(blocks.output, allocator);
    blocks = CharacterBlocks{};
}

void StepCharacter(CharacterBlocks& blocks, float step) {
    using namespace AnimationRuntimeCore;
    const RigData& rig = *blocks.rig;
    const ControllerData& controller = *blocks.controller;
    RigInput& input = *blocks.input;
    RigWorkspace& workspace = *blocks.workspace;
    RigMemory& memory = *blocks.memory;
    RigOutput& output = *blocks.output;
    input.stepValue = step;
    AdvanceStates(rig, input, workspace, memory, output, controller);
    EvaluateStateClips(rig, input, workspace, memory, output, controller, blocks.clips, blocks.bindings);
    // Scaled in place, so this must happen exactly once after each evaluation and before
    // CompleteStateStep. With a humanScale of 0.9, a body height of 1.0 becomes 0.9.
    if (blocks.humanoid) {
        // The core keeps the evaluated body in human units; the root integration wants it scaled.
        workspace.evaluatedBodyPosition =
            Float4Scale(workspace.evaluatedBodyPosition, rig.humanoidMap.Peek()->humanScale);
    }
    CompleteStateStep(rig, input, workspace, memory, output);
    // A pending input is taken by one step only.
    input.pendingInputFlag = 0;
    if (blocks.humanoid) {
        // Set on every humanoid step, ahead of the pose and IK calls.
        blocks.controllerWorkspace->ikPassFlag = 1;
        EvaluateHumanPose(rig, input, workspace, memory, output, controller);
        SolveIk(rig, input, workspace, memory, output, controller);
        RetargetIkPose(rig, input, workspace, memory, output, controller);
    }
    // A step of 0 evaluates without using up the first evaluation: with steps 0, 0 and 1/60 the
    // flag is cleared only after the third.
    if (step != 0.0f)
        memory.firstEvaluation = 0;
}

float* FindFloatParameter(CharacterBlocks& blocks, const char* name) {
    const ValueLayoutTable* layout = blocks.controller->parameterLayout.Peek();
    if (layout == nullptr || blocks.controllerMemory == nullptr)
        return nullptr;
    // The table is searched by id, not by text, and a negative result means the name is not there.
    const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(*layout, AnimationRuntimeCore::NameId(name));
    if (p < 0)
        return nullptr;
    // The position in the sorted table is not the position of the value. An entry found at p = 4
    // with index 1 refers to floats[1].
    const ValueLayoutEntry& entry = layout->entries.Peek()[p];
    ParameterValues& values = blocks.controllerMemory->values;
    // The type is tested first, because index counts within the floats only for a float entry.
    if (entry.valueType != kParameterTypeFloat || entry.index >= values.floats.count)
        return nullptr;
    // Points at the live value, so a write is there for the next step; the pointer is good only
    // until the blocks are freed.
    return values.floats.Peek() + entry.index;
}

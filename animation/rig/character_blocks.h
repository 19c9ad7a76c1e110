#pragma once
// CharacterBlocks: every runtime block the animation runtime core needs to animate one character
// from a rig blob, a controller blob and the controller's clip list, made and filled the way an
// animation-state component makes them, so the program and the benchmark drive the core alone:
//
//   CharacterBlocks blocks;
//   if (CreateCharacterBlocks(rig, controller, clips, clipCount, allocator, blocks)) {
//       ... each frame: set parameters in blocks.controllerMemory->values, then
//       StepCharacter(blocks, 1.0f / 60.0f);
//       FreeCharacterBlocks(blocks, allocator);
//   }
//
// Made in the component's order: rig memory, input, output, workspace, controller workspace; the
// two layer tables and the controller memory; one joint mask per layer whose controller layer has
// a joint weight mask; then, for every slot of every layer (the clip list taken in order), table
// A's {blob, runtime value}, a clip memory in the controller workspace and a clip binding whose
// pairs say which joint and pose part each of the blob's curves drives. A clip without a blob leaves
// its slot empty. Every block comes from the allocator given and goes back to it.
//
// An additive layer's clips get their reference: the clip sampled at its first frame.
// Main thread, except StepCharacter, which touches only the character's blocks.

#include <cstdint>

#include "animation/runtime_core/runtime_blocks.h"

// One entry of the controller's clip list.
struct CharacterClip {
    const ClipMotionBlob* blob = nullptr; // null: the slot stays empty
    uint32_t runtimeValue = 0;            // KeyframeClipRuntimeValue of the clip
};

struct CharacterBlocks {
    const RigData* rig = nullptr;
    const ControllerData* controller = nullptr;
    bool humanoid = false;
    RigMemory* memory = nullptr;
    RigInput* input = nullptr;
    RigOutput* output = nullptr;
    RigWorkspace* workspace = nullptr;
    ControllerWorkspace* controllerWorkspace = nullptr;
    ControllerMemory* controllerMemory = nullptr;
    LayerClipTable* clips = nullptr;       // table A
    LayerBindingTable* bindings = nullptr; // table B
};

// False when a block cannot be made (the core reports why); what was made is released again and
// blocks is left empty.
bool CreateCharacterBlocks(const RigData& rig, const ControllerData& controller,
                           const CharacterClip* clipList, uint32_t clipCount, BlobAllocator& allocator,
                           CharacterBlocks& blocks);

// Releases every block in the component's order; blocks is left empty. Empty blocks do nothing.
void FreeCharacterBlocks(CharacterBlocks& blocks, BlobAllocator& allocator);

// One frame: the state step (AdvanceStates, EvaluateStateClips, CompleteStateStep with the body
// scaled by the human scale between them, as the component's state job does) and, for a humanoid,
// the pose jobs (EvaluateHumanPose, then SolveIk and RetargetIkPose). Leaves the evaluated local
// pose in blocks.workspace->evaluatedPose.
void StepCharacter(CharacterBlocks& blocks, float step);

// The runtime value of parameter name in the controller memory, or null when the controller has no
// float parameter of that name.
float* FindFloatParameter(CharacterBlocks& blocks, const char* name);

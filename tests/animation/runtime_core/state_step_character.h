/*
 * Lets a test run the animation runtime's state step on one small character described in plain
 * data. Curves and clips become blobs in an arena, the character's blocks are created over them,
 * and the block pointers are copied into public members so that a test can set inputs and read
 * results directly. A test checks Ready first, sets parameters through the accessors, then calls
 * Step, or Advance and Evaluate in that order to look at the state before completion. What the
 * accessors return points into memory held by the character, so it must not be used after it is
 * gone.
 */
#pragma once
// One animated character for the state-step tests: a rig and a controller from the builders, clips
// written with WriteMotionCurveData, and every runtime block made and bound by CreateCharacterBlocks
// (joint and pose part per curve, additive references, curve-driven parameters). Step runs the three
// state-step operations.

#include <cstring>
#include <new>
#include <vector>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/rig/character_blocks.h"
#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "animation/runtime_core/state_machine.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"

namespace state_step {

// One scalar curve: a joint (by name) or parameter, its attribute and lane, a value per frame.
struct Curve {
    const char* name;
    uint32_t attribute;
    uint32_t lane;
    std::vector<float> frames;
};

// A clip of the controller's clip list; an absent one leaves its slot empty.
struct Clip {
    std::vector<Curve> curves;
    float length = 1.0f; // seconds; frames are spread evenly over it
    bool loops = true;
    bool present = true;
};

// A curve that moves linearly from a to b over the clip.
inline Curve Ramp(const char* name, uint32_t attribute, uint32_t lane, float a, float b,
                  uint32_t frames = 11) {
    Curve c{name, attribute, lane, {}};
    for (uint32_t f = 0; f < frames; ++f) {
        // Dividing by frames - 1 makes the last frame land on b, so at least two frames are
        // needed. With a = 0, b = 5 and 11 frames, frame 3 holds 0 + 5 * 3 / 10 = 1.5.
        c.frames.push_back(a + (b - a) * static_cast<float>(f) / static_cast<float>(frames - 1));
    }
    return c;
}

// With equal ends the b - a term is zero, so each frame holds the value itself. Ramp's minimum of
// two frames applies here too.
inline Curve Constant(const char* name, uint32_t attribute, uint32_t lane, float value,
                      uint32_t frames = 11) {
    return Ramp(name, attribute, lane, value, value, frames);
}

class Character {
public:
    Character(const RigBuildSpec& rigSpec, const ControllerBuildSpec& controllerSpec,
              const std::vector<Clip>& clips)
        : blocks_(kMemCategoryAnimationRuntime) {
        rig = BuildRigBlob(content_, rigSpec);
        controller = BuildControllerBlob(content_, controllerSpec);
        // Both early returns leave ready_ false and the block pointers null, so a test must look
        // at Ready before it steps or uses an accessor.
        if (rig == nullptr || controller == nullptr) {
            return;
        }
        std::vector<CharacterClip> clipList;
        for (const Clip& clip : clips) {
            // An absent clip still takes an entry, with a null blob, so the clips after it keep
            // their indices: with the second of three absent, the third stays at index 2.
            clipList.push_back(
                {clip.present ? BuildClip(clip) : nullptr, clip.loops ? kClipRuntimeLoops : 0u});
        }
        if (!CreateCharacterBlocks(*rig, *controller, clipList.data(), static_cast<uint32_t>(clipList.size()),
                                   blocks_, character_)) {
            return;
        }
        memory = character_.memory;
        input = character_.input;
        output = character_.output;
        workspace = character_.workspace;
        controllerWorkspace = character_.controllerWorkspace;
        controllerMemory = character_.controllerMemory;
        clipTable = character_.clips;
        bindingTable = character_.bindings;
        ready_ = true;
    }

    // The body runs before the members are destroyed, so blocks_ is still there to take the blocks
    // back.
    ~Character() { FreeCharacterBlocks(character_, blocks_); }

    // A copy would hold pointers into the first character's memory, and both destructors would
    // free the same blocks.
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    bool Ready() const { return ready_; }

    void Advance(float step) {
        // The value stays in the input block, which all three operations are handed, so Evaluate
        // and the completion work with the step set here.
        input->stepValue = step;
        AnimationRuntimeCore::AdvanceStates(*rig, *input, *workspace, *memory, *output, *controller);
    }
    void Evaluate() {
        AnimationRuntimeCore::EvaluateStateClips(*rig, *input, *workspace, *memory, *output, *controller,
                                                 clipTable, bindingTable);
    }
    void Step(float step) {
        Advance(step);
        Evaluate();
        AnimationRuntimeCore::CompleteStateStep(*rig, *input, *workspace, *memory, *output);
    }

    StateMachineMemory& Machine(uint32_t m = 0) { return controllerMemory->machines.Peek()[m]; }
    StateMachineWorkspace& MachineWorkspace(uint32_t m = 0) { return controllerWorkspace->machines[m]; }
    const TransformTRS& Joint(uint32_t j) const { return workspace->evaluatedPose[j]; }
    uint32_t JointMask(uint32_t j) const { return output->jointMasks[j]; }

    const ValueLayoutEntry* Parameter(const char* name) const {
        // The layout is searched by the name's id, not its text, and a negative position means
        // that the controller has no such parameter.
        const ValueLayoutTable* layout = controller->parameterLayout.Peek();
        const int32_t p =
            AnimationRuntimeCore::FindSortedIdIndex(*layout, AnimationRuntimeCore::NameId(name));
        return p < 0 ? nullptr : &layout->entries.Peek()[p];
    }
    // The entry's index counts within the array of the parameter's own type. These accessors do
    // not test for null or for the type, so the name must be a parameter of the controller with
    // the type asked for.
    float& Float(const char* name) { return controllerMemory->values.floats.Peek()[Parameter(name)->index]; }
    int32_t& Int(const char* name) { return controllerMemory->values.ints.Peek()[Parameter(name)->index]; }
    bool& Bool(const char* name) { return controllerMemory->values.bools.Peek()[Parameter(name)->index]; }
    float& LayerWeight(uint32_t layer) { return controllerMemory->layerWeights.Peek()[layer]; }

    RigData* rig = nullptr;
    ControllerData* controller = nullptr;
    RigMemory* memory = nullptr;
    RigInput* input = nullptr;
    RigOutput* output = nullptr;
    RigWorkspace* workspace = nullptr;
    ControllerWorkspace* controllerWorkspace = nullptr;
    ControllerMemory* controllerMemory = nullptr;
    LayerClipTable* clipTable = nullptr;
    LayerBindingTable* bindingTable = nullptr;

private:
    ClipMotionBlob* BuildClip(const Clip& clip) {
        ClipMotionBlob* blob =
            ClipMotionBlob::Construct(content_.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment));
        std::vector<MotionCurveSource> sources;
        // A clip without curves keeps this count, which still gives a rate above zero.
        uint32_t frames = 2;
        for (const Curve& c : clip.curves) {
            sources.push_back({AnimationRuntimeCore::NameId(c.name), c.attribute, c.lane, c.frames.data()});
            // The clip has a single frame count, taken from the last curve, so all curves of a
            // clip must be equally long.
            frames = static_cast<uint32_t>(c.frames.size());
        }
        // The last frame falls on the clip's end: 11 frames over 2 s give 10 / 2 = 5 frames a
        // second.
        const float rate = static_cast<float>(frames - 1) / clip.length;
        AnimationRuntimeCore::WriteMotionCurveData(*blob, content_, sources.data(),
                                                   static_cast<uint32_t>(sources.size()), frames, rate, 0.0f,
                                                   clip.length);
        return blob;
    }

    // Declared first and so destroyed last: the rig, controller and clip blobs allocated here
    // outlive the blocks made from them.
    BlobArena content_;
    CategoryBlockAllocator blocks_;
    CharacterBlocks character_;
    bool ready_ = false;
};

} // namespace state_step

#pragma once
// One animated character for the state-step tests: a rig and a controller from the builders, clips
// written with WriteMotionCurveData, every runtime block created, and the clips bound to their
// layers' slots the way the animation-state component binds them (joint and pose part per curve,
// additive references, curve-driven parameters). Step runs the three state-step operations.

#include <cstring>
#include <new>
#include <vector>

#include "animation/blob_layouts/clip_motion_blob.h"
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
        c.frames.push_back(a + (b - a) * static_cast<float>(f) / static_cast<float>(frames - 1));
    }
    return c;
}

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
        if (rig == nullptr || controller == nullptr) {
            return;
        }
        for (const Clip& clip : clips) {
            blobs_.push_back(clip.present ? BuildClip(clip) : nullptr);
            loops_.push_back(clip.loops);
        }
        memory = AnimationRuntimeCore::CreateRigMemory(*rig, blocks_);
        input = AnimationRuntimeCore::CreateRigInput(*rig, blocks_);
        output = AnimationRuntimeCore::CreateRigOutput(*rig, blocks_);
        workspace = AnimationRuntimeCore::CreateRigWorkspace(*rig, blocks_);
        controllerWorkspace = AnimationRuntimeCore::CreateControllerWorkspace(*controller, *rig, blocks_);
        controllerMemory = AnimationRuntimeCore::CreateControllerMemory(*controller, *rig, blocks_);
        if (memory == nullptr || input == nullptr || output == nullptr || workspace == nullptr ||
            controllerWorkspace == nullptr || controllerMemory == nullptr) {
            return;
        }
        output->controllerWorkspace = controllerWorkspace;
        memory->controllerMemory.Set(controllerMemory);
        BuildLayerMasks();
        BindClips();
        ready_ = true;
    }

    ~Character() {
        if (clipTable != nullptr) {
            for (uint32_t l = 0; l < clipTable->layerCount; ++l) {
                for (uint32_t s = 0; s < clipTable->slotCounts[l]; ++s) {
                    AnimationRuntimeCore::FreeClipMemory(controllerWorkspace->clipMemories.layers[l][s],
                                                         blocks_);
                    AnimationRuntimeCore::FreeClipBinding(bindingTable->layers[l][s], blocks_);
                    controllerWorkspace->clipMemories.layers[l][s] = nullptr;
                }
            }
            AnimationRuntimeCore::FreeLayerTable(clipTable, blocks_);
            AnimationRuntimeCore::FreeLayerTable(bindingTable, blocks_);
        }
        if (controllerMemory != nullptr) {
            for (uint32_t l = 0; l < controllerMemory->layerMasks.count; ++l) {
                AnimationRuntimeCore::FreeJointMask(controllerMemory->layerMasks.Peek()[l].Peek(), blocks_);
            }
        }
        AnimationRuntimeCore::FreeRigBlock(memory, blocks_);
        AnimationRuntimeCore::FreeControllerMemory(controllerMemory, blocks_);
        AnimationRuntimeCore::FreeRigBlock(input, blocks_);
        AnimationRuntimeCore::FreeRigWorkspace(workspace, blocks_);
        if (controllerWorkspace != nullptr) {
            AnimationRuntimeCore::FreeControllerWorkspace(controllerWorkspace, blocks_);
        }
        AnimationRuntimeCore::FreeRigOutput(output, blocks_);
    }

    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    bool Ready() const { return ready_; }

    void Advance(float step) {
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
        const ValueLayoutTable* layout = controller->parameterLayout.Peek();
        const int32_t p =
            AnimationRuntimeCore::FindSortedIdIndex(*layout, AnimationRuntimeCore::NameId(name));
        return p < 0 ? nullptr : &layout->entries.Peek()[p];
    }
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
        uint32_t frames = 2;
        for (const Curve& c : clip.curves) {
            sources.push_back({AnimationRuntimeCore::NameId(c.name), c.attribute, c.lane, c.frames.data()});
            frames = static_cast<uint32_t>(c.frames.size());
        }
        const float rate = static_cast<float>(frames - 1) / clip.length;
        AnimationRuntimeCore::WriteMotionCurveData(*blob, content_, sources.data(),
                                                   static_cast<uint32_t>(sources.size()), frames, rate, 0.0f,
                                                   clip.length);
        return blob;
    }

    void BuildLayerMasks() {
        const JointHierarchy& skeleton = *rig->skeleton.Peek();
        for (uint32_t l = 0; l < controller->layers.count; ++l) {
            const JointWeightMask* mask = controller->layers.Peek()[l].Peek()->jointWeightMask.Peek();
            if (mask == nullptr || l >= controllerMemory->layerMasks.count) {
                continue;
            }
            std::vector<JointMaskPair> pairs;
            for (uint32_t i = 0; i < mask->weights.count; ++i) {
                const JointWeight& w = mask->weights.Peek()[i];
                const int32_t joint =
                    w.pathId == 0 ? 0 : AnimationRuntimeCore::FindJointByPathId(skeleton, w.pathId);
                if (joint >= 0) {
                    pairs.push_back({joint, w.weight});
                }
            }
            if (!pairs.empty()) {
                controllerMemory->layerMasks.Peek()[l].Set(AnimationRuntimeCore::CreateJointMask(
                    static_cast<uint32_t>(pairs.size()), pairs.data(), blocks_));
            }
        }
    }

    void BindClips() {
        clipTable = AnimationRuntimeCore::CreateLayerClipTable(*controller, blocks_);
        bindingTable = AnimationRuntimeCore::CreateLayerBindingTable(*controller, blocks_);
        const JointHierarchy& skeleton = *rig->skeleton.Peek();
        const JointHierarchy* human = rig->humanoidMap.Peek()->humanSkeleton.Peek();
        const bool humanoid = human != nullptr && human->jointCount > 0;
        uint32_t cursor = 0;
        for (uint32_t l = 0; l < clipTable->layerCount; ++l) {
            const bool additive = controller->layers.Peek()[l].Peek()->blendMode == kLayerBlendAdditive;
            for (uint32_t s = 0; s < clipTable->slotCounts[l] && cursor < blobs_.size(); ++s, ++cursor) {
                ClipMotionBlob* blob = blobs_[cursor];
                if (blob == nullptr) {
                    continue;
                }
                clipTable->layers[l][s] = {blob, loops_[cursor] ? kClipRuntimeLoops : 0u};
                ClipMemory* clip = AnimationRuntimeCore::CreateClipMemory(blob, blocks_);
                ClipBinding* binding = AnimationRuntimeCore::CreateClipBinding(
                    blob, additive && humanoid, additive ? &skeleton : nullptr, blocks_);
                controllerWorkspace->clipMemories.layers[l][s] = clip;
                bindingTable->layers[l][s] = binding;
                const ValueLayoutTable* layout = blob->curveData.Peek()->layout.Peek();
                for (uint32_t k = 0; k < binding->pairCount; ++k) {
                    const ValueLayoutEntry& entry = layout->entries.Peek()[k];
                    const int32_t code = AnimationRuntimeCore::PosePartOfAttribute(entry.attribute);
                    if (entry.attribute == kAttributeParameter) {
                        const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(
                            *controller->parameterLayout.Peek(), entry.id);
                        if (p >= 0) {
                            controllerMemory->curveDriven.Peek()[p] = 1;
                        }
                    }
                    if (code < 0) {
                        continue;
                    }
                    const int32_t joint =
                        entry.id == 0 ? 0 : AnimationRuntimeCore::FindJointByPathId(skeleton, entry.id);
                    if (joint >= 0) {
                        binding->pairs[k] = {joint, code};
                    }
                }
                if (additive) {
                    SampleClipInput first;
                    AnimationRuntimeCore::SampleClip(blob, first, *clip, binding);
                    AnimationRuntimeCore::BuildAdditiveReference(*rig, *binding, output->scratch,
                                                                 rig->defaultPose.Peek(), blob, *clip,
                                                                 binding->pairs);
                    if (humanoid) {
                        AnimationRuntimeCore::BuildHumanAdditiveReference(binding->human, clip->human, 0);
                    }
                }
            }
        }
    }

    BlobArena content_;
    CategoryBlockAllocator blocks_;
    std::vector<ClipMotionBlob*> blobs_;
    std::vector<bool> loops_;
    bool ready_ = false;
};

} // namespace state_step

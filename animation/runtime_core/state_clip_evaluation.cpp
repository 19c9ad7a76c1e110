// EvaluateStateClips (state_machine.h): the clips of every layer's blend results sampled, summed and
// laid over one another; AdvanceStates and CompleteStateStep are in state_machine.cpp.
#include "animation/runtime_core/state_machine.h"

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/body_root.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/pose_blending.h"
#include "animation/runtime_core/state_step_lookups.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"

using StateStepLookups::IsHumanoidRig;
using StateStepLookups::PlayableMachineCount;
using StateStepLookups::RecordAt;
using StateStepLookups::TableEntry;

namespace {

// What the helpers of one EvaluateStateClips call share. It is mostly references into the caller's
// memory, workspaces and output, so it must not outlive the call. It is filled by position, so a
// change in the order of the members has to be made in that initializer too.
struct Evaluation {
    const ControllerData& controller;
    ControllerMemory& memory;
    ControllerWorkspace& workspace;
    RigWorkspace& rig;
    RigOutput& output;
    const PoseBuffer& defaults; // the rig's default pose, also the sign reference of every sum
    // The layers are laid over one another straight in the workspace's local pose, the step's result,
    // so the result is never copied there; an additive layer sums its clips' references in the
    // controller workspace's result pose, which is free scratch then.
    PoseBuffer& result;
    PoseBuffer& references;
    // Clips and bindings are looked up with the same layer and slot as the clip memories.
    const LayerClipTable* clips;
    const LayerBindingTable* bindings;
    // True only when the rig is humanoid and the workspace's, the layer's and the result's human
    // poses all exist, so the helpers use those without a null check.
    bool humanoid;
    HumanPose referenceHuman; // the human pose of a missing clip
    Float4 rootPosition;      // layer 0's clip deltas, weighted
    Float4 rootRotation;
    // The weight gathered so far; what it lacks to 1 is made up at the end of the step with no
    // motion.
    float rootWeight = 0.0f;
};

// Null has two causes: the table has no such slot, or the slot has no memory.
ClipMemory* MutableClipMemory(ControllerWorkspace& workspace, uint32_t layer, uint32_t slot) {
    ClipMemory* const* entry = TableEntry(&workspace.clipMemories, layer, slot);
    return entry != nullptr ? *entry : nullptr;
}

// Parameter curves sort last within each curve group: walk each group back from its end.
void GatherParameterCurves(Evaluation& e, const ClipMotionBlob& blob, const ClipMemory& clip, float weight) {
    const ClipCurveData* data = blob.curveData.Peek();
    const ValueLayoutTable* layout = data != nullptr ? data->layout.Peek() : nullptr;
    const ValueLayoutTable* parameters = e.controller.parameterLayout.Peek();
    if (layout == nullptr || parameters == nullptr || clip.curveCount == 0) {
        return;
    }
    const ValueLayoutEntry* entries = layout->entries.Peek();
    // The first group runs from 0 to the word group's count, the second from there to the clip's
    // curve count. With ends 6 and 10, the walks visit curves 5 down to 0 at the lowest, then 9
    // down to 6.
    const uint32_t groupEnds[2] = {data->wordGroup.curveCount, clip.curveCount};
    uint32_t groupStart = 0;
    for (uint32_t end : groupEnds) {
        // Stops at the first curve of another kind, so it leans on the sort order: a parameter
        // curve lying before such a curve would not be found.
        for (uint32_t k = end; k > groupStart && entries[k - 1].attribute == kAttributeParameter; --k) {
            const int32_t p = AnimationRuntimeCore::FindSortedIdIndex(*parameters, entries[k - 1].id);
            // A curve whose id gives a negative index, or one past the sums, is dropped.
            if (p >= 0 && static_cast<uint32_t>(p) < e.workspace.parameterCount) {
                // Sum and weight are kept apart until WriteParameterCurves divides them: 2 at
                // weight 0.25 and 4 at weight 0.75 give 3.5 over 1.
                e.workspace.parameterSums[p] += clip.values[k - 1] * weight;
                e.workspace.parameterWeights[p] += weight;
            }
        }
        groupStart = end;
    }
}

void GatherRootDelta(Evaluation& e, const TransformTRS& delta, float weight) {
    e.rootPosition = e.rootPosition + Float4Scale(delta.translation, weight);
    // A quaternion and its negative are the same rotation. Turning each to a w of at least 0 keeps
    // equal rotations of opposite sign from cancelling in the sum.
    const Float4 near = delta.rotation.w < 0.0f ? -delta.rotation : delta.rotation;
    e.rootRotation = e.rootRotation + Float4Scale(near, weight);
    e.rootWeight += weight;
}

Float4 SlotVector(const HumanPose& pose, uint32_t slot) {
    return Float4(pose.slots[slot], pose.slots[slot + 1], pose.slots[slot + 2], 0.0f);
}

Float4 SlotQuaternion(const HumanPose& pose, uint32_t slot) {
    return Float4(pose.slots[slot], pose.slots[slot + 1], pose.slots[slot + 2], pose.slots[slot + 3]);
}

// The count is 3 for a point and 4 for a rotation; more than 4 would read past the lanes.
void SetSlots(HumanPose& pose, uint32_t slot, const Float4& v, uint32_t count) {
    const float lanes[4] = {v.x, v.y, v.z, v.w};
    for (uint32_t i = 0; i < count; ++i) {
        pose.slots[slot + i] = lanes[i];
    }
}

// A clip's human pose as seen from the clip's root at that instant (the body on the ground, turned
// by its yaw), so that clips walking in different places blend where they stand: the body, the
// goals and the gaze point move into the root's frame.
HumanPose InRootFrame(const HumanPose& pose) {
    // Reads come from pose and writes go to the copy, so the order of the moves below does not
    // matter, and slots that are not moved keep their values.
    HumanPose out = pose;
    const TransformTRS root = AnimationRuntimeCore::BodyRootTransform(
        SlotVector(pose, kHumanSlotBodyPosition), SlotQuaternion(pose, kHumanSlotBodyRotation));
    // For a unit quaternion the conjugate is the inverse, so multiplying by it takes the root's
    // turn away.
    const Float4 inverse = QuaternionConjugate(root.rotation);
    auto point = [&](uint32_t slot) {
        // The root's position comes off before the turn is undone: with an unturned root at (2, 0,
        // 0), a point at (3, 1, 0) becomes (1, 1, 0).
        SetSlots(out, slot, RotateVectorByQuaternion(SlotVector(pose, slot) - root.translation, inverse), 3);
    };
    auto rotation = [&](uint32_t slot) {
        SetSlots(out, slot, QuaternionMultiplySse(inverse, SlotQuaternion(pose, slot)), 4);
    };
    point(kHumanSlotBodyPosition);
    rotation(kHumanSlotBodyRotation);
    // Goals are packed, three floats per position and four per rotation: goal 1 starts 3 floats
    // into the positions and 4 into the rotations.
    for (uint32_t k = 0; k < kIkGoalCount; ++k) {
        point(kHumanSlotGoalPosition + 3 * k);
        rotation(kHumanSlotGoalRotation + 4 * k);
    }
    point(kHumanSlotGaze);
    return out;
}

// Samples the clips of one state's blend into the layer sums; answers the weight sampled.
float SampleStateClips(Evaluation& e, uint32_t layer, const BlendResult& blend, float stateWeight, float time,
                       float previousTime, float layerWeight, bool additive) {
    float sampled = 0.0f;
    for (uint32_t i = 0; i < blend.count; ++i) {
        // The clip's share of its state times the state's share of the transition: 0.5 in a state
        // at 0.4 counts 0.2.
        const float weight = blend.weights[i] * stateWeight;
        const uint32_t slot = blend.slots[i];
        const LayerClipEntry* entry = TableEntry(e.clips, layer, slot);
        ClipBinding* const* bindingEntry = TableEntry(e.bindings, layer, slot);
        const ClipBinding* binding = bindingEntry != nullptr ? *bindingEntry : nullptr;
        ClipMemory* clip = MutableClipMemory(e.workspace, layer, slot);
        // Written as a negation so that a NaN weight is skipped too. A skipped slot adds nothing
        // to the sampled weight, and the caller gives its share to the default pose.
        if (!(weight > 0.0f) || entry == nullptr || entry->blob == nullptr || binding == nullptr ||
            clip == nullptr) {
            continue;
        }
        SampleClipInput input;
        input.time = time;
        input.previousTime = previousTime;
        input.loopMode = (entry->runtimeValue & kClipRuntimeLoops) != 0 ? kSampleLoop : kSampleClamp;
        // The blend weight is applied in the sums below and not here.
        input.weight = 1.0f;
        // Only layer 0 moves the root, so the other layers ask for no delta.
        input.rootDelta = layer == 0;
        AnimationRuntimeCore::SampleClip(entry->blob, input, *clip, binding);

        const PoseBuffer& defaults = e.defaults;
        // One scratch pose serves every clip. Without this copy, a joint that the clip does not
        // drive could keep the value of the clip before it.
        AnimationRuntimeCore::CopyPose(defaults, e.workspace.clipPose);
        AnimationRuntimeCore::ApplyClipCurves(*binding, *clip, e.workspace.clipPose);
        AnimationRuntimeCore::AccumulatePose(e.workspace.clipPose, weight, defaults, e.workspace.layerPose);
        if (additive) {
            // A reference of another joint count cannot be summed with this rig's poses, so the
            // default pose takes its place. Either way it gets the clip's weight, so that the sum
            // of references matches the sum of clips.
            const bool ownReference =
                binding->reference.groups != nullptr && binding->reference.jointCount == defaults.jointCount;
            AnimationRuntimeCore::AccumulatePose(ownReference ? binding->reference : defaults, weight,
                                                 defaults, e.references);
        }
        if (e.humanoid && clip->human != nullptr) {
            AnimationRuntimeCore::AccumulateHumanPose(InRootFrame(*clip->human), weight,
                                                      *e.workspace.layerHuman);
            if (additive) {
                const HumanPose& reference = binding->human != nullptr ? *binding->human : e.referenceHuman;
                AnimationRuntimeCore::AccumulateHumanPose(InRootFrame(reference), weight, *e.rig.humanPose);
            }
        }
        if (layer == 0) {
            GatherRootDelta(e, clip->rootDelta, weight);
        }
        // The layer weight is included here because one mean is taken over the curves of all
        // layers. The poses get it later, when the layer is laid over the result.
        GatherParameterCurves(e, *entry->blob, *clip, weight * layerWeight);
        sampled += weight;
    }
    return sampled;
}

// Blends one layer's clips and lays the layer over the result.
void EvaluateLayer(Evaluation& e, uint32_t layerIndex, const LayerData& layer, float layerWeight) {
    // The caller has checked the machine index against the playable machines, so neither lookup
    // checks it again.
    const StateMachineMemory& machine = e.memory.machines.Peek()[layer.stateMachineIndex];
    const StateMachineWorkspace& machineWorkspace = e.workspace.machines[layer.stateMachineIndex];
    const uint32_t set = layer.motionSetIndex;
    // A set the machine has no results for leaves the layers below it as they are.
    if (set >= machineWorkspace.motionSetCount) {
        return;
    }
    const bool additive = layer.blendMode == kLayerBlendAdditive;
    const PoseBuffer& defaults = e.defaults;
    // An additive layer sums its clips' references in the controller workspace's result pose (and
    // the workspace's human pose, which holds the step's result only once every layer is done).
    AnimationRuntimeCore::ClearPose(e.workspace.layerPose);
    if (additive) {
        AnimationRuntimeCore::ClearPose(e.references);
    }
    if (e.humanoid) {
        AnimationRuntimeCore::ClearHumanPose(*e.workspace.layerHuman);
        if (additive) {
            AnimationRuntimeCore::ClearHumanPose(*e.rig.humanPose);
        }
    }
    // Splits the weight between the two states: at a transition weight of 0.25 the current clips
    // share 0.75 and the next ones 0.25. Outside a transition the current state has all of it.
    const float transition = machine.inTransition != 0 ? machineWorkspace.transitionWeight : 0.0f;
    float sampled = SampleStateClips(e, layerIndex, machineWorkspace.current[set], 1.0f - transition,
                                     machine.currentTime, machine.previousCurrentTime, layerWeight, additive);
    if (machine.inTransition != 0) {
        // The next state is sampled at its own time, and its clips go into the same layer sums.
        sampled += SampleStateClips(e, layerIndex, machineWorkspace.next[set], transition, machine.nextTime,
                                    machine.previousNextTime, layerWeight, additive);
    }
    // Clips that are missing (or weights short of 1) hold the default pose, which adds nothing.
    const float missing = 1.0f - sampled;
    // With 0.7 sampled, the default pose goes in at 0.3. The sums are not divided by their weight
    // in this function, so they have to reach 1 here. An additive layer gets the same share in its
    // references, which keeps both sums level.
    if (missing > 0.0f) {
        AnimationRuntimeCore::AccumulatePose(defaults, missing, defaults, e.workspace.layerPose);
        if (additive) {
            AnimationRuntimeCore::AccumulatePose(defaults, missing, defaults, e.references);
        }
        if (e.humanoid) {
            AnimationRuntimeCore::AccumulateHumanPose(e.referenceHuman, missing, *e.workspace.layerHuman);
            if (additive) {
                AnimationRuntimeCore::AccumulateHumanPose(e.referenceHuman, missing, *e.rig.humanPose);
            }
        }
    }
    // A weighted sum of differing unit quaternions is shorter than 1, so the rotations are brought
    // back to unit length before the layer is used.
    AnimationRuntimeCore::NormalizePoseRotations(e.workspace.layerPose);
    // Joint masks come from the controller memory, while the human pose below goes by the layer's
    // own bodyPartMask. A layer past the end of the masks gets null, like a layer without one.
    const JointMask* mask =
        layerIndex < e.memory.layerMasks.count ? e.memory.layerMasks.Peek()[layerIndex].Peek() : nullptr;
    if (additive) {
        AnimationRuntimeCore::NormalizePoseRotations(e.references);
        AnimationRuntimeCore::AddPose(e.result, e.workspace.layerPose, e.references, layerWeight, mask);
    } else {
        AnimationRuntimeCore::OverridePose(e.result, e.workspace.layerPose, layerWeight, mask);
    }
    // What follows layers the human pose in the same way, into the controller workspace's
    // resultHuman, since the rig's human pose may be holding reference sums.
    if (!e.humanoid) {
        return;
    }
    AnimationRuntimeCore::NormalizeHumanRotations(*e.workspace.layerHuman);
    if (additive) {
        AnimationRuntimeCore::NormalizeHumanRotations(*e.rig.humanPose);
        AnimationRuntimeCore::AddHumanPose(*e.workspace.resultHuman, *e.workspace.layerHuman,
                                           *e.rig.humanPose, layerWeight, layer.bodyPartMask);
    } else {
        AnimationRuntimeCore::OverrideHumanPose(*e.workspace.resultHuman, *e.workspace.layerHuman,
                                                layerWeight, layer.bodyPartMask);
    }
}

// Each curve-driven float parameter gets the weighted mean of its curves.
void WriteParameterCurves(Evaluation& e) {
    const ValueLayoutTable* layout = e.controller.parameterLayout.Peek();
    if (layout == nullptr) {
        return;
    }
    // The smaller count bounds the loop, so neither the sums nor the layout is read past its end
    // if the two differ.
    const uint32_t count = e.workspace.parameterCount < layout->entries.count ? e.workspace.parameterCount
                                                                              : layout->entries.count;
    for (uint32_t p = 0; p < count; ++p) {
        const ValueLayoutEntry& entry = layout->entries.Peek()[p];
        // A parameter that no curve reached has weight 0 and keeps its value, which also rules out
        // a division by zero.
        if (e.workspace.parameterWeights[p] > 0.0f && entry.valueType == kParameterTypeFloat &&
            entry.index < e.memory.values.floats.count) {
            // Here p counts all parameters, while entry.index counts within the float values
            // alone.
            e.memory.values.floats.Peek()[entry.index] =
                e.workspace.parameterSums[p] / e.workspace.parameterWeights[p];
        }
    }
}

} // namespace

namespace AnimationRuntimeCore {

// Turns the machines' blend results into the step's pose, joint masks, human pose, parameter
// values and root delta. Blend results, state times and transition weights are read as they stand,
// so they must be brought up to date before the call. Without a controller memory or workspace it
// returns before writing anything.
void EvaluateStateClips(const RigData& rig, RigInput& input, RigWorkspace& workspace, RigMemory& memory,
                        RigOutput& output, const ControllerData& controller, const LayerClipTable* clips,
                        const LayerBindingTable* bindings) {
    (void)input;
    ControllerMemory* controllerMemory = memory.controllerMemory.Peek();
    ControllerWorkspace* controllerWorkspace = output.controllerWorkspace;
    if (controllerMemory == nullptr || controllerWorkspace == nullptr) {
        return;
    }
    // The default pose was loaded into groups when the output was made; an output of another joint
    // count (not made for this rig) has it loaded into its scratch pose here.
    const PoseBuffer* defaults = &output.defaultPose;
    if (output.defaultPose.groups == nullptr || output.defaultPose.jointCount != workspace.jointCount) {
        LoadRigDefaultPose(rig, workspace.jointCount, output.scratch);
        defaults = &output.scratch;
    }
    Evaluation e{controller,
                 *controllerMemory,
                 *controllerWorkspace,
                 workspace,
                 output,
                 *defaults,
                 workspace.localPose,
                 controllerWorkspace->resultPose,
                 clips,
                 bindings,
                 IsHumanoidRig(rig) && workspace.humanPose != nullptr &&
                     controllerWorkspace->layerHuman != nullptr &&
                     controllerWorkspace->resultHuman != nullptr,
                 HumanPose(),
                 Float4(),
                 Float4(),
                 0.0f};
    ResetHumanPose(e.referenceHuman);
    // Layers are laid over the default pose, so a controller with no playable layer yields exactly
    // that pose.
    CopyPose(*defaults, workspace.localPose);
    if (e.humanoid) {
        *controllerWorkspace->resultHuman = e.referenceHuman;
    }
    // Cleared once per step and not per layer, because the curves of all layers add up in them.
    for (uint32_t p = 0; p < controllerWorkspace->parameterCount; ++p) {
        controllerWorkspace->parameterSums[p] = 0.0f;
        controllerWorkspace->parameterWeights[p] = 0.0f;
    }

    const uint32_t machines = PlayableMachineCount(controller, *controllerMemory, *controllerWorkspace);
    // The order matters: each layer is laid over the result of those before it.
    for (uint32_t l = 0; l < controller.layers.count; ++l) {
        const LayerData* layer = RecordAt(controller.layers, l);
        // A layer without a record or a playable machine is left out, and the layers after it
        // still run.
        if (layer == nullptr || layer->stateMachineIndex >= machines) {
            continue;
        }
        // Layer 0 plays at full weight whatever weight is stored for it. A later layer without a
        // stored weight gets 0 and is skipped.
        float weight = 1.0f;
        if (l > 0) {
            weight =
                l < controllerMemory->layerWeights.count ? controllerMemory->layerWeights.Peek()[l] : 0.0f;
        }
        if (weight > 0.0f) {
            EvaluateLayer(e, l, *layer, weight);
        }
    }
    // Has to follow the last layer, since the means are taken over all of them.
    WriteParameterCurves(e);

    StorePose(workspace.localPose, workspace.evaluatedPose);
    for (uint32_t j = 0; j < workspace.jointCount && j < output.jointCount; ++j) {
        output.jointMasks[j] = workspace.localPose.masks[j];
    }

    // A rig without a human pose keeps these values: no offset and no turn.
    workspace.evaluatedBodyPosition = Float4();
    workspace.evaluatedBodyRotation = Float4::IdentityRotation();
    if (e.humanoid) {
        const HumanPose& human = *controllerWorkspace->resultHuman;
        *workspace.humanPose = human;
        const float* body = human.slots;
        workspace.evaluatedBodyPosition =
            Float4(body[kHumanSlotBodyPosition], body[kHumanSlotBodyPosition + 1],
                   body[kHumanSlotBodyPosition + 2], 0.0f);
        workspace.evaluatedBodyRotation =
            Float4(body[kHumanSlotBodyRotation], body[kHumanSlotBodyRotation + 1],
                   body[kHumanSlotBodyRotation + 2], body[kHumanSlotBodyRotation + 3]);
    }

    // Layer 0's missing clips move nothing.
    if (e.rootWeight < 1.0f) {
        // Adding to w blends in that much of the identity rotation: with 0.6 gathered, w grows by
        // 0.4. The position needs no such filler, since no motion would add zero.
        e.rootRotation.w += 1.0f - e.rootWeight;
    }
    // The position is used as the plain weighted sum, while the summed rotation has to be
    // normalized to be a rotation again. The delta's scale is one.
    workspace.rootDelta =
        TransformTRS(Float4(e.rootPosition.x, e.rootPosition.y, e.rootPosition.z, 0.0f),
                     QuaternionNormalizeSafe(e.rootRotation), Float4(1.0f, 1.0f, 1.0f, 0.0f));
}

} // namespace AnimationRuntimeCore

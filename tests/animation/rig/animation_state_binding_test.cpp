// The animation-state component's binding: joints to the transforms under its entity, layer masks,
// clips to the slots of their layers (pairs, curve-driven bytes, additive references, warnings),
// the releases, the bone and transform lookups and the layer queries.

#include <gtest/gtest.h>

#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/state_machine.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

using AnimationRuntimeCore::NameId;

// Joint indexes of core_test::GenericRigSpec.
constexpr int32_t kPelvis = 1;
constexpr int32_t kTorso = 2;
constexpr int32_t kSkull = 3;
constexpr int32_t kLeftThigh = 4;
constexpr int32_t kRightThigh = 5;

// Each test builds its own character, rig, controller and clips through the scene helpers and then
// reads the component's tables directly. The controller is kept as a member because one test edits
// its layer data after binding.
class AnimationStateBindingTest : public AnimationStateSceneTest {
protected:
    // The two-layer controller of the core's content (Idle 1 clip, Walk 3; the additive, masked
    // upper layer's Wave 2) on the generic character, with the clips given.
    AnimationStateComponent* TwoLayerCharacter(std::initializer_list<KeyframeClip*> clips) {
        character_ = MakeCharacter(core_test::GenericRigSpec());
        controller_ = MakeController(content_.Spec(), clips);
        return AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()), controller_);
    }

    // The state machines alone, as the state step moves them (the blend results included).
    static void AdvanceStates(AnimationStateComponent& c, float seconds) {
        // The step length travels through the component's input block, so it must be written
        // before the call that reads it. No clip is sampled and no transform is written, which
        // lets the layer queries be tested on state and blend results alone.
        c.GetInput()->stepValue = seconds;
        AnimationRuntimeCore::AdvanceStates(*c.GetRigData(), *c.GetInput(), *c.GetWorkspace(), *c.GetMemory(),
                                            *c.GetOutput(), *c.GetControllerData());
    }

    // Copied to a vector so that a test compares the whole list at once, order and length
    // included.
    std::vector<ObjectId> BoundIds(const AnimationStateComponent& c) const {
        return std::vector<ObjectId>(c.BoundTransforms().begin(), c.BoundTransforms().end());
    }
    std::vector<int32_t> BoundJoints(const AnimationStateComponent& c) const {
        return std::vector<int32_t>(c.BoundJointIndexes().begin(), c.BoundJointIndexes().end());
    }

    core_test::ControllerContent content_;
    SingleStateController single_;
    SceneEntity* character_ = nullptr;
    ControllerAsset* controller_ = nullptr;
};

TEST_F(AnimationStateBindingTest, JointsBindToTheFirstTransformOfTheirNameDepthFirstAndMissingOnesWarn) {
    // LeftThigh has no entity; a second "RightThigh" under the skull comes before the real one in
    // depth-first order (the torso's branch is searched before the pelvis' later children).
    CharacterOptions options;
    options.droppedJoints = {kLeftThigh};
    options.extras = {{"RightThigh", kSkull}};
    character_ = MakeCharacter(core_test::GenericRigSpec(), options);
    LogCapture log;
    AnimationStateComponent* c =
        AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()),
                          MakeController(single_.Spec(), {MakeClip("idle", {"Pelvis"})}));
    ASSERT_TRUE(c->IsInitialised());
    // The two lists run in parallel and have no gaps. Joint 4 found no transform, so position 4
    // holds joint 5, bound to the extra entity under the skull. A position in these lists is
    // therefore not a joint index once a joint is missing.
    const std::vector<ObjectId> ids = {character_->GetTransform()->GetId(), JointTransform(kPelvis)->GetId(),
                                       JointTransform(kTorso)->GetId(), JointTransform(kSkull)->GetId(),
                                       ExtraEntity(0)->GetTransform()->GetId()};
    EXPECT_EQ(BoundIds(*c), ids);
    EXPECT_EQ(BoundJoints(*c), (std::vector<int32_t>{0, kPelvis, kTorso, kSkull, kRightThigh}));
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineJointNotFound, kLogModeWarning), 1u);
    for (const CapturedLog& entry : log.Entries()) {
        if (entry.line == kAnimationStateLineJointNotFound) {
            // This warning carries no object id, unlike the binding errors further down, which
            // carry the component's. The joint's name in the text is what identifies it.
            EXPECT_EQ(entry.objectId, 0);
            EXPECT_NE(entry.text.find("LeftThigh"), std::string::npos) << entry.text;
        }
    }

    EXPECT_TRUE(c->IsBoundTransform(JointTransform(kTorso)));
    EXPECT_TRUE(c->IsBoundTransform(character_->GetTransform()));
    EXPECT_FALSE(c->IsBoundTransform(JointTransform(kRightThigh))); // its name went to the other
    EXPECT_FALSE(c->IsBoundTransform(nullptr));
}

TEST_F(AnimationStateBindingTest, ARigWithOneJointBindsOnlyTheEntitysOwnTransform) {
    // The single joint has an empty name and no parent. It still binds, to the entity itself, and
    // no joint is reported as not found.
    const RigJointSpec joint = {"", -1, core_test::Pose(0, 0, 0)};
    RigBuildSpec spec;
    spec.joints = &joint;
    spec.jointCount = 1;
    character_ = MakeCharacter(spec);
    LogCapture log;
    AnimationStateComponent* c = AddAnimationState(character_, MakeRig(spec),
                                                   MakeController(single_.Spec(), {MakeClip("idle", {""})}));
    EXPECT_TRUE(c->BindJointsToTransforms());
    EXPECT_EQ(BoundIds(*c), std::vector<ObjectId>{character_->GetTransform()->GetId()});
    EXPECT_EQ(BoundJoints(*c), std::vector<int32_t>{0});
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineJointNotFound, kLogModeWarning), 0u);
}

TEST_F(AnimationStateBindingTest, AJointWithoutANameDropsTheWholeBindingAndNoRigDataFails) {
    character_ = MakeCharacter(core_test::GenericRigSpec());
    RigAsset* rig = MakeRig(core_test::GenericRigSpec());
    // No controller is given: joints bind from the rig alone, as the check on the next line shows.
    AnimationStateComponent* c = AddAnimationState(character_, rig, nullptr);
    ASSERT_FALSE(c->BoundTransforms().empty());

    // The skull's name goes from the table.
    const uint32_t skullId = rig->GetRigData()->skeleton.Peek()->pathIds.Peek()[kSkull];
    IdNameTable& names = rig->GetIdNameTable();
    // Clear empties the whole table, so the entries to keep are collected first and inserted again
    // afterwards. The table's keys are signed while path ids are unsigned, hence the cast in the
    // comparison.
    std::vector<std::pair<int32_t, CoreString>> kept;
    for (const auto& entry : names.Entries()) {
        if (entry.first != static_cast<int32_t>(skullId))
            kept.emplace_back(entry.first, entry.second);
    }
    names.Clear();
    for (const auto& entry : kept)
        names.Insert(entry.first, entry.second.c_str());
    {
        LogCapture log;
        EXPECT_FALSE(c->BindJointsToTransforms());
        // The joints ahead of the skull still have their names, yet nothing of them is left. A
        // failed binding gives two empty lists, not a half-filled pair.
        EXPECT_TRUE(c->BoundTransforms().empty());
        EXPECT_TRUE(c->BoundJointIndexes().empty());
        EXPECT_EQ(StateLogCount(log, kAnimationStateLineJointWithoutName, kLogModeError), 1u);
        ASSERT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.Entries()[0].objectId, c->GetId());
    }
    {
        LogCapture log;
        // The rig's name table still lacks the skull, but the one line logged is about the rig
        // data. That check comes before any joint is looked up, so the two errors do not appear
        // together.
        c->SetRigId(0);
        EXPECT_FALSE(c->BindJointsToTransforms());
        EXPECT_TRUE(c->BoundTransforms().empty());
        EXPECT_EQ(StateLogCount(log, kAnimationStateLineNoRigData, kLogModeError), 1u);
        ASSERT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.Entries()[0].objectId, c->GetId());
    }
}

TEST_F(AnimationStateBindingTest, ClipsFillTheSlotsOfEachLayerInListOrderWithTheirPairsMasksAndReferences) {
    KeyframeClip* idle = MakeClip("idle", {"Pelvis"});
    KeyframeClip* walk0 = MakeClip("walk0", {"Torso"});
    KeyframeClip* walk1 = MakeClip("walk1", {""}); // the root: path id 0
    // The false leaves this clip without a motion blob. It still takes up a slot, so the clips
    // after it keep their positions.
    KeyframeClip* walk2 = MakeClip("walk2", {"Torso"}, false);
    KeyframeClip* wave0 = MakeClip("wave0", {"Skull"});
    KeyframeClip* wave1 = MakeClip("wave1", {"Skull", "Tail"}); // a joint the rig lacks
    LogCapture log;
    // The list is cut up by layer: position 0 is Idle's, 1 to 3 are Walk's, 4 and 5 are Wave's.
    // The base layer's count is 4 although walk2 has no motion data, and the upper layer therefore
    // starts at 4.
    AnimationStateComponent* c = TwoLayerCharacter({idle, walk0, walk1, walk2, wave0, wave1});
    ASSERT_TRUE(c->IsInitialised());
    ASSERT_EQ(c->GetBoundLayerCount(), 2u);
    EXPECT_EQ(c->GetBindingCounts()[0], 4u);
    EXPECT_EQ(c->GetBindingCounts()[1], 2u);
    EXPECT_EQ(c->LayerClipBase(0), 0u);
    EXPECT_EQ(c->LayerClipBase(1), 4u);

    // These three tables are all indexed by layer and then by the slot within that layer, not by
    // the position in the clip list. For example, wave1 is at list position 5 but at layer 1, slot
    // 1.
    const LayerClipTable& table = *c->GetClipTable();
    const LayerBindingTable& bindings = *c->GetBindingTable();
    const LayerClipMemoryTable& memories = c->GetControllerWorkspace()->clipMemories;
    // The joint of -1 for walk2 is a filler: its slot has no blob, so the loop moves on before
    // comparing any pair.
    const struct {
        uint32_t layer;
        uint32_t slot;
        KeyframeClip* clip;
        int32_t joint; // the joint of the clip's first curve
    } slots[] = {{0, 0, idle, kPelvis}, {0, 1, walk0, kTorso}, {0, 2, walk1, 0},
                 {0, 3, walk2, -1},     {1, 0, wave0, kSkull}, {1, 1, wave1, kSkull}};
    for (const auto& s : slots) {
        SCOPED_TRACE(s.clip->GetName());
        const ClipMotionBlob* blob = s.clip->GetFilledMotionBlob();
        EXPECT_EQ(table.layers[s.layer][s.slot].blob, blob);
        EXPECT_EQ(table.layers[s.layer][s.slot].runtimeValue,
                  blob != nullptr ? KeyframeClipRuntimeValue(*s.clip) : 0u);
        const ClipBinding* binding = bindings.layers[s.layer][s.slot];
        const ClipMemory* memory = memories.layers[s.layer][s.slot];
        // Without motion data the slot gets neither a binding nor a clip memory, so code that
        // walks the slots has to accept null in both tables.
        if (blob == nullptr) {
            EXPECT_EQ(binding, nullptr);
            EXPECT_EQ(memory, nullptr);
            continue;
        }
        ASSERT_NE(binding, nullptr);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(memory->blob, blob);
        // Every curve moves a position along y: code 0, never the missing joint.
        const ValueLayoutTable& layout = *blob->curveData.Peek()->layout.Peek();
        // There is one pair for each layout entry, including curves that found no joint. That is
        // what allows k to index the pairs and the layout entries alike.
        ASSERT_EQ(binding->pairCount, layout.entries.count);
        bool sawJoint = false;
        for (uint32_t k = 0; k < binding->pairCount; ++k) {
            const ClipBindingPair& pair = binding->pairs[k];
            // wave1 has a curve for a joint the rig lacks. Its pair stays in place with -1 for
            // both the joint and the code, so the pairs after it do not shift.
            if (layout.entries.Peek()[k].id == NameId("Tail")) {
                EXPECT_EQ(pair.joint, -1);
                EXPECT_EQ(pair.code, -1);
                continue;
            }
            EXPECT_EQ(pair.joint, s.joint);
            EXPECT_EQ(pair.code, kPosePartPosition);
            sawJoint = true;
        }
        // Guards against a loop that passes without having compared a single bound pair.
        EXPECT_TRUE(sawJoint);
    }

    // Only the upper layer has a mask: the torso at half weight, the skull whole.
    const RelativePointer<JointMask>* masks = c->GetControllerMemory()->layerMasks.Peek();
    EXPECT_EQ(masks[0].Peek(), nullptr);
    const JointMask* mask = masks[1].Peek();
    ASSERT_NE(mask, nullptr);
    for (uint32_t j = 0; j < mask->jointCount; ++j) {
        SCOPED_TRACE(j);
        const float expected = j == kTorso ? 0.5f : (j == kSkull ? 1.0f : 0.0f);
        EXPECT_EQ(mask->weights[j], expected);
    }

    // The additive layer's references hold the clip's first frame over the default pose: the skull
    // at the curve's y = 0 in place of its default 0.5, the pelvis it does not animate at its 1.
    const PoseBuffer& reference = bindings.layers[1][0]->reference;
    ASSERT_NE(reference.groups, nullptr);
    // Poses are stored in groups of joints, with one array per component inside a group. The
    // quotient picks the group, the remainder picks the place within it, and translation + 1 is y.
    // For the skull, joint 3, that is group 3 / kJointsPerGroup, place 3 % kJointsPerGroup.
    auto referenceY = [&](int32_t joint) {
        return reference.groups[joint / kJointsPerGroup]
            .c[kJointComponentTranslation + 1][joint % kJointsPerGroup];
    };
    EXPECT_FLOAT_EQ(referenceY(kSkull), 0.0f);
    EXPECT_FLOAT_EQ(referenceY(kPelvis), 1.0f);
    EXPECT_FLOAT_EQ(referenceY(kTorso), 0.5f);

    EXPECT_EQ(StateLogCount(log, kAnimationStateLineHumanCurvesOnGeneric, kLogModeRefusal), 0u);
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineHumanoidClipOnGeneric, kLogModeRefusal), 0u);
}

// The upper layer's clips start after the base layer's four; a base layer whose state machine or
// motion set index points past what the controller has counts as a layer without states.
TEST_F(AnimationStateBindingTest, ALayersFirstSlotCountsTheClipsOfTheLayersBefore) {
    AnimationStateComponent* c = TwoLayerCharacter(
        {MakeClip("idle", {"Pelvis"}), MakeClip("walk0", {"Torso"}), MakeClip("walk1", {""}),
         MakeClip("walk2", {"Torso"}), MakeClip("wave0", {"Skull"}), MakeClip("wave1", {"Skull"})});
    ASSERT_TRUE(c->IsInitialised());
    // A reference into the controller's own data, so the cases below change what the component
    // reads. LayerClipBase follows each change without a new binding, which means it works the sum
    // out from the layers when called.
    LayerData& base = *controller_->GetData()->layers.Peek()[0].Peek();
    const struct {
        const char* what;
        uint32_t machine;
        uint32_t motionSet;
        uint32_t upperBase;
    } cases[] = {
        {"as built", 0, 0, 4}, {"machine out of range", 9, 0, 0}, {"motion set out of range", 0, 3, 0}};
    // As built, the base layer has 1 clip for Idle and 3 for Walk, so the upper layer starts at 4
    // and a layer past the end gives 4 + 2 = 6. With either index out of range the base layer adds
    // nothing, and the same two answers become 0 and 2.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        base.stateMachineIndex = k.machine;
        base.motionSetIndex = k.motionSet;
        EXPECT_EQ(c->LayerClipBase(0), 0u);
        EXPECT_EQ(c->LayerClipBase(1), k.upperBase);
        // Past the last layer: every layer's clips.
        EXPECT_EQ(c->LayerClipBase(5), k.upperBase + 2);
    }
    // Valid indexes go back in before the fixture takes the component down.
    base.stateMachineIndex = 0;
    base.motionSetIndex = 0;
}

TEST_F(AnimationStateBindingTest, AShortClipListStopsBindingAndLaterLayersKeepNoSlots) {
    // Two clips for a controller with six slots. The base layer fills slots 0 and 1 and the list
    // ends there. The component still initialises, and both layers keep their table rows with null
    // in the slots that were not reached.
    AnimationStateComponent* c =
        TwoLayerCharacter({MakeClip("idle", {"Pelvis"}), MakeClip("walk0", {"Torso"})});
    ASSERT_TRUE(c->IsInitialised());
    ASSERT_EQ(c->GetBoundLayerCount(), 2u);
    EXPECT_EQ(c->GetBindingCounts()[0], 2u);
    EXPECT_EQ(c->GetBindingCounts()[1], 0u);
    const LayerBindingTable& bindings = *c->GetBindingTable();
    EXPECT_NE(bindings.layers[0][1], nullptr);
    EXPECT_EQ(bindings.layers[0][2], nullptr);
    EXPECT_EQ(bindings.layers[1][0], nullptr);
    EXPECT_EQ(c->GetClipTable()->layers[1][0].blob, nullptr);
    // The upper layer still plays its slots, which lie past the list: they name no clip.
    AdvanceStates(*c, 0.1f);
    GrowArray<LayerClipWeight> weights;
    // The upper layer's base is 4, counted from the controller's slots and not from the clips
    // bound, while the list holds 2 clips. The weights are still listed, with 0 as the clip id, so
    // a caller must be ready for an entry that names no clip.
    ASSERT_TRUE(c->ListLayerClipWeights(1, true, weights));
    ASSERT_GE(weights.size(), 1u);
    for (const LayerClipWeight& w : weights)
        EXPECT_EQ(w.clip, 0);
}

TEST_F(AnimationStateBindingTest, ParameterCurvesMarkTheirParameterAsCurveDriven) {
    // Two curves are made so that one can be changed and the other stays an ordinary joint curve.
    // The change has to come before the component is added, because adding it is what binds the
    // clip.
    KeyframeClip* idle = MakeClip("idle", {"Pelvis", "Torso"});
    // The second curve is turned into one that drives Speed.
    ValueLayoutEntry* entries = idle->GetFilledMotionBlob()->curveData.Peek()->layout.Peek()->entries.Peek();
    entries[1].id = NameId("Speed");
    entries[1].attribute = kAttributeParameter;
    character_ = MakeCharacter(core_test::GenericRigSpec());
    AnimationStateComponent* c = AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()),
                                                   MakeController(single_.Spec(), {idle}));
    ASSERT_TRUE(c->IsInitialised());
    const ControllerMemory& memory = *c->GetControllerMemory();
    // There is one byte per parameter, and this controller has a single one. Binding the clip sets
    // the byte, before any state has been stepped.
    ASSERT_EQ(memory.curveDriven.count, 1u);
    EXPECT_EQ(memory.curveDriven.Peek()[0], 1);
    // No pair for the parameter curve.
    EXPECT_EQ(c->GetBindingTable()->layers[0][0]->pairs[1].joint, -1);
}

TEST_F(AnimationStateBindingTest, HumanClipsOnGenericRigsAndGenericCurvesOnHumanJointsWarn) {
    // The last two columns are the number of warnings expected of each kind. The humanoid clip
    // warning depends on the clip's kind and the rig, so it comes even without motion data. The
    // curve warning needs a curve on a joint of the human skeleton: Hips gives one, Prop gives
    // none.
    const struct {
        const char* what;
        bool humanoidRig;
        int32_t clipKind;
        bool withBlob;
        const char* joint;
        size_t humanCurves;  // line 1050
        size_t humanoidClip; // line 1056
    } cases[] = {
        {"a humanoid clip on a generic rig", false, kClipKindHumanoid, true, "Pelvis", 0, 1},
        {"one without motion data", false, kClipKindHumanoid, false, "Pelvis", 0, 1},
        {"a generic clip on a generic rig", false, 0, true, "Pelvis", 0, 0},
        {"generic curves on a human joint", true, 0, true, "Hips", 1, 0},
        {"generic curves on a joint outside the human skeleton", true, 0, true, "Prop", 0, 0},
        {"a humanoid clip on a humanoid rig", true, kClipKindHumanoid, true, "Hips", 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const RigBuildSpec spec = k.humanoidRig ? core_test::HumanoidRigSpec() : core_test::GenericRigSpec();
        // The clip's name matters here, since the text of either warning is checked for it below.
        KeyframeClip* clip = MakeClip("clip", {k.joint}, k.withBlob, k.clipKind);
        character_ = MakeCharacter(spec);
        LogCapture log;
        AnimationStateComponent* c =
            AddAnimationState(character_, MakeRig(spec), MakeController(single_.Spec(), {clip}));
        EXPECT_TRUE(c->IsInitialised());
        EXPECT_EQ(StateLogCount(log, kAnimationStateLineHumanCurvesOnGeneric, kLogModeRefusal),
                  k.humanCurves);
        EXPECT_EQ(StateLogCount(log, kAnimationStateLineHumanoidClipOnGeneric, kLogModeRefusal),
                  k.humanoidClip);
        for (const CapturedLog& entry : log.Entries()) {
            if (entry.line == kAnimationStateLineHumanCurvesOnGeneric ||
                entry.line == kAnimationStateLineHumanoidClipOnGeneric) {
                EXPECT_EQ(entry.objectId, c->GetId());
                EXPECT_NE(entry.text.find("clip"), std::string::npos) << entry.text;
            }
        }
        // The warning changes nothing: the clip is bound whenever it has motion data.
        EXPECT_EQ(c->GetBindingTable()->layers[0][0] != nullptr, k.withBlob);
    }
}

TEST_F(AnimationStateBindingTest, BindingAgainReleasesTheOldBlocksFirst) {
    AnimationStateComponent* c = TwoLayerCharacter(
        {MakeClip("idle", {"Pelvis"}), MakeClip("walk0", {"Torso"}), MakeClip("walk1", {""}),
         MakeClip("walk2", {"Torso"}), MakeClip("wave0", {"Skull"}), MakeClip("wave1", {"Skull"})});
    ASSERT_TRUE(c->IsInitialised());
    // Memory in use is noted after the first binding. Allocating again must give the same figures:
    // blocks left over from the first round would raise them.
    const CategoryUse bound = AnimationStateCategoryUse();
    c->AllocateControllerMemory();
    EXPECT_EQ(AnimationStateCategoryUse(), bound);
    EXPECT_NE(c->GetControllerMemory()->layerMasks.Peek()[1].Peek(), nullptr);
    // The memory block holds its own pointer to the controller memory, which has to follow the new
    // allocation. Otherwise it would still lead to the released block.
    EXPECT_EQ(c->GetMemory()->controllerMemory.Peek(), c->GetControllerMemory());

    c->ReleaseClipBindings();
    c->ReleaseLayerMasks();
    EXPECT_EQ(c->GetClipTable(), nullptr);
    EXPECT_EQ(c->GetBindingTable(), nullptr);
    EXPECT_EQ(c->GetBindingCounts(), nullptr);
    // The mask array itself stays and its entries become null. The clip memories checked below
    // behave the same way: their table remains in the controller workspace with emptied slots.
    // This is what makes a second release harmless.
    EXPECT_EQ(c->GetControllerMemory()->layerMasks.Peek()[1].Peek(), nullptr);
    for (ClipMemory* memory : {c->GetControllerWorkspace()->clipMemories.layers[0][0],
                               c->GetControllerWorkspace()->clipMemories.layers[1][1]})
        EXPECT_EQ(memory, nullptr);
    // Releasing twice does nothing more.
    c->ReleaseClipBindings();
    c->ReleaseLayerMasks();
}

TEST_F(AnimationStateBindingTest, AHumanBoneGivesTheTransformOfItsBoundJoint) {
    const RigBuildSpec spec = core_test::HumanoidRigSpec();
    CharacterOptions options;
    options.droppedJoints = {6}; // Head
    character_ = MakeCharacter(spec, options);
    RigAsset* rig = MakeRig(spec);
    AnimationStateComponent* c =
        AddAnimationState(character_, rig, MakeController(single_.Spec(), {MakeClip("idle", {"Hips"})}));
    ASSERT_TRUE(c->IsInitialised());
    // The lookup goes from bone to joint through the rig's map, and from joint to transform
    // through the binding. Bone 0 gives joint 1 and its transform, while bone 10 gives joint 6,
    // which was dropped from the character and so has none.
    EXPECT_EQ(c->HumanBoneToTransform(0), JointTransform(1)); // Hips
    EXPECT_EQ(c->HumanBoneToTransform(10), nullptr);          // Head: no transform bound
    EXPECT_EQ(c->HumanBoneToTransform(-1), nullptr);
    EXPECT_EQ(c->HumanBoneToTransform(kHumanBoneCount), nullptr);

    // A map entry past the human skeleton's joints names no joint.
    HumanoidMap& map = *rig->GetRigData()->humanoidMap.Peek();
    // The joint count is the first index past the end. The map is changed without binding again
    // and the answer changes at once, so the lookup reads the map on each call and checks the
    // joint it finds there.
    map.bodyBoneJoints[0] = static_cast<int32_t>(map.humanSkeleton.Peek()->jointCount);
    EXPECT_EQ(c->HumanBoneToTransform(0), nullptr);
}

TEST_F(AnimationStateBindingTest, LayerQueriesReadTheCurrentAndNextStatesDuringAndOutsideTransitions) {
    KeyframeClip* idle = MakeClip("idle", {"Pelvis"});
    KeyframeClip* walk0 = MakeClip("walk0", {"Torso"});
    KeyframeClip* walk1 = MakeClip("walk1", {"Torso"});
    KeyframeClip* walk2 = MakeClip("walk2", {"Torso"});
    KeyframeClip* wave0 = MakeClip("wave0", {"Skull"});
    KeyframeClip* wave1 = MakeClip("wave1", {"Skull"});
    AnimationStateComponent* c = TwoLayerCharacter({idle, walk0, walk1, walk2, wave0, wave1});
    ASSERT_TRUE(c->IsInitialised());
    auto step = [&](float seconds) { AdvanceStates(*c, seconds); };
    step(0.1f);

    GrowArray<LayerClipWeight> weights;
    ASSERT_TRUE(c->ListLayerClipWeights(0, true, weights));
    // A single state with a single clip carries the full weight of the layer.
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0].clip, idle->GetId());
    EXPECT_FLOAT_EQ(weights[0].weight, 1.0f);
    // Outside a transition the next state has no clips, and the answer is still true.
    EXPECT_TRUE(c->ListLayerClipWeights(0, false, weights));
    EXPECT_EQ(weights.size(), 0u);
    // The upper layer's clips start at its base in the clip list.
    ASSERT_TRUE(c->ListLayerClipWeights(1, true, weights));
    ASSERT_GE(weights.size(), 1u);
    // Slot 0 of the upper layer is position 4 + 0 in the clip list, which is wave0. Without the
    // base added, the query would name idle.
    EXPECT_EQ(weights[0].clip, wave0->GetId());

    LayerStateInfo state;
    ASSERT_TRUE(c->DescribeLayerState(0, true, state));
    EXPECT_EQ(state.firstId, static_cast<int32_t>(NameId("Idle")));
    EXPECT_TRUE(state.loop);
    // Outside a transition this query answers false for the next state, whereas the clip query
    // above answers true with an empty list. Callers cannot treat the two answers alike.
    EXPECT_FALSE(c->DescribeLayerState(0, false, state));
    LayerTransitionInfo transition;
    EXPECT_FALSE(c->DescribeLayerTransition(0, transition));

    // Speed over the threshold starts ToWalk (0.25 s); a step of 0.1 s into it weighs Walk at 0.4.
    const int32_t speed = AnimationRuntimeCore::FindSortedIdIndex(
        *c->GetControllerData()->parameterLayout.Peek(), NameId("Speed"));
    // The value is reached in two steps. The search gives a position among the sorted parameter
    // ids, and the entry at that position holds the index into the float values. The search
    // position must not be used on the values directly.
    ASSERT_GE(speed, 0);
    const uint32_t index = c->GetControllerData()->parameterLayout.Peek()->entries.Peek()[speed].index;
    c->GetControllerMemory()->values.floats.Peek()[index] = 1.0f;
    // This step starts the transition and the next one moves through it, so two are needed to get
    // a weight strictly between 0 and 1. The checks below use the weight read back from the
    // workspace, not a fixed 0.4.
    step(0.1f);
    ASSERT_NE(c->GetControllerMemory()->machines.Peek()[0].inTransition, 0);
    step(0.1f);
    const float f = c->GetControllerWorkspace()->machines[0].transitionWeight;
    ASSERT_GT(f, 0.0f);
    ASSERT_LT(f, 1.0f);

    ASSERT_TRUE(c->ListLayerClipWeights(0, true, weights));
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0].clip, idle->GetId());
    // The current state fades out as the next one fades in: at a weight of 0.4, Idle's only clip
    // is left with 0.6.
    EXPECT_FLOAT_EQ(weights[0].weight, 1.0f - f);
    ASSERT_TRUE(c->ListLayerClipWeights(0, false, weights));
    ASSERT_GE(weights.size(), 1u);
    float sum = 0.0f;
    // Walk blends several clips, and how they share the weight depends on the blend. The test
    // therefore checks that each clip belongs to Walk and that together they add up to the
    // transition's weight, about 0.4, and not to 1.
    for (const LayerClipWeight& w : weights) {
        EXPECT_TRUE(w.clip == walk0->GetId() || w.clip == walk1->GetId() || w.clip == walk2->GetId());
        sum += w.weight;
    }
    EXPECT_NEAR(sum, f, 1e-5f);

    ASSERT_TRUE(c->DescribeLayerState(0, false, state));
    EXPECT_EQ(state.firstId, static_cast<int32_t>(NameId("Walk")));
    ASSERT_TRUE(c->DescribeLayerTransition(0, transition));
    EXPECT_EQ(transition.firstId, static_cast<int32_t>(NameId("ToWalk")));
    // The transition's progress equals its weight here: 0.1 s of 0.25 s is 0.4 for both.
    EXPECT_NEAR(transition.normalizedTime, f, 1e-5f);

    // Invalid layers answer false, each with its report.
    LogCapture log;
    // The controller has two layers, so 2 is the first index past the end and -1 lies before the
    // start. Each of the three queries logs its own error, which makes three in all.
    EXPECT_FALSE(c->ListLayerClipWeights(2, true, weights));
    EXPECT_FALSE(c->DescribeLayerState(-1, true, state));
    EXPECT_FALSE(c->DescribeLayerTransition(2, transition));
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineLayerIndex, kLogModeError), 3u);
}

} // namespace

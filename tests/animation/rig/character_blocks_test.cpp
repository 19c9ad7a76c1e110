/*
 * Checks what CreateCharacterBlocks() makes of a rig, a controller and a list of clips, and that
 * FreeCharacterBlocks() gives all of it back. The fixture builds a four-joint rig, a three-layer
 * controller and three small clips in one arena, and the tests choose which clips to pass and in
 * what order. Clips are dealt out to the controller's slots, their curves are bound to joints or
 * parameters, and layer masks become joint weights. Blocks come from a counting allocator, so each
 * test can end by checking that no bytes are live, and one test makes the allocations fail in
 * turn.
 */
#include "animation/rig/character_blocks.h"

#include <vector>

#include <gtest/gtest.h>

#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"
#include "tests/support/log_capture.h"

namespace {

using AnimationRuntimeCore::NameId;

// BuildClip() gives each curve this many samples.
constexpr uint32_t kFrames = 3;
constexpr uint32_t kRuntimeValue = kClipRuntimeLoops;

// A generic rig: the root, the hips, a spine and a head.
RigData* BuildRig(BlobArena& arena) {
    // The joints form a chain in which each parent stands before its child. The root has an empty
    // name and no parent (-1), and a curve with path id 0 drives it.
    const RigJointSpec joints[4] = {{"", -1, TransformTRS()},
                                    {"Hips", 0, TransformTRS()},
                                    {"Spine", 1, TransformTRS()},
                                    {"Head", 2, TransformTRS()}};
    RigBuildSpec spec;
    spec.joints = joints;
    spec.jointCount = 4;
    spec.rootJointIndex = 1;
    return BuildRigBlob(arena, spec);
}

// Layer "Base" (states A and B, a clip each), layer "Masked" (state C, one clip) whose mask names
// the spine, at half weight, and a joint the rig does not have, and layer "Nowhere" (state C again)
// whose mask names only that joint. Four slots in all.
ControllerData* BuildController(BlobArena& arena) {
    const ControllerStateSpec base[2] = {{"A", 1.0f, true, 1, nullptr, nullptr, nullptr, 0},
                                         {"B", 1.0f, true, 1, nullptr, nullptr, nullptr, 0}};
    const ControllerStateSpec masked = {"C", 1.0f, true, 1, nullptr, nullptr, nullptr, 0};
    // Layers 1 and 2 both use machine 1, yet each has a slot of its own, which gives 2 + 1 + 1
    // slots.
    const ControllerMachineSpec machines[2] = {{base, 2, 0, nullptr, 0}, {&masked, 1, 0, nullptr, 0}};
    const char* const maskJoints[2] = {"Spine", "Tail"};
    const float maskWeights[2] = {0.5f, 1.0f};
    // The third layer passes the same arrays from their second element with a count of 1, so its
    // mask holds "Tail" and nothing else.
    const ControllerLayerSpec layers[3] = {
        {"Base", 0, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask{}},
        {"Masked", 1, 0, kLayerBlendOverride, false, maskJoints, maskWeights, 2, BodyPartMask{}},
        {"Nowhere", 1, 0, kLayerBlendOverride, false, maskJoints + 1, maskWeights + 1, 1, BodyPartMask{}}};
    // Clip 0 has a curve for Lean and no clip has one for Other, so a test can tell a driven
    // parameter from one left alone.
    const ControllerParameterSpec parameters[2] = {{"Lean", kParameterTypeFloat, 0.0f, Float4()},
                                                   {"Other", kParameterTypeFloat, 0.0f, Float4()}};
    const ControllerBuildSpec spec = {layers, 3, machines, 2, parameters, 2};
    return BuildControllerBlob(arena, spec);
}

struct CurveSpec {
    const char* joint; // null: path id 0
    uint32_t attribute;
    uint32_t lane;
};

const ClipMotionBlob* BuildClip(BlobArena& arena, const std::vector<CurveSpec>& specs) {
    ClipMotionBlob* blob =
        ClipMotionBlob::Construct(arena.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment));
    // Curves that change, so none of them turns into a constant.
    const float frames[kFrames] = {0.0f, 0.5f, 1.0f};
    // The curves share one set of samples, because the tests look at how curves are bound and not
    // at their values.
    std::vector<MotionCurveSource> curves;
    for (const CurveSpec& spec : specs)
        curves.push_back(MotionCurveSource{spec.joint != nullptr ? NameId(spec.joint) : 0, spec.attribute,
                                           spec.lane, frames});
    // This is EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(AnimationRuntimeCore::WriteMotionCurveData(
        *blob, arena, curves.data(), static_cast<uint32_t>(curves.size()), kFrames, 2.0f, 0.0f, 1.0f));
    return blob;
}

class CharacterBlocksTest : public testing::Test {
protected:
    void SetUp() override {
        rig_ = BuildRig(arena_);
        controller_ = BuildController(arena_);
        // A failed assertion in SetUp() keeps the test body from running, so the tests can use
        // both pointers without checking them.
        ASSERT_NE(rig_, nullptr);
        ASSERT_NE(controller_, nullptr);
        // Clip 0: the hips' rotation, the root's position, a joint the rig lacks and parameter Lean.
        clips_.push_back(BuildClip(arena_, {{"Hips", kAttributeLocalRotation, 0},
                                            {"Hips", kAttributeLocalRotation, 3},
                                            {nullptr, kAttributeLocalPosition, 2},
                                            {"Tail", kAttributeLocalRotation, 1},
                                            {"Lean", kAttributeParameter, 0}}));
        clips_.push_back(BuildClip(arena_, {{"Spine", kAttributeLocalScale, 1}}));
        clips_.push_back(BuildClip(arena_, {{"Head", kAttributeLocalPosition, 0}}));
    }

    // A negative index makes an entry without a blob. It still carries kRuntimeValue, which lets a
    // test see that the value is not copied into an empty slot.
    std::vector<CharacterClip> List(std::initializer_list<int> indexes) const {
        std::vector<CharacterClip> list;
        for (int i : indexes)
            list.push_back(CharacterClip{i < 0 ? nullptr : clips_[static_cast<size_t>(i)], kRuntimeValue});
        return list;
    }

    bool Create(const std::vector<CharacterClip>& list, CharacterBlocks& blocks) {
        return CreateCharacterBlocks(*rig_, *controller_, list.data(), static_cast<uint32_t>(list.size()),
                                     allocator_, blocks);
    }

    // The joint's number is looked up by path id, so the tests do not rely on the order in which
    // the builder stored the joints.
    int32_t Joint(const char* name) const {
        return AnimationRuntimeCore::FindJointByPathId(*rig_->skeleton.Peek(), NameId(name));
    }

    BlobArena arena_;
    // It has to stand before allocator_, which is built around it: members are constructed in the
    // order they are declared.
    CategoryBlockAllocator category_{kMemCategoryAnimationRuntime};
    CountingBlockAllocator allocator_{category_};
    RigData* rig_ = nullptr;
    ControllerData* controller_ = nullptr;
    std::vector<const ClipMotionBlob*> clips_;
};

TEST_F(CharacterBlocksTest, EachSlotTakesTheNextClipAndBindsItsCurvesToJointsAndParameters) {
    CharacterBlocks blocks;
    ASSERT_TRUE(Create(List({0, 1, 2}), blocks));
    // Clips are dealt out by layer and then by slot: 0 and 1 go to the two states of layer 0, and
    // 2 to layer 1. Nothing is left for the fourth slot, in layer 2.
    const struct {
        uint32_t layer;
        uint32_t slot;
        uint32_t clip;
    } slots[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}};
    for (const auto& s : slots) {
        SCOPED_TRACE(s.clip);
        EXPECT_EQ(blocks.clips->layers[s.layer][s.slot].blob, clips_[s.clip]);
        EXPECT_EQ(blocks.clips->layers[s.layer][s.slot].runtimeValue, kRuntimeValue);
        ClipMemory* memory = blocks.controllerWorkspace->clipMemories.layers[s.layer][s.slot];
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(memory->blob, clips_[s.clip]);
        EXPECT_NE(blocks.bindings->layers[s.layer][s.slot], nullptr);
    }

    // The pairs follow the blob's layout, whatever order it put the curves in.
    const ClipBinding& binding = *blocks.bindings->layers[0][0];
    const ValueLayoutTable& layout = *clips_[0]->curveData.Peek()->layout.Peek();
    // The loop reads both arrays with the same index, so differing counts must stop the test here.
    ASSERT_EQ(binding.pairCount, layout.entries.count);
    for (uint32_t k = 0; k < layout.entries.count; ++k) {
        const ValueLayoutEntry& entry = layout.entries.Peek()[k];
        SCOPED_TRACE(testing::Message() << "curve " << k << ", attribute " << entry.attribute);
        const ClipBindingPair& pair = binding.pairs[k];
        if (entry.id == NameId("Hips")) {
            EXPECT_EQ(pair.joint, Joint("Hips"));
            EXPECT_EQ(pair.code, kPosePartRotation);
        } else if (entry.id == 0) {
            // Path id 0 means the root, joint 0. It must not be mistaken for a missing joint,
            // which is -1.
            EXPECT_EQ(pair.joint, 0);
            EXPECT_EQ(pair.code, kPosePartPosition);
        } else {
            // The missing joint and the parameter curve drive no pose part.
            EXPECT_EQ(pair.joint, -1);
            EXPECT_EQ(pair.code, -1);
        }
    }
    const ValueLayoutTable& parameters = *controller_->parameterLayout.Peek();
    const uint8_t* driven = blocks.controllerMemory->curveDriven.Peek();
    // The bytes in curveDriven stand in the order of the controller's parameter layout, so the
    // place of a name there is also the place of its byte.
    EXPECT_EQ(driven[AnimationRuntimeCore::FindSortedIdIndex(parameters, NameId("Lean"))], 1);
    EXPECT_EQ(driven[AnimationRuntimeCore::FindSortedIdIndex(parameters, NameId("Other"))], 0);

    FreeCharacterBlocks(blocks, allocator_);
    EXPECT_EQ(blocks.memory, nullptr);
    EXPECT_EQ(allocator_.LiveBytes(), 0u);
}

TEST_F(CharacterBlocksTest, AShortListOrAClipWithoutBlobLeavesItsSlotEmpty) {
    CharacterBlocks blocks;
    // The first slot takes clip 0. The second uses up the entry without a blob, and the slots of
    // layers 1 and 2 find the list at its end. Both ways of getting nothing must leave the same
    // empty slot.
    ASSERT_TRUE(Create(List({0, -1}), blocks));
    EXPECT_EQ(blocks.clips->layers[0][0].blob, clips_[0]);
    const struct {
        uint32_t layer;
        uint32_t slot;
    } empty[] = {{0, 1}, {1, 0}, {2, 0}};
    for (const auto& s : empty) {
        SCOPED_TRACE(testing::Message() << "layer " << s.layer << ", slot " << s.slot);
        EXPECT_EQ(blocks.clips->layers[s.layer][s.slot].blob, nullptr);
        EXPECT_EQ(blocks.clips->layers[s.layer][s.slot].runtimeValue, 0u);
        EXPECT_EQ(blocks.controllerWorkspace->clipMemories.layers[s.layer][s.slot], nullptr);
        EXPECT_EQ(blocks.bindings->layers[s.layer][s.slot], nullptr);
    }
    // The character still steps over the empty slots.
    StepCharacter(blocks, 0.1f);
    FreeCharacterBlocks(blocks, allocator_);
    EXPECT_EQ(allocator_.LiveBytes(), 0u);
}

// A blob whose curve counts promise more curves than its layout and samples hold gets a binding
// without pairs from the core; its layout entries, all still there, must then drive nothing either:
// not a joint, and not the parameter whose byte would make its writes refused.
TEST_F(CharacterBlocksTest, AClipWhoseCurveCountsDisagreeWithItsLayoutBindsNoCurves) {
    LogCapture capture;
    // The change touches this test's own clip only, since the fixture builds its clips again for
    // each test.
    ClipMotionBlob* blob = const_cast<ClipMotionBlob*>(clips_[0]);
    blob->curveData.Peek()->sampleGroup.curveCount += 1;
    CharacterBlocks blocks;
    ASSERT_TRUE(Create(List({0, 1, 2}), blocks));
    const ClipBinding& binding = *blocks.bindings->layers[0][0];
    // The clip is not a reason to fail: the blocks are made, and its slot has a binding with no
    // pairs.
    EXPECT_EQ(binding.pairCount, 0u);
    const uint8_t* driven = blocks.controllerMemory->curveDriven.Peek();
    for (uint32_t p = 0; p < blocks.controllerMemory->curveDriven.count; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(driven[p], 0);
    }
    // The other clips bind as ever.
    EXPECT_EQ(blocks.bindings->layers[0][1]->pairs[0].joint, Joint("Spine"));
    FreeCharacterBlocks(blocks, allocator_);
    EXPECT_EQ(allocator_.LiveBytes(), 0u);
}

TEST_F(CharacterBlocksTest, AMaskedLayerWeighsTheJointsItNamesThatTheRigHasAndOnlyThose) {
    CharacterBlocks blocks;
    ASSERT_TRUE(Create(List({0, 1, 2}), blocks));
    const RelativePointer<JointMask>* masks = blocks.controllerMemory->layerMasks.Peek();
    ASSERT_EQ(blocks.controllerMemory->layerMasks.count, 3u);
    // A null mask is found for a layer without one and also for layer 2, whose only named joint is
    // not in the rig.
    EXPECT_EQ(masks[0].Peek(), nullptr);
    EXPECT_EQ(masks[2].Peek(), nullptr);
    const JointMask* mask = masks[1].Peek();
    ASSERT_NE(mask, nullptr);
    for (uint32_t j = 0; j < mask->jointCount; ++j) {
        SCOPED_TRACE(j);
        // The spine has the weight 0.5 given in the spec and the other joints weigh 0. "Tail",
        // with its weight 1, leaves no trace because the rig has no such joint.
        EXPECT_EQ(mask->weights[j], static_cast<int32_t>(j) == Joint("Spine") ? 0.5f : 0.0f);
    }
    FreeCharacterBlocks(blocks, allocator_);
    EXPECT_EQ(allocator_.LiveBytes(), 0u);
}

TEST_F(CharacterBlocksTest, AFailedAllocationAnywhereReleasesWhatWasMade) {
    LogCapture capture;
    const std::vector<CharacterClip> list = List({0, 1, 2});
    // Every allocation in turn fails, until none is left to fail and the blocks are made.
    bool made = false;
    // If making the blocks takes N allocations, rounds 1 to N fail and round N + 1 succeeds and
    // ends the loop. The limit of 200 stops a creation that never succeeds, which the check after
    // the loop then reports.
    for (uint32_t failing = 1; !made && failing < 200; ++failing) {
        SCOPED_TRACE(failing);
        allocator_.FailAllocation(failing);
        CharacterBlocks blocks;
        made = Create(list, blocks);
        if (made) {
            FreeCharacterBlocks(blocks, allocator_);
        } else {
            // After a failure the caller's blocks hold null and no pointer into memory that has
            // been given back.
            EXPECT_EQ(blocks.memory, nullptr);
            EXPECT_EQ(blocks.controllerWorkspace, nullptr);
        }
        // This holds for both outcomes: a failed creation has released its earlier allocations
        // itself, and a finished one has just been freed.
        EXPECT_EQ(allocator_.LiveBytes(), 0u);
    }
    EXPECT_TRUE(made);
    EXPECT_GE(capture.Count(), 1u);
}

} // namespace

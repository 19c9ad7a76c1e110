/*
 * Tests the memory blocks that play a rig and a controller: how they are created, what they hold
 * at the start, and how they are freed. A counting allocator tracks live blocks and bytes and can
 * fail a chosen allocation, while a recorder collects the reports. The first tests run all kinds
 * of block through one table of create and free pairs; later ones look inside single blocks. The
 * last part damages rigs and controllers and expects a refusal with a report, no leak, and tables
 * that still work from what is left.
 */
#include "animation/runtime_core/runtime_blocks.h"

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "animation/blob_layouts/controller_roles.h"
#include "animation/runtime_core/core_lookups.h"
#include "services/log/log_service.h"
#include "tests/animation/runtime_core/core_test_content.h"
#include "tests/support/log_capture.h"

using namespace core_test;
using namespace AnimationRuntimeCore;

namespace {

// Members are initialised in the order they are declared, so the arena and the content must stay
// above the blobs built from them. The builders may return null, which the first test checks.
struct BlockFixture : ::testing::Test {
    BlobArena arena;
    CountedRuntimeMemory memory;
    ControllerContent content;
    RigData* generic = BuildRigBlob(arena, GenericRigSpec());
    RigData* humanoid = BuildRigBlob(arena, HumanoidRigSpec());
    ControllerData* controller = BuildControllerBlob(arena, content.Spec());
};

// One Create with its Free, as a test calls them.
struct BlockKind {
    // The block types differ, so a row passes them as void pointers. The free function must cast
    // back to exactly the type its create function returned.
    const char* name;
    std::function<void*(const RigData&, const ControllerData&, BlobAllocator&)> create;
    std::function<void(void*, BlobAllocator&)> free;
};

const std::vector<BlockKind>& AllBlockKinds() {
    // The order of rows matters to the failing allocation test, which expects the nth row to make
    // the nth allocation. A new row must therefore allocate exactly once.
    static const std::vector<BlockKind> kinds = {
        {"rig memory",
         [](const RigData& r, const ControllerData&, BlobAllocator& a) { return CreateRigMemory(r, a); },
         [](void* b, BlobAllocator& a) { FreeRigBlock(static_cast<RigMemory*>(b), a); }},
        {"rig input",
         [](const RigData& r, const ControllerData&, BlobAllocator& a) { return CreateRigInput(r, a); },
         [](void* b, BlobAllocator& a) { FreeRigBlock(static_cast<RigInput*>(b), a); }},
        {"rig output",
         [](const RigData& r, const ControllerData&, BlobAllocator& a) { return CreateRigOutput(r, a); },
         [](void* b, BlobAllocator& a) { FreeRigOutput(static_cast<RigOutput*>(b), a); }},
        {"rig workspace",
         [](const RigData& r, const ControllerData&, BlobAllocator& a) { return CreateRigWorkspace(r, a); },
         [](void* b, BlobAllocator& a) { FreeRigWorkspace(static_cast<RigWorkspace*>(b), a); }},
        {"controller workspace",
         [](const RigData& r, const ControllerData& c, BlobAllocator& a) {
             // Needs the rig as well as the controller, because its pose buffers have one entry
             // per rig joint.
             return CreateControllerWorkspace(c, r, a);
         },
         [](void* b, BlobAllocator& a) { FreeControllerWorkspace(static_cast<ControllerWorkspace*>(b), a); }},
        {"controller memory",
         [](const RigData& r, const ControllerData& c, BlobAllocator& a) {
             return CreateControllerMemory(c, r, a);
         },
         [](void* b, BlobAllocator& a) { FreeControllerMemory(static_cast<ControllerMemory*>(b), a); }},
        {"layer clip table",
         [](const RigData&, const ControllerData& c, BlobAllocator& a) { return CreateLayerClipTable(c, a); },
         [](void* b, BlobAllocator& a) { FreeLayerTable(static_cast<LayerClipTable*>(b), a); }},
        {"layer binding table",
         [](const RigData&, const ControllerData& c, BlobAllocator& a) {
             return CreateLayerBindingTable(c, a);
         },
         [](void* b, BlobAllocator& a) { FreeLayerTable(static_cast<LayerBindingTable*>(b), a); }},
        {"joint mask",
         [](const RigData&, const ControllerData&, BlobAllocator& a) {
             // Two usable pairs, so that a mask is really made; without one the create function
             // returns null, which the table tests would read as a failed allocation.
             const JointMaskPair pairs[] = {{2, 0.5f}, {5, 1.0f}};
             return CreateJointMask(2, pairs, a);
         },
         [](void* b, BlobAllocator& a) { FreeJointMask(static_cast<JointMask*>(b), a); }},
    };
    return kinds;
}

// Compares exactly, without a tolerance, because starting poses should be carried over unchanged
// and not recomputed.
bool SameTransform(const TransformTRS& a, const TransformTRS& b) {
    return a.translation == b.translation && a.rotation == b.rotation && a.scale == b.scale;
}

// Every joint of a pose buffer (padding lanes too) is the identity.
void ExpectIdentityPose(const PoseBuffer& pose) {
    // Walks whole groups of four lanes instead of joints. Six joints take two groups, so lanes 6
    // and 7 hold no joint and are still checked.
    for (uint32_t g = 0; g < JointGroupCount(pose.jointCount); ++g) {
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            for (uint32_t c = 0; c < kJointGroupComponents; ++c) {
                // Ones belong in the fourth rotation component and in the scale; translation and
                // the rest of the rotation are zero. The >= relies on the scale components coming
                // last.
                const bool one = c == kJointComponentRotation + 3 || c >= kJointComponentScale;
                EXPECT_EQ(one ? 1.0f : 0.0f, pose.groups[g].c[c][lane])
                    << "group " << g << " component " << c;
            }
        }
    }
    // Masks are stored per joint and have no padding lanes to check, hence the different bound.
    for (uint32_t j = 0; j < pose.jointCount; ++j) {
        EXPECT_EQ(0u, pose.masks[j]);
    }
}

} // namespace

TEST_F(BlockFixture, EveryCreateHasItsFreeForBothRigs) {
    ASSERT_NE(nullptr, generic);
    ASSERT_NE(nullptr, humanoid);
    ASSERT_NE(nullptr, controller);
    // Both rigs are run because a humanoid rig adds pieces to some blocks, which changes their
    // size and layout.
    for (const RigData* rig : {generic, humanoid}) {
        for (const BlockKind& kind : AllBlockKinds()) {
            SCOPED_TRACE(kind.name);
            void* block = kind.create(*rig, *controller, memory.counting);
            ASSERT_NE(nullptr, block);
            // A block and all its pieces share one allocation, so its free function has a single
            // pointer to give back.
            EXPECT_EQ(1u, memory.counting.LiveBlocks()) << "one allocation per block";
            kind.free(block, memory.counting);
            EXPECT_EQ(0u, memory.counting.LiveBytes());
            EXPECT_EQ(0u, memory.counting.LiveBlocks());
        }
    }
}

TEST_F(BlockFixture, AFailingAllocationAtAnyPointLeavesNothingBehind) {
    // A component's whole set of blocks, created in its order; failing the nth allocation fails
    // the nth Create alone (one report), and freeing what was made gives every byte back.
    const std::vector<BlockKind>& kinds = AllBlockKinds();
    // Starts at 1 because the allocator numbers the coming allocations from one: n = 3 fails the
    // third create call, which is row index 2.
    for (uint32_t n = 1; n <= kinds.size(); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Made anew in each round, so the counts below start from zero.
        ReportRecorder reports;
        memory.counting.FailAllocation(n);
        std::vector<void*> blocks;
        // Goes on after a null result on purpose: the later blocks must still be created, and just
        // one entry may be null.
        for (const BlockKind& kind : kinds) {
            blocks.push_back(kind.create(*humanoid, *controller, memory.counting));
        }
        for (uint32_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(i + 1 == n, blocks[i] == nullptr) << kinds[i].name;
        }
        EXPECT_EQ(1u, reports.Count(kRuntimeReportOutOfMemory));
        // Together with the line above this rules out a second report of another kind, such as a
        // refusal that follows from the failed allocation.
        EXPECT_EQ(1u, reports.Entries().size());
        for (uint32_t i = 0; i < kinds.size(); ++i) {
            // One of these blocks is null, so this cleanup depends on the free functions accepting
            // null. A component can then free its whole set without tracking what was made.
            kinds[i].free(blocks[i], memory.counting);
        }
        EXPECT_EQ(0u, memory.counting.LiveBytes());
    }
}

TEST_F(BlockFixture, FreeingNullDoesNothing) {
    for (const BlockKind& kind : AllBlockKinds()) {
        kind.free(nullptr, memory.counting);
    }
    EXPECT_EQ(0u, memory.counting.LiveBlocks());
}

TEST_F(BlockFixture, TheWorkspaceStartsAtTheDefaultPoseWithTheHumanMapByPathId) {
    RigWorkspace* workspace = CreateRigWorkspace(*humanoid, memory.counting);
    ASSERT_NE(nullptr, workspace);
    const uint32_t n = sizeof(kHumanoidJoints) / sizeof(kHumanoidJoints[0]);
    ASSERT_EQ(n, workspace->jointCount);
    for (uint32_t j = 0; j < n; ++j) {
        // The evaluated pose starts as the rig's default pose, but the global pose is still the
        // identity, so it must not be read as the default pose in global space before something
        // has computed it.
        EXPECT_TRUE(SameTransform(kHumanoidJoints[j].pose, workspace->evaluatedPose[j])) << j;
        EXPECT_TRUE(SameTransform(TransformTRS(), workspace->globalPose[j])) << j;
    }
    ExpectIdentityPose(workspace->localPose);
    EXPECT_EQ(0.0f, workspace->humanPose->slots[kHumanSlotBodyMuscle]);
    // A rotation takes four slots with w last, so offset 3 must be 1 for the identity. All zeros
    // would not be a valid rotation.
    EXPECT_EQ(1.0f, workspace->humanPose->slots[kHumanSlotBodyRotation + 3]);
    EXPECT_EQ(1.0f, workspace->bodyRotation.w);

    // The two joints no bone is named after are not in the human skeleton.
    const JointHierarchy& human = *humanoid->humanoidMap.Peek()->humanSkeleton.Peek();
    ASSERT_EQ(n - 2, workspace->humanJointCount);
    // Collects the rig joints that were reached, so the two unnamed ones can be shown to be
    // absent.
    std::set<int32_t> mapped;
    for (uint32_t h = 0; h < workspace->humanJointCount; ++h) {
        const int32_t j = workspace->humanToRigJoint[h];
        // Checked before j is used as an index in the next line; a negative entry would read in
        // front of the path ids.
        ASSERT_GE(j, 0);
        // Two joints are left out of the human skeleton, so the two skeletons number their joints
        // differently. Equal path ids show that the map is right where equal indices would not.
        EXPECT_EQ(human.pathIds.Peek()[h], humanoid->skeleton.Peek()->pathIds.Peek()[j]);
        mapped.insert(j);
    }
    EXPECT_EQ(0u, mapped.count(3));
    EXPECT_EQ(0u, mapped.count(16));
    const TransformTRS* reference = humanoid->humanoidMap.Peek()->humanPose.Peek()->transforms.Peek();
    // The human joints start from the reference pose in the humanoid map, which is separate from
    // the rig's default pose checked above.
    EXPECT_TRUE(SameTransform(reference[4], workspace->humanLocal[4]));
    FreeRigWorkspace(workspace, memory.counting);
}

TEST_F(BlockFixture, AGenericWorkspaceHasNoHumanPart) {
    RigWorkspace* workspace = CreateRigWorkspace(*generic, memory.counting);
    ASSERT_NE(nullptr, workspace);
    EXPECT_EQ(0u, workspace->humanJointCount);
    EXPECT_EQ(nullptr, workspace->humanToRigJoint);
    EXPECT_EQ(nullptr, workspace->humanLocal);
    // The human pose exists for a generic rig too, so its presence does not show that a rig is
    // humanoid; humanJointCount does.
    EXPECT_NE(nullptr, workspace->humanPose);
    FreeRigWorkspace(workspace, memory.counting);
}

TEST(RigWorkspaceGroups, EachJointOnceWithItsParentInAnEarlierGroup) {
    // A wide level (nine children of one joint) takes three groups; chains take one group a depth.
    std::vector<RigJointSpec> wide = {{"", -1, Pose(0, 0, 0)}, {"Body", 0, Pose(0, 1, 0)}};
    static const char* const kNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    for (const char* name : kNames) {
        wide.push_back({name, 1, Pose(0.1f, 0, 0)});
    }
    wide.push_back({"Tip", 10, Pose(0.1f, 0, 0)});
    struct Case {
        const char* name;
        const RigJointSpec* joints;
        uint32_t count;
        // 0 means that the number of groups is not compared for this rig.
        uint32_t groups;
    };
    const Case cases[] = {
        {"generic", kGenericJoints, sizeof(kGenericJoints) / sizeof(kGenericJoints[0]), 4},
        {"wide", wide.data(), static_cast<uint32_t>(wide.size()), 6},
        {"humanoid", kHumanoidJoints, sizeof(kHumanoidJoints) / sizeof(kHumanoidJoints[0]), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobArena arena;
        CountedRuntimeMemory memory;
        RigBuildSpec spec;
        spec.joints = c.joints;
        spec.jointCount = c.count;
        RigWorkspace* workspace = CreateRigWorkspace(*BuildRigBlob(arena, spec), memory.counting);
        ASSERT_NE(nullptr, workspace);
        if (c.groups != 0) {
            EXPECT_EQ(c.groups, workspace->globalGroupCount);
        }
        // -1 marks a joint not met yet. This one array serves three checks: no joint twice,
        // parents first, and none missing.
        std::vector<int32_t> groupOf(c.count, -1);
        for (uint32_t g = 0; g < workspace->globalGroupCount; ++g) {
            for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
                // The groups lie one after another in a flat array: lane 1 of group 2 is entry 2 *
                // 4 + 1 = 9. A negative entry is a lane left unused when a depth does not fill its
                // last group.
                const int32_t j = workspace->globalGroups[g * kJointsPerGroup + lane];
                if (j < 0) {
                    continue;
                }
                ASSERT_LT(static_cast<uint32_t>(j), c.count);
                EXPECT_EQ(-1, groupOf[j]) << "joint " << j << " twice";
                groupOf[j] = static_cast<int32_t>(g);
                const int32_t parent = c.joints[j].parent;
                if (parent >= 0) {
                    ASSERT_GE(groupOf[parent], 0) << "the parent of " << j << " comes later";
                    // The strict comparison matters. Lanes are visited in order, so a parent in an
                    // earlier lane of the same group would pass the line above, but a joint must
                    // find its parent finished in an earlier group.
                    EXPECT_LT(groupOf[parent], static_cast<int32_t>(g));
                }
            }
        }
        // The loop above can only judge joints it meets; a joint left out of all groups would show
        // up here alone.
        for (uint32_t j = 0; j < c.count; ++j) {
            EXPECT_GE(groupOf[j], 0) << "joint " << j << " missing";
        }
        FreeRigWorkspace(workspace, memory.counting);
    }
}

TEST_F(BlockFixture, TheOutputStartsWithNoMasksAndAnIdentityScratchPose) {
    RigOutput* output = CreateRigOutput(*generic, memory.counting);
    ASSERT_NE(nullptr, output);
    ASSERT_EQ(6u, output->jointCount);
    for (uint32_t j = 0; j < output->jointCount; ++j) {
        EXPECT_EQ(0u, output->jointMasks[j]);
    }
    EXPECT_EQ(6u, output->scratch.jointCount);
    ExpectIdentityPose(output->scratch);
    // The output is created without a controller, so this pointer is null until one is attached.
    EXPECT_EQ(nullptr, output->controllerWorkspace);
    FreeRigOutput(output, memory.counting);
}

TEST_F(BlockFixture, ControllerMemoryStartsFromTheDefaultsInItsOwnCopy) {
    ControllerMemory* state = CreateControllerMemory(*controller, *generic, memory.counting);
    ASSERT_NE(nullptr, state);
    // Refers to the blob's own defaults, which are read again after the block has been written to.
    const ParameterValues& defaults = *controller->defaultValues.Peek();
    ASSERT_EQ(1u, state->values.floats.count);
    EXPECT_EQ(0.25f, state->values.floats.Peek()[0]);
    ASSERT_EQ(1u, state->values.bools.count);
    EXPECT_TRUE(state->values.bools.Peek()[0]);
    ASSERT_EQ(1u, state->values.ints.count);
    EXPECT_EQ(3, state->values.ints.Peek()[0]);
    ASSERT_EQ(1u, state->values.float4s.count);
    EXPECT_EQ(Float4(1, 2, 3, 4), state->values.float4s.Peek()[0]);
    // Float4 values must sit on a 16-byte boundary within the shared block. The other arrays hold
    // single elements of other sizes, so the layout has to align this one explicitly.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(state->values.float4s.Peek()) % 16);
    // The runtime copy is the block's: writing it leaves the blob's defaults alone.
    state->values.floats.Peek()[0] = 9.0f;
    EXPECT_EQ(0.25f, defaults.floats.Peek()[0]);
    const char* base = reinterpret_cast<const char*>(state);
    EXPECT_GT(reinterpret_cast<const char*>(state->values.floats.Peek()), base);
    // LiveBytes equals the size of this block only because nothing else is allocated in this test.
    // Creating another block first would widen the range and weaken the check.
    EXPECT_LT(reinterpret_cast<const char*>(state->values.floats.Peek()), base + memory.counting.LiveBytes());

    ASSERT_EQ(2u, state->layerWeights.count);
    EXPECT_EQ(1.0f, state->layerWeights.Peek()[0]);
    EXPECT_EQ(1.0f, state->layerWeights.Peek()[1]);
    ASSERT_EQ(2u, state->layerMasks.count);
    // A null mask is the starting state for both layers, even though the controller may carry
    // masks of its own.
    EXPECT_TRUE(state->layerMasks.Peek()[0].IsNull());
    EXPECT_TRUE(state->layerMasks.Peek()[1].IsNull());
    // One entry per parameter across all value types: one float, one bool, one int and one Float4.
    ASSERT_EQ(4u, state->curveDriven.count);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(0, state->curveDriven.Peek()[p]);
    }
    ASSERT_EQ(2u, state->machines.count);
    const StateMachineMemory& base0 = state->machines.Peek()[0];
    EXPECT_EQ(1u, base0.currentState) << "machine 0 starts in its default state, Walk";
    EXPECT_EQ(2u, base0.nextState) << "outside a transition the next state is the state count";
    EXPECT_EQ(0, base0.inTransition);
    EXPECT_EQ(1.0f, base0.currentLength);
    EXPECT_EQ(1.0f, base0.nextLength);
    // Machine 1 has a single state, so its current state is 0 and its next state is 1, the state
    // count, by the same rule as for machine 0.
    EXPECT_EQ(0u, state->machines.Peek()[1].currentState);
    EXPECT_EQ(1u, state->machines.Peek()[1].nextState);
    FreeControllerMemory(state, memory.counting);
}

TEST_F(BlockFixture, LayerTablesHaveASlotPerClipOfEachStateInTheLayersMotionSet) {
    LayerClipTable* clips = CreateLayerClipTable(*controller, memory.counting);
    LayerBindingTable* bindings = CreateLayerBindingTable(*controller, memory.counting);
    ASSERT_NE(nullptr, clips);
    ASSERT_NE(nullptr, bindings);
    // Base: Idle 1 + Walk 3; upper: Wave 2 (as many as the clip list the builder counts).
    const uint32_t expected[] = {4, 2};
    // Six clips by either count. A layout that visited states or sets differently from the builder
    // would give another total.
    EXPECT_EQ(expected[0] + expected[1], ControllerClipCount(content.Spec()));
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(2u, clips->layerCount);
        EXPECT_EQ(expected[l], clips->slotCounts[l]);
        EXPECT_EQ(expected[l], bindings->slotCounts[l]);
        for (uint32_t s = 0; s < expected[l]; ++s) {
            EXPECT_EQ(nullptr, clips->layers[l][s].blob);
            EXPECT_EQ(0u, clips->layers[l][s].runtimeValue);
            // Both tables start with all slots empty, so a null entry means that nothing has been
            // put there yet.
            EXPECT_EQ(nullptr, bindings->layers[l][s]);
        }
    }
    // The slots of all layers form one run: the base layer's four come first and the upper layer
    // begins right behind them, so a write past one layer's count would land in the next.
    EXPECT_EQ(clips->layers[0] + 4, clips->layers[1]);
    FreeLayerTable(clips, memory.counting);
    FreeLayerTable(bindings, memory.counting);
}

TEST_F(BlockFixture, ControllerWorkspaceIsShapedByLayersStatesAndMotionSets) {
    ControllerWorkspace* workspace = CreateControllerWorkspace(*controller, *humanoid, memory.counting);
    ASSERT_NE(nullptr, workspace);
    EXPECT_EQ(0, workspace->ikPassFlag);
    EXPECT_EQ(0, workspace->transformsChanged);
    ASSERT_EQ(2u, workspace->clipMemories.layerCount);
    EXPECT_EQ(4u, workspace->clipMemories.slotCounts[0]);
    EXPECT_EQ(2u, workspace->clipMemories.slotCounts[1]);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(nullptr, workspace->clipMemories.layers[0][s]);
    }
    // Slots of Idle start at 0, of Walk at 1; the upper layer's one state at 0.
    EXPECT_EQ(0u, workspace->stateSlotBase[0][0]);
    EXPECT_EQ(1u, workspace->stateSlotBase[0][1]);
    EXPECT_EQ(0u, workspace->stateSlotBase[1][0]);

    ASSERT_EQ(2u, workspace->machineCount);
    // A blend result needs room for the largest single state and not for the whole layer: machine
    // 0 gets 3 for Walk although its layer has 4 slots, and machine 1 gets 2 for Wave.
    const uint32_t capacities[] = {3, 2};
    for (uint32_t m = 0; m < 2; ++m) {
        StateMachineWorkspace& machine = workspace->machines[m];
        EXPECT_EQ(0.0f, machine.transitionWeight);
        ASSERT_EQ(1u, machine.motionSetCount);
        // Fill both results to their capacity: the host leg's address checks catch a short or a
        // shared piece, the values a shared one.
        for (BlendResult* result : {&machine.current[0], &machine.next[0]}) {
            EXPECT_EQ(0u, result->count);
            for (uint32_t i = 0; i < capacities[m]; ++i) {
                // The two results get different numbers, 0, 1, 2 for the current one and 100, 101,
                // 102 for the next. If they shared storage, filling the second would overwrite the
                // first.
                result->slots[i] = result == &machine.current[0] ? i : 100 + i;
                result->weights[i] = static_cast<float>(result->slots[i]);
            }
        }
        // Reads back after both results are full; checking inside the loop above would miss an
        // overlap, since the later write would not have happened yet.
        for (uint32_t i = 0; i < capacities[m]; ++i) {
            EXPECT_EQ(i, machine.current[0].slots[i]);
            EXPECT_EQ(static_cast<float>(i), machine.current[0].weights[i]);
        }
    }
    const uint32_t joints = sizeof(kHumanoidJoints) / sizeof(kHumanoidJoints[0]);
    for (PoseBuffer* pose : {&workspace->layerPose, &workspace->clipPose, &workspace->resultPose}) {
        EXPECT_EQ(joints, pose->jointCount);
        ExpectIdentityPose(*pose);
    }
    // The layer and the result need separate human poses, or blending a layer in would change the
    // pose it is blended into.
    ASSERT_NE(workspace->layerHuman, workspace->resultHuman);
    EXPECT_EQ(1.0f, workspace->resultHuman->slots[kHumanSlotGoalRotation + 3]);
    ASSERT_EQ(4u, workspace->parameterCount);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(0.0f, workspace->parameterSums[p]);
        EXPECT_EQ(0.0f, workspace->parameterWeights[p]);
    }
    FreeControllerWorkspace(workspace, memory.counting);
}

TEST(JointMaskBlock, WeightsByJointWithUnnamedJointsAtZero) {
    CountedRuntimeMemory memory;
    // The pairs are not sorted, and one has a negative joint, which is skipped. The highest joint,
    // 5, sets the joint count to 6.
    const JointMaskPair pairs[] = {{2, 0.5f}, {-1, 0.7f}, {5, 1.0f}, {0, 0.25f}};
    JointMask* mask = CreateJointMask(4, pairs, memory.counting);
    ASSERT_NE(nullptr, mask);
    EXPECT_EQ(6u, mask->jointCount);
    // Eight values for six joints: the weights are filled up to whole groups of four, and the two
    // extra lanes must be zero as well.
    const float expected[8] = {0.25f, 0, 0.5f, 0, 0, 1.0f, 0, 0};
    for (uint32_t j = 0; j < 8; ++j) {
        EXPECT_EQ(expected[j], mask->weights[j]) << j;
    }
    FreeJointMask(mask, memory.counting);

    ReportRecorder reports;
    const uint32_t calls = memory.counting.AllocationCalls();
    const JointMaskPair unusable[] = {{-1, 1.0f}, {-4, 1.0f}};
    // With no usable pair the result is null, but this is not a failure: nothing is allocated and
    // nothing reported. A caller must read null here as no mask.
    EXPECT_EQ(nullptr, CreateJointMask(2, unusable, memory.counting));
    EXPECT_EQ(nullptr, CreateJointMask(0, nullptr, memory.counting));
    // The counter was read before both calls, so equality proves that they returned before asking
    // for memory, which a check of live blocks could not show.
    EXPECT_EQ(calls, memory.counting.AllocationCalls());
    EXPECT_TRUE(reports.Entries().empty());
}

// --- Broken rigs ---------------------------------------------------------------------------------

namespace {

// Returns a reference into the blob, so the skeleton link must still be set. The rows that remove
// a link work on the rig directly.
JointHierarchy& Skeleton(RigData& rig) {
    return *rig.skeleton.Peek();
}
JointHierarchy& HumanSkeletonOf(RigData& rig) {
    return *rig.humanoidMap.Peek()->humanSkeleton.Peek();
}

} // namespace

TEST(RigRefusal, EachFaultIsRefusedOnceAndNothingReadsPastTheRig) {
    struct Case {
        const char* name;
        std::function<void(RigData&)> corrupt;
        const char* fault; // a fragment of the report
    };
    // A parent must be -1 or lower than its child's own index: joint 4 is refused with parent 9, 4
    // or -7, while joint 0 has nothing before it and must have -1. The main skeleton of this rig
    // has no axes, so even axes index 0 is out of range there, but the human skeleton has some and
    // needs 99 to fail.
    const Case cases[] = {
        {"joint 0 with a parent", [](RigData& r) { Skeleton(r).links.Peek()[0].parent = 0; }, "joint 0"},
        {"a parent after its child", [](RigData& r) { Skeleton(r).links.Peek()[4].parent = 9; }, "joint 4"},
        {"a parent of itself", [](RigData& r) { Skeleton(r).links.Peek()[4].parent = 4; }, "joint 4"},
        {"a parent below -1", [](RigData& r) { Skeleton(r).links.Peek()[4].parent = -7; }, "joint 4"},
        {"axes past the axes", [](RigData& r) { Skeleton(r).links.Peek()[2].axesIndex = 0; }, "axes"},
        {"a default pose short of the joints", [](RigData& r) { r.defaultPose.Peek()->transforms.count = 3; },
         "default pose"},
        {"no default pose", [](RigData& r) { r.defaultPose.Set(nullptr); }, "default pose"},
        {"no skeleton", [](RigData& r) { r.skeleton.Set(nullptr); }, "skeleton"},
        {"no joints", [](RigData& r) { Skeleton(r).jointCount = 0; }, "no joints"},
        {"no humanoid map", [](RigData& r) { r.humanoidMap.Set(nullptr); }, "humanoid map"},
        {"a human parent after its child", [](RigData& r) { HumanSkeletonOf(r).links.Peek()[3].parent = 8; },
         "human skeleton joint 3"},
        {"human axes past the axes", [](RigData& r) { HumanSkeletonOf(r).links.Peek()[3].axesIndex = 99; },
         "axes"},
        {"a human pose short of the human joints",
         [](RigData& r) { r.humanoidMap.Peek()->humanPose.Peek()->transforms.count = 2; }, "human pose"},
        {"no human pose", [](RigData& r) { r.humanoidMap.Peek()->humanPose.Set(nullptr); }, "human pose"},
        {"a body bone past the human skeleton",
         [](RigData& r) { r.humanoidMap.Peek()->bodyBoneJoints[3] = 40; }, "bone 3"},
        {"a hand bone past the human skeleton",
         [](RigData& r) { r.humanoidMap.Peek()->secondHand.Peek()->boneJoints[0] = 16; }, "bone 0"},
        {"a human-joint entry past the skeleton", [](RigData& r) { r.humanJoints.Peek()[2] = 18; },
         "entry 2"},
        {"a negative human-joint entry", [](RigData& r) { r.humanJoints.Peek()[1] = -1; }, "entry 1"},
        {"a root joint past the joints", [](RigData& r) { r.rootJointIndex = 18; }, "root joint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobArena arena;
        CountedRuntimeMemory memory;
        RigData* rig = BuildRigBlob(arena, HumanoidRigSpec());
        ASSERT_NE(nullptr, rig);
        char text[160] = "untouched";
        // The rig has to pass before it is damaged, otherwise a refusal afterwards would prove
        // nothing about the row.
        ASSERT_TRUE(ValidateRigData(*rig, text, sizeof(text)));
        EXPECT_STREQ("", text);
        c.corrupt(*rig);
        EXPECT_FALSE(ValidateRigData(*rig, text, sizeof(text)));
        EXPECT_NE(std::string::npos, std::string(text).find(c.fault)) << text;

        ReportRecorder reports;
        EXPECT_EQ(nullptr, CreateRigMemory(*rig, memory.counting));
        // Read before the other blocks are created, so this one report belongs to CreateRigMemory
        // alone.
        ASSERT_EQ(1u, reports.Entries().size());
        EXPECT_EQ(kRuntimeReportRigRefused, reports.Entries()[0].kind);
        EXPECT_NE(std::string::npos, reports.Entries()[0].text.find(c.fault)) << reports.Entries()[0].text;
        // The blocks sized from counts alone are still made, reading nothing out of bounds.
        FreeRigBlock(CreateRigInput(*rig, memory.counting), memory.counting);
        FreeRigOutput(CreateRigOutput(*rig, memory.counting), memory.counting);
        FreeRigWorkspace(CreateRigWorkspace(*rig, memory.counting), memory.counting);
        EXPECT_EQ(0u, memory.counting.LiveBytes());
    }
}

TEST(RigRefusal, ASecondRootAndAGenericRigAreAccepted) {
    BlobArena arena;
    CountedRuntimeMemory memory;
    RigData* rig = BuildRigBlob(arena, GenericRigSpec());
    // -1 makes joint 4 a second root. Joint 0 must have this value, but later joints may have it
    // too.
    Skeleton(*rig).links.Peek()[4].parent = -1;
    ReportRecorder reports;
    RigMemory* state = CreateRigMemory(*rig, memory.counting);
    ASSERT_NE(nullptr, state);
    EXPECT_TRUE(reports.Entries().empty());
    // A new rig memory starts with an identity root rotation, the first evaluation still to come
    // and no controller memory linked.
    EXPECT_EQ(1.0f, state->rootRotation.w);
    EXPECT_EQ(1, state->firstEvaluation);
    EXPECT_TRUE(state->controllerMemory.IsNull());
    FreeRigBlock(state, memory.counting);
}

// --- Broken controllers --------------------------------------------------------------------------

TEST(ControllerRefusal, BothControllerBlocksRefuseWithOneReportEach) {
    BlobArena arena;
    CountedRuntimeMemory memory;
    ControllerContent content;
    ControllerData* controller = BuildControllerBlob(arena, content.Spec());
    RigData* rig = BuildRigBlob(arena, GenericRigSpec());
    ASSERT_NE(nullptr, controller);
    StateMachineData& machine = *controller->stateMachines.Peek()[0].Peek();
    // The base machine has two states, Idle and Walk, so 0 and 1 are the valid targets and 2 is
    // the first one past them.
    machine.states.Peek()[0].Peek()->transitions.Peek()[0].Peek()->transitionValue = 2;
    ReportRecorder reports;
    EXPECT_EQ(nullptr, CreateControllerMemory(*controller, *rig, memory.counting));
    EXPECT_EQ(nullptr, CreateControllerWorkspace(*controller, *rig, memory.counting));
    // Either block can be created without the other, so each create function checks the controller
    // itself and reports for itself.
    ASSERT_EQ(2u, reports.Count(kRuntimeReportControllerRefused));
    EXPECT_EQ(2u, reports.Entries().size());
    EXPECT_NE(std::string::npos, reports.Entries()[0].text.find("state 2")) << reports.Entries()[0].text;
    // The check comes before the allocation, so a refusal has nothing to give back.
    EXPECT_EQ(0u, memory.counting.AllocationCalls());
}

TEST(ControllerRefusal, BrokenShapesAreRefusedAndTheTablesReadNothingPastThem) {
    struct Case {
        const char* name;
        std::function<void(ControllerData&)> corrupt;
        uint32_t baseSlots; // the base layer's slots the tables still give
    };
    auto machine = [](ControllerData& c) -> StateMachineData& { return *c.stateMachines.Peek()[0].Peek(); };
    // Captures the machine helper by reference, and the rows below capture both helpers, so these
    // must stay declared ahead of the table and live as long as it does.
    auto state = [&](ControllerData& c, uint32_t s) -> StateData& {
        return *machine(c).states.Peek()[s].Peek();
    };
    // An intact base layer has 4 slots, 1 for Idle and 3 for Walk. Losing Walk's record or its
    // motion sets leaves 1, and a layer that cannot reach its machine or motion set gets 0. A
    // wrong default state does not change which clips exist, so all 4 remain, though both
    // controller blocks are still refused.
    const Case cases[] = {
        {"a layer on a machine past the machines",
         [](ControllerData& c) { c.layers.Peek()[0].Peek()->stateMachineIndex = 5; }, 0},
        {"a layer's motion set past the states' sets",
         [](ControllerData& c) { c.layers.Peek()[0].Peek()->motionSetIndex = 3; }, 0},
        {"a missing layer record", [](ControllerData& c) { c.layers.Peek()[0].Set(nullptr); }, 0},
        {"a missing state record", [&](ControllerData& c) { machine(c).states.Peek()[1].Set(nullptr); }, 1},
        {"motion sets without storage", [&](ControllerData& c) { state(c, 1).motionSets.Set(nullptr); }, 1},
        {"a missing machine record", [](ControllerData& c) { c.stateMachines.Peek()[0].Set(nullptr); }, 0},
        {"a default state past the states", [&](ControllerData& c) { machine(c).machineValueA = 9; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobArena arena;
        CountedRuntimeMemory memory;
        ControllerContent content;
        ControllerData* controller = BuildControllerBlob(arena, content.Spec());
        RigData* rig = BuildRigBlob(arena, GenericRigSpec());
        c.corrupt(*controller);
        ReportRecorder reports;
        EXPECT_EQ(nullptr, CreateControllerMemory(*controller, *rig, memory.counting));
        EXPECT_EQ(nullptr, CreateControllerWorkspace(*controller, *rig, memory.counting));
        EXPECT_EQ(2u, reports.Count(kRuntimeReportControllerRefused));
        // The tables are shaped from what is there; the component frees them with the rest.
        LayerClipTable* clips = CreateLayerClipTable(*controller, memory.counting);
        LayerBindingTable* bindings = CreateLayerBindingTable(*controller, memory.counting);
        // The tables are made even for a controller that was just refused; null here would mean a
        // failed allocation and not a bad shape.
        ASSERT_NE(nullptr, clips);
        ASSERT_NE(nullptr, bindings);
        EXPECT_EQ(c.baseSlots, clips->slotCounts[0]);
        EXPECT_EQ(c.baseSlots, bindings->slotCounts[0]);
        FreeLayerTable(clips, memory.counting);
        FreeLayerTable(bindings, memory.counting);
        // Covers the two refused blocks as well as the freed tables.
        EXPECT_EQ(0u, memory.counting.LiveBytes());
    }
}

TEST(RuntimeReports, WithoutASinkAReportGoesToTheLog) {
    RuntimeReportSink previous = nullptr;
    void* previousContext = nullptr;
    // Takes the current sink out and keeps it with its context, so that later tests get it back
    // unchanged.
    SetReportSink(nullptr, nullptr, &previous, &previousContext);
    BlobArena arena;
    CountedRuntimeMemory memory;
    RigData* rig = BuildRigBlob(arena, GenericRigSpec());
    // Any refused rig would do; the distinct number makes the record easy to recognise in the log.
    rig->rootJointIndex = 40;
    {
        // The inner scope ends the capture before the previous sink is put back.
        LogCapture capture;
        EXPECT_EQ(nullptr, CreateRigMemory(*rig, memory.counting));
        ASSERT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining("root joint 40"));
        // A refusal is logged as a warning, one level for the whole message, so the single record
        // is enough to check.
        EXPECT_EQ(kLogModeWarning, capture.Entries()[0].mode);
    }
    SetReportSink(previous, previousContext);
}

/*
 * Builds a controller blob from the ControllerContent spec, then reads it back to check that
 * parameters, states, transitions, blend nodes and layers hold the values the spec asks for.
 * Builder and blob share a BlobArena, which each test declares first so that it outlives the
 * reads. One test replays the build with a different allocation refused each time, and another
 * checks that the spec's names can be found again from their ids.
 */
#include "animation/rig/controller_blob_builder.h"

#include <string>

#include <gtest/gtest.h>

#include "animation/rig/id_name_table.h"
#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/prepare_controller_data.h"
#include "core/blob/blob_arena.h"
#include "core/blob/counting_block_allocator.h"
#include "tests/animation/runtime_core/core_test_content.h"

using namespace core_test;
using AnimationRuntimeCore::NameId;

namespace {

// Takes two hops, from the array to element i and from that element to its record. Nothing is
// checked on the way, so i must be below the array's count and the element must not be null.
template <class T> const T& At(const RelativeArray<RelativePointer<T>>& array, uint32_t i) {
    return *array.Peek()[i].Peek();
}

} // namespace

TEST(ControllerBlobBuilder, TheBlobPassesTheLoadCheck) {
    BlobArena arena;
    ControllerContent content;
    ControllerData* controller = BuildControllerBlob(arena, content.Spec());
    ASSERT_NE(nullptr, controller);
    // Receives the validator's message. Zero filling keeps it a valid empty string if nothing is
    // written, as it is streamed when the check fails.
    char text[160] = {};
    EXPECT_TRUE(AnimationRuntimeCore::ValidateControllerData(*controller, text, sizeof(text))) << text;
    EXPECT_TRUE(AnimationRuntimeCore::PrepareControllerData(*controller, arena, "built"));
}

TEST(ControllerBlobBuilder, ParametersAreSortedByIdEachIndexingItsDefault) {
    BlobArena arena;
    ControllerContent content;
    const ControllerData* controller = BuildControllerBlob(arena, content.Spec());
    ASSERT_NE(nullptr, controller);
    const ValueLayoutTable& layout = *controller->parameterLayout.Peek();
    ASSERT_EQ(4u, layout.entries.count);
    // Starts at 1 because each entry is compared with the one before it. Strictly less also rules
    // out two entries with the same id.
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_LT(layout.entries.Peek()[i - 1].id, layout.entries.Peek()[i].id);
    }
    const ParameterValues& values = *controller->defaultValues.Peek();
    // Finds a parameter's entry by the id of its name and returns a copy. The check is an EXPECT
    // because gtest's ASSERT macros only compile in functions that return void.
    auto entry = [&](const char* name) {
        const int32_t index = AnimationRuntimeCore::FindSortedIdIndex(layout, NameId(name));
        EXPECT_GE(index, 0) << name;
        return layout.entries.Peek()[index];
    };
    EXPECT_EQ(kParameterTypeFloat, entry("Speed").valueType);
    // An entry's index counts within the value array of its own type, not within the sorted
    // layout, so each default has to be read from the array that matches its valueType.
    EXPECT_EQ(0.25f, values.floats.Peek()[entry("Speed").index]);
    EXPECT_EQ(kParameterTypeBool, entry("Jump").valueType);
    EXPECT_TRUE(values.bools.Peek()[entry("Jump").index]);
    EXPECT_EQ(kParameterTypeInt, entry("Count").valueType);
    EXPECT_EQ(3, values.ints.Peek()[entry("Count").index]);
    EXPECT_EQ(kParameterTypeFloat4, entry("Aim").valueType);
    EXPECT_EQ(Float4(1, 2, 3, 4), values.float4s.Peek()[entry("Aim").index]);
}

TEST(ControllerBlobBuilder, StatesTransitionsBlendsAndLayersCarryTheirRoles) {
    BlobArena arena;
    ControllerContent content;
    const ControllerData* controller = BuildControllerBlob(arena, content.Spec());
    ASSERT_NE(nullptr, controller);
    ASSERT_EQ(2u, controller->stateMachines.count);
    const StateMachineData& machine = At(controller->stateMachines, 0);
    // The default is the second state, so an index left at zero would show up here.
    EXPECT_EQ(1u, DefaultStateIndex(machine));
    ASSERT_EQ(2u, machine.states.count);

    const StateData& idle = At(machine.states, 0);
    EXPECT_EQ(NameId("Idle"), StateNameId(idle));
    EXPECT_EQ(1.0f, StateSpeed(idle));
    EXPECT_TRUE(idle.loop);
    ASSERT_EQ(1u, idle.motionSetCount);
    // Idle plays a clip directly: its motion set value is kMotionSetFirstClip and it has no blend
    // trees. Walk, further down, holds 0 in the same place and has one blend tree.
    EXPECT_EQ(kMotionSetFirstClip, idle.motionSetValues.Peek()[0]);
    EXPECT_EQ(1u, idle.motionSets.Peek()[0].clipValues.count);
    EXPECT_EQ(0u, idle.blendTrees.count);
    const TransitionData& toWalk = At(idle.transitions, 0);
    EXPECT_EQ(1u, TransitionDestination(toWalk));
    EXPECT_EQ(0.25f, TransitionDuration(toWalk));
    EXPECT_EQ(0.0f, TransitionExitTime(toWalk));
    const ConditionData& faster = At(toWalk.conditions, 0);
    EXPECT_EQ(static_cast<uint32_t>(ConditionMode::kGreater), ConditionModeOf(faster));
    EXPECT_EQ(NameId("Speed"), ConditionParameterId(faster));
    EXPECT_EQ(0.5f, ConditionThreshold(faster));

    const StateData& walk = At(machine.states, 1);
    EXPECT_EQ(1.5f, StateSpeed(walk));
    EXPECT_EQ(0, walk.motionSetValues.Peek()[0]);
    ASSERT_EQ(1u, walk.blendTrees.count);
    const BlendNodeData& node = At(At(walk.blendTrees, 0).nodes, 0);
    EXPECT_EQ(NameId("Speed"), BlendParameterId(node));
    ASSERT_EQ(3u, node.entryCount);
    // Each entry's value is its own position, 0 to 2, while entryWeights carries the spec's blend
    // thresholds in the same order.
    for (uint32_t e = 0; e < 3; ++e) {
        EXPECT_EQ(e, node.entryValues.Peek()[e]);
        EXPECT_EQ(content.thresholds[e], node.entryWeights.Peek()[e]);
    }
    // Transitions that belong to the machine are stored in its own list, apart from the lists each
    // state carries.
    ASSERT_EQ(1u, machine.machineTransitions.count);
    const TransitionData& any = At(machine.machineTransitions, 0);
    EXPECT_EQ(NameId("AnyToIdle"), any.firstId);
    EXPECT_EQ(static_cast<uint32_t>(ConditionMode::kIfTrue), ConditionModeOf(At(any.conditions, 0)));

    ASSERT_EQ(2u, controller->layers.count);
    const LayerData& base = At(controller->layers, 0);
    EXPECT_EQ(NameId("Base"), base.nameId);
    EXPECT_EQ(kLayerBlendOverride, base.blendMode);
    EXPECT_TRUE(base.ikPass);
    // A layer without a mask has a null pointer here, not an empty mask.
    EXPECT_EQ(nullptr, base.jointWeightMask.Peek());
    const LayerData& upper = At(controller->layers, 1);
    EXPECT_EQ(1u, upper.stateMachineIndex);
    EXPECT_EQ(kLayerBlendAdditive, upper.blendMode);
    EXPECT_FALSE(upper.ikPass);
    const JointWeightMask* mask = upper.jointWeightMask.Peek();
    ASSERT_NE(nullptr, mask);
    ASSERT_EQ(2u, mask->weights.count);
    EXPECT_EQ(NameId("Torso"), mask->weights.Peek()[0].pathId);
    EXPECT_EQ(0.5f, mask->weights.Peek()[0].weight);
    EXPECT_EQ(NameId("Skull"), mask->weights.Peek()[1].pathId);
    // This count is taken from the spec, not read from the blob.
    EXPECT_EQ(6u, ControllerClipCount(content.Spec()));
}

TEST(ControllerBlobBuilder, AnAllocationFailureAnywhereAnswersNull) {
    ControllerContent content;
    uint32_t needed = 0;
    {
        // A build with no failure set measures how many allocations the builder asks for. The
        // scope ends this arena's life before the failing builds start.
        BlobArena arena;
        CountingBlockAllocator counting(arena);
        ASSERT_NE(nullptr, BuildControllerBlob(counting, content.Spec()));
        needed = counting.AllocationCalls();
    }
    // Allocation numbers start at 1, so the last one is included: a build needing five calls is
    // run five times, refusing the first, then the second, up to the fifth. A new arena and
    // counter each time make the count start over.
    for (uint32_t n = 1; n <= needed; ++n) {
        BlobArena arena;
        CountingBlockAllocator counting(arena);
        counting.FailAllocation(n);
        EXPECT_EQ(nullptr, BuildControllerBlob(counting, content.Spec())) << "allocation " << n;
    }
}

TEST(ControllerBlobBuilder, NamesAreEnteredUnderTheirIds) {
    ControllerContent content;
    IdNameTable names;
    AddControllerNames(names, content.Spec());
    // The list mixes names of layers, states, transitions, parameters and a mask joint, so leaving
    // out one of these kinds fails. Wrapping the result in std::string compares characters instead
    // of pointers.
    for (const char* name :
         {"Base", "Upper", "Idle", "Walk", "Wave", "ToWalk", "AnyToIdle", "Speed", "Aim", "Torso"}) {
        EXPECT_EQ(name, std::string(names.Lookup(static_cast<int32_t>(NameId(name))).c_str()));
    }
}

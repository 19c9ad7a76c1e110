/*
 * Tests the small lookups and the damping step that the animation runtime core is built on. The
 * joint and transition lookups run on blobs built in an arena from shared test content, while the
 * sorted id search and the damper use values made in place. A failed lookup answers -1 or null,
 * and the tests probe just past each range as well as inside it.
 */
#include "animation/runtime_core/core_lookups.h"

#include <cmath>

#include <gtest/gtest.h>

#include "animation/runtime_core/pose_attributes.h"
#include "tests/animation/runtime_core/core_test_content.h"

using namespace core_test;
using namespace AnimationRuntimeCore;

TEST(FindJointByPathId, FindsJointsByTheirNamesCrc) {
    BlobArena arena;
    const RigData* rig = BuildRigBlob(arena, GenericRigSpec());
    ASSERT_NE(nullptr, rig);
    const JointHierarchy& skeleton = *rig->skeleton.Peek();
    EXPECT_EQ(0, FindJointByPathId(skeleton, 0)) << "the root's empty name has id 0";
    EXPECT_EQ(3, FindJointByPathId(skeleton, NameId("Skull")));
    EXPECT_EQ(5, FindJointByPathId(skeleton, NameId("RightThigh")));
    EXPECT_EQ(-1, FindJointByPathId(skeleton, NameId("Tail")));
    // Id 0 found the root above, so this shows that a hierarchy without joints is not searched.
    EXPECT_EQ(-1, FindJointByPathId(JointHierarchy(), 0));
}

TEST(FindSortedIdIndex, BisectsTheIdsWherePresent) {
    // The ids are uneven and the last one is above the signed 32-bit range. Compared as signed it
    // would be -16 and sort first, which would break the search.
    ValueLayoutEntry entries[5] = {
        {3, 0, 1, 0}, {8, 0, 1, 1}, {9, 0, 1, 2}, {40, 0, 1, 3}, {0xFFFFFFF0u, 0, 1, 4}};
    for (uint32_t count = 0; count <= 5; ++count) {
        SCOPED_TRACE(count);
        ValueLayoutTable table;
        table.entries.count = count;
        // An empty table has no data at all, so the search must not read an entry before checking
        // the count.
        table.entries.data.Set(count != 0 ? entries : nullptr);
        for (uint32_t i = 0; i < 5; ++i) {
            // Just the first count entries belong to the table; later ids lie in the same memory
            // but must not be found.
            EXPECT_EQ(i < count ? static_cast<int32_t>(i) : -1, FindSortedIdIndex(table, entries[i].id));
        }
        // These fall before the first id, in gaps between ids, and after the last one.
        for (uint32_t missing : {0u, 4u, 10u, 41u, 0xFFFFFFFFu}) {
            EXPECT_EQ(-1, FindSortedIdIndex(table, missing)) << missing;
        }
    }
}

TEST(FindTransition, TheStatesOwnComeBeforeTheMachines) {
    BlobArena arena;
    ControllerContent content;
    const ControllerData* controller = BuildControllerBlob(arena, content.Spec());
    ASSERT_NE(nullptr, controller);
    const StateMachineData& machine = *controller->stateMachines.Peek()[0].Peek();
    const TransitionData* own = FindTransition(machine, 0, 0);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(NameId("ToWalk"), own->firstId);
    // State 0 has one transition of its own, so index 1 continues into the machine's list as its
    // entry 0. Index 2 is past both lists, and state 2 does not exist.
    const TransitionData* any = FindTransition(machine, 0, 1);
    ASSERT_NE(nullptr, any);
    EXPECT_EQ(NameId("AnyToIdle"), any->firstId);
    EXPECT_EQ(NameId("ToIdle"), FindTransition(machine, 1, 0)->firstId);
    EXPECT_EQ(nullptr, FindTransition(machine, 0, 2));
    EXPECT_EQ(nullptr, FindTransition(machine, 2, 0));
    const StateMachineData& upper = *controller->stateMachines.Peek()[1].Peek();
    EXPECT_EQ(nullptr, FindTransition(upper, 0, 0)) << "no transitions at all";
}

TEST(DampFloatStep, TheDecayDoesNotDependOnTheStepSizes) {
    struct Case {
        const char* name;
        float step;
        uint32_t steps;
    };
    // All cases cover 0.5 s, one full damp time. A step of 0.1 leaves 0.01^(0.1 / 0.5) = 0.398 of
    // the distance, and five of those multiply to 0.01, so 8 shrinks to 0.08 and the value ends at
    // 2.08.
    const Case cases[] = {{"one step", 0.5f, 1}, {"five steps", 0.1f, 5}, {"fifty steps", 0.01f, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatDamper damper{0.5f, 10.0f};
        for (uint32_t i = 0; i < c.steps; ++i) {
            DampFloatStep(damper, 2.0f, c.step);
        }
        // After one damp time a hundredth of the distance is left.
        EXPECT_NEAR(2.0f + 8.0f * 0.01f, damper.current, 1e-4f);
        EXPECT_EQ(0.5f, damper.dampTime);
    }
}

TEST(DampFloatStep, NoDampTimeJumpsAndNoStepWaits) {
    FloatDamper instant{0.0f, 10.0f};
    DampFloatStep(instant, 2.0f, 0.016f);
    EXPECT_EQ(2.0f, instant.current);
    FloatDamper negative{-1.0f, 10.0f};
    // The step is 0 here and the value still jumps, so the damp time has to be checked before the
    // step.
    DampFloatStep(negative, 2.0f, 0.0f);
    EXPECT_EQ(2.0f, negative.current);
    FloatDamper still{0.5f, 10.0f};
    DampFloatStep(still, 2.0f, 0.0f);
    EXPECT_EQ(10.0f, still.current);
    DampFloatStep(still, 2.0f, -0.1f);
    EXPECT_EQ(10.0f, still.current);
    FloatDamper moving{0.5f, 10.0f};
    // The factor is 0.01^(0.016 / 0.5) = 0.863, so the value lands near 8.9, between start and
    // target.
    DampFloatStep(moving, 2.0f, 0.016f);
    EXPECT_LT(moving.current, 10.0f);
    EXPECT_GT(moving.current, 2.0f);
}

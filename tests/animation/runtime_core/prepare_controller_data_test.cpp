/*
 * Tests the check that a controller blob passes before the runtime plays it.
 * ValidateControllerData reads the blob and describes the first fault in a caller's buffer;
 * PrepareControllerData gives the same verdict, refreshes the cached pointers and logs a refusal
 * as one record with the controller's name. The tests build a complete controller in an arena,
 * damage it through the small accessors below, and then compare the verdict, the fault text and
 * the number of log records. The accessors follow the blob's links without checking them, so a
 * test must reach a record before it removes the link to it.
 */
#include "animation/runtime_core/prepare_controller_data.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "tests/animation/runtime_core/controller_test_blob.h"
#include "tests/support/log_capture.h"

using namespace controller_test;

namespace {

// The accessors return references into the blob, so a write through them is the damage itself and
// no copy needs storing back. The index must lie within the built controller, as nothing here
// checks it.
LayerData& Layer(ControllerData& root, uint32_t i) {
    return *root.layers.Resolve()[i].Resolve();
}
StateMachineData& Machine(ControllerData& root) {
    return *root.stateMachines.Resolve()[0].Resolve();
}
// Looks in machine 0 alone, so these state numbers mean nothing for a layer that plays another
// machine.
StateData& State(ControllerData& root, uint32_t i) {
    return *Machine(root).states.Resolve()[i].Resolve();
}
ValueLayoutEntry& Parameter(ControllerData& root, uint32_t i) {
    return root.parameterLayout.Resolve()->entries.Resolve()[i];
}
TransitionData& Transition(ControllerData& root, uint32_t state) {
    return *State(root, state).transitions.Resolve()[0].Resolve();
}
ConditionData& Condition(ControllerData& root, uint32_t state) {
    return *Transition(root, state).conditions.Resolve()[0].Resolve();
}
// Reaches a condition on the machine's own transition list, which is separate from the lists the
// states hold. Both lists need a damaged case, since a check could cover one and miss the other.
ConditionData& AnyCondition(ControllerData& root) {
    return *Machine(root).machineTransitions.Resolve()[0].Resolve()->conditions.Resolve()[0].Resolve();
}
// Fixed to state 1, so the built controller must keep a blend tree there; the threshold and
// blended clip cases depend on it.
BlendNodeData& Node(ControllerData& root) {
    return *State(root, 1).blendTrees.Resolve()[0].Resolve()->nodes.Resolve()[0].Resolve();
}

} // namespace

TEST(PrepareControllerData, AcceptsAWholeControllerAndRefreshesEveryCache) {
    BlobArena arena;
    ControllerData* root = BuildFullController(arena);
    // Stale caches, as a blob copied elsewhere would carry.
    Layer(*root, 1).jointWeightMask.cache = nullptr;
    State(*root, 1).motionSets.cache = nullptr;
    LogCapture capture;
    EXPECT_TRUE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "hero"));
    EXPECT_EQ(0u, capture.Count());
    // Peek is compared with the stored cache because Resolve would refresh that cache itself, and
    // the test would then pass whatever PrepareControllerData had done.
    EXPECT_EQ(Layer(*root, 1).jointWeightMask.Peek(), Layer(*root, 1).jointWeightMask.cache);
    EXPECT_EQ(State(*root, 1).motionSets.Peek(), State(*root, 1).motionSets.cache);
}

TEST(PrepareControllerData, AnEmptyControllerIsAccepted) {
    BlobArena arena;
    ControllerData* root = NewRecord<ControllerData>(arena);
    // With no layers, machines or parameters there is no index that could be out of range, so
    // empty counts as valid.
    EXPECT_TRUE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "empty"));
}

TEST(PrepareControllerData, EachIndexOutsideWhatItIndexesIsRefusedWithOneReport) {
    struct Case {
        const char* name;
        std::function<void(ControllerData&)> corrupt;
    };
    // The parameter rows rely on ids that rise strictly from 201 to 204. Giving entry 3 the id 202
    // puts it below the entry before it, and giving entry 1 the id 201 repeats entry 0; both are
    // refused.
    const Case cases[] = {
        {"layer state machine past the machines",
         [](ControllerData& r) { Layer(r, 1).stateMachineIndex = 1; }},
        {"layer motion set past a state's sets", [](ControllerData& r) { Layer(r, 0).motionSetIndex = 1; }},
        {"one state without that motion set", [](ControllerData& r) { State(r, 1).motionSetCount = 0; }},
        {"unknown value type", [](ControllerData& r) { Parameter(r, 2).valueType = 2; }},
        {"index past the float array", [](ControllerData& r) { Parameter(r, 1).index = 1; }},
        {"index past the bool array", [](ControllerData& r) { r.defaultValues.Resolve()->bools.count = 0; }},
        {"ids out of order", [](ControllerData& r) { Parameter(r, 3).id = 202; }},
        {"a repeated id", [](ControllerData& r) { Parameter(r, 1).id = 201; }},
        {"layout without defaults", [](ControllerData& r) { r.defaultValues.Set(nullptr); }},
        {"a missing state record", [](ControllerData& r) { Machine(r).states.Resolve()[0].Set(nullptr); }},
        {"a motion set count without storage",
         [](ControllerData& r) { State(r, 0).motionSets.Set(nullptr); }},
        {"several faults at once",
         [](ControllerData& r) {
             // Two unrelated faults in one blob. The count of one below shows that the check stops
             // at the first fault instead of logging a record for each.
             Layer(r, 0).stateMachineIndex = 5;
             Parameter(r, 0).valueType = 9;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh arena and controller for each row keeps one row's damage out of the next.
        BlobArena arena;
        ControllerData* root = BuildFullController(arena);
        c.corrupt(*root);
        LogCapture capture;
        EXPECT_FALSE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "hero"));
        EXPECT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining("'hero'"));
    }
}

TEST(PrepareControllerData, WhatTheStateStepReadsIsCheckedToo) {
    struct Case {
        const char* name;
        std::function<void(ControllerData&)> corrupt;
        const char* fault; // a fragment of the first fault's text
    };
    // In a condition word0 is the mode and word1 the parameter id. State 0's condition is kGreater
    // on a float, so changing word1 alone to 204 tests kGreater on a bool, and changing word0
    // alone to 1 or 5 tests kIfTrue or kEqual on a float. Modes 0 and 7 lie just outside the
    // accepted range.
    const Case cases[] = {
        {"a transition past the states", [](ControllerData& r) { Transition(r, 0).transitionValue = 2; },
         "leads to state 2"},
        {"a machine transition past the states",
         [](ControllerData& r) { Machine(r).machineTransitions.Resolve()[0].Resolve()->transitionValue = 7; },
         "leads to state 7"},
        {"condition mode 0", [](ControllerData& r) { Condition(r, 0).word0 = 0; }, "mode 0"},
        {"condition mode 7", [](ControllerData& r) { Condition(r, 1).word0 = 7; }, "mode 7"},
        {"a condition on a missing parameter", [](ControllerData& r) { Condition(r, 0).word1 = 999; },
         "parameter 999"},
        {"kIfFalse on an int", [](ControllerData& r) { AnyCondition(r).word1 = 203; }, "value type 3"},
        {"kIfTrue on a float", [](ControllerData& r) { Condition(r, 0).word0 = 1; }, "value type 1"},
        {"kGreater on a bool", [](ControllerData& r) { Condition(r, 0).word1 = 204; }, "value type 4"},
        {"kEqual on a float", [](ControllerData& r) { Condition(r, 0).word0 = 5; }, "value type 1"},
        {"kNotEqual on a Float4",
         [](ControllerData& r) {
             // Both words have to change: with the mode alone the condition would still read the
             // float and report value type 1, while parameter 201 is the Float4 and reports value
             // type 0.
             Condition(r, 0).word0 = 6;
             Condition(r, 0).word1 = 201;
         },
         "value type 0"},
        {"a blend over a missing parameter", [](ControllerData& r) { Node(r).nodeValueA = 5; },
         "blends over 5"},
        {"a blend over an int", [](ControllerData& r) { Node(r).nodeValueA = 203; }, "blends over 203"},
        {"thresholds descending", [](ControllerData& r) { Node(r).entryWeights.Resolve()[1] = -1.0f; },
         "threshold 1"},
        {"a blended clip past the motion set",
         [](ControllerData& r) { Node(r).entryValues.Resolve()[1] = 2; }, "blends clip 2"},
        {"a motion set playing a missing tree",
         [](ControllerData& r) { State(r, 1).motionSetValues.Resolve()[0] = 1; }, "blend tree 1"},
        {"a negative motion set value other than the first clip",
         [](ControllerData& r) { State(r, 0).motionSetValues.Resolve()[0] = -2; }, "plays blend tree"},
        {"a default state past the states", [](ControllerData& r) { Machine(r).machineValueA = 2; },
         "starts in state 2"},
        {"a layer mask without storage",
         [](ControllerData& r) { Layer(r, 1).jointWeightMask.Resolve()->weights.data.Set(nullptr); },
         "no storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobArena arena;
        ControllerData* root = BuildFullController(arena);
        c.corrupt(*root);
        // Zeroed so that the search below has a terminated string even if nothing is written to
        // it.
        char text[160] = {};
        EXPECT_FALSE(AnimationRuntimeCore::ValidateControllerData(*root, text, sizeof(text)));
        EXPECT_NE(std::string::npos, std::string(text).find(c.fault)) << text;
        LogCapture capture;
        // The same damaged blob goes through the second entry point, and its one log record must
        // carry the same fragment, which ties the logged text to the validated one.
        EXPECT_FALSE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "hero"));
        EXPECT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining(c.fault));
    }
}

TEST(PrepareControllerData, TheFirstClipNeedsNoTreeAndEqualThresholdsAreAscending) {
    BlobArena arena;
    ControllerData* root = BuildFullController(arena);
    // -1 plays the first clip directly and needs no blend tree. It is the one negative value
    // allowed; -2 is refused in the table above.
    State(*root, 1).motionSetValues.Resolve()[0] = -1;
    // Makes threshold 1 equal to threshold 0. Ascending here means not descending, so a tie passes
    // where -1.0 is refused.
    Node(*root).entryWeights.Resolve()[1] = 0.0f;
    // A null buffer of size 0 asks for the verdict without the text.
    EXPECT_TRUE(AnimationRuntimeCore::ValidateControllerData(*root, nullptr, 0));
    // A machine without states has no default state to check.
    Machine(*root).states.count = 0;
    // The machine's transitions have to go as well, because with no states left any target they
    // name would be out of range.
    Machine(*root).machineTransitions.count = 0;
    EXPECT_TRUE(AnimationRuntimeCore::ValidateControllerData(*root, nullptr, 0));
}

TEST(ValidateControllerData, ReadsWithoutTouchingTheBlobOrTheLog) {
    BlobArena arena;
    ControllerData* root = BuildFullController(arena);
    // Caches a worker would see rewritten if the check resolved them.
    int marker = 0;
    Layer(*root, 1).jointWeightMask.cache = reinterpret_cast<JointWeightMask*>(&marker);
    State(*root, 1).motionSets.cache = reinterpret_cast<StateMotionSet*>(&marker);
    root->parameterLayout.cache = reinterpret_cast<ValueLayoutTable*>(&marker);
    LogCapture capture;
    char text[64] = "untouched";
    EXPECT_TRUE(AnimationRuntimeCore::ValidateControllerData(*root, text, sizeof(text)));
    // Success empties the buffer, so a caller cannot take old text for a fault.
    EXPECT_STREQ("", text);
    // This path runs through the machine, state and transition links and none of the three marked
    // ones, so the markers are still in place for the comparison at the end.
    Transition(*root, 0).transitionValue = 9;
    EXPECT_FALSE(AnimationRuntimeCore::ValidateControllerData(*root, text, sizeof(text)));
    EXPECT_EQ(0u, capture.Count());
    // Checked after one accepted and one refused run, so neither outcome may write a cache.
    EXPECT_EQ(reinterpret_cast<JointWeightMask*>(&marker), Layer(*root, 1).jointWeightMask.cache);
    EXPECT_EQ(reinterpret_cast<StateMotionSet*>(&marker), State(*root, 1).motionSets.cache);
    EXPECT_EQ(reinterpret_cast<ValueLayoutTable*>(&marker), root->parameterLayout.cache);
}

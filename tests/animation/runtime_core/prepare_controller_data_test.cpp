#include "animation/runtime_core/prepare_controller_data.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "tests/animation/runtime_core/controller_test_blob.h"
#include "tests/support/log_capture.h"

using namespace controller_test;

namespace {

LayerData& Layer(ControllerData& root, uint32_t i) {
    return *root.layers.Resolve()[i].Resolve();
}
StateMachineData& Machine(ControllerData& root) {
    return *root.stateMachines.Resolve()[0].Resolve();
}
StateData& State(ControllerData& root, uint32_t i) {
    return *Machine(root).states.Resolve()[i].Resolve();
}
ValueLayoutEntry& Parameter(ControllerData& root, uint32_t i) {
    return root.parameterLayout.Resolve()->entries.Resolve()[i];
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
    EXPECT_EQ(Layer(*root, 1).jointWeightMask.Peek(), Layer(*root, 1).jointWeightMask.cache);
    EXPECT_EQ(State(*root, 1).motionSets.Peek(), State(*root, 1).motionSets.cache);
}

TEST(PrepareControllerData, AnEmptyControllerIsAccepted) {
    BlobArena arena;
    ControllerData* root = NewRecord<ControllerData>(arena);
    EXPECT_TRUE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "empty"));
}

TEST(PrepareControllerData, EachIndexOutsideWhatItIndexesIsRefusedWithOneReport) {
    struct Case {
        const char* name;
        std::function<void(ControllerData&)> corrupt;
    };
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
             Layer(r, 0).stateMachineIndex = 5;
             Parameter(r, 0).valueType = 9;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobArena arena;
        ControllerData* root = BuildFullController(arena);
        c.corrupt(*root);
        LogCapture capture;
        EXPECT_FALSE(AnimationRuntimeCore::PrepareControllerData(*root, arena, "hero"));
        EXPECT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining("'hero'"));
    }
}

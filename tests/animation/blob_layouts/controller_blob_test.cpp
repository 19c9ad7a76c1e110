#include "animation/blob_layouts/controller_blob.h"

#include <cstring>

#include <gtest/gtest.h>

#include "animation/blob_layouts/controller_roles.h"

// New records carry the defaults the runtime core relies on: a layer runs its IK pass, a state
// plays at speed 1 without looping, a transition and a state are flagged, a condition's mode is
// the first one, a blend node names no parameter.
TEST(ControllerBlob, NewRecordsCarryTheirDefaults) {
    const LayerData layer;
    EXPECT_TRUE(layer.ikPass);
    EXPECT_EQ(0u, layer.stateMachineIndex);
    EXPECT_TRUE(layer.jointWeightMask.IsNull());
    const StateData state;
    EXPECT_EQ(1.0f, StateSpeed(state));
    EXPECT_TRUE(state.stateFlag);
    EXPECT_FALSE(state.loop);
    EXPECT_EQ(0u, state.motionSetCount);
    const TransitionData transition;
    EXPECT_TRUE(transition.transitionFlag);
    EXPECT_EQ(0.0f, TransitionDuration(transition));
    const ConditionData condition;
    EXPECT_EQ(static_cast<uint32_t>(ConditionMode::kIfTrue), ConditionModeOf(condition));
    const BlendNodeData node;
    EXPECT_EQ(kControllerNoValue, BlendParameterId(node));
    EXPECT_EQ(kControllerNoValue, node.nodeValueB);
}

// The zeroed records are zero bytes through and through, so a zeroed allocation is their default.
TEST(ControllerBlob, ZeroedRecordsAreAllZeroBytes) {
    const ControllerData root;
    const StateMachineData machine;
    const BlendTreeData tree;
    const ParameterValues values;
    const JointWeightMask mask;
    const StateMotionSet set;
    const unsigned char zeros[48] = {};
    EXPECT_EQ(0, std::memcmp(&root, zeros, sizeof(root)));
    EXPECT_EQ(0, std::memcmp(&machine, zeros, sizeof(machine)));
    EXPECT_EQ(0, std::memcmp(&tree, zeros, sizeof(tree)));
    EXPECT_EQ(0, std::memcmp(&values, zeros, sizeof(values)));
    EXPECT_EQ(0, std::memcmp(&mask, zeros, sizeof(mask)));
    EXPECT_EQ(0, std::memcmp(&set, zeros, sizeof(set)));
}

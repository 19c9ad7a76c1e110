/*
 * Builds small characters from a rig, a controller description and a list of clips, advances them
 * by chosen time steps, and compares the state machine's fields, blend weights, joint poses and
 * root motion with values worked out by hand. A test fills nested spec arrays, hands them to a
 * Character, and asserts Ready() before it touches parameters or memory. It then sets parameters,
 * calls Step and reads the results. Clips are given in the order in which the states use them. Two
 * tests call a single stage of the step directly, to feed it hand-made input or leave out its
 * tables.
 */
#include "animation/runtime_core/state_machine.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/quaternion.h"
#include "tests/animation/runtime_core/core_test_content.h"
#include "tests/animation/runtime_core/state_step_character.h"

using state_step::Character;
using state_step::Clip;
using state_step::Constant;
using state_step::Ramp;

namespace {

constexpr float kPi = 3.14159265f;

// Quaternion for a turn about y, stored x, y, z, w. Dividing by 360 rather than 180 halves the
// angle in the same operation: 90 degrees gives half = pi/4 and (0, 0.7071, 0, 0.7071).
Float4 YawRotation(float degrees) {
    const float half = degrees * kPi / 360.0f;
    return Float4(0.0f, std::sin(half), 0.0f, std::cos(half));
}

// A generic rig of five joints: the character root, then a chain Hips, Spine, Arm, Hand.
const RigJointSpec kJoints[] = {
    {"", -1, TransformTRS()},
    {"Hips", 0, TransformTRS(Float4(0, 1, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0))},
    {"Spine", 1, TransformTRS(Float4(0, 0.5f, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0))},
    {"Arm", 2, TransformTRS(Float4(0.3f, 0, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0))},
    {"Hand", 3, TransformTRS(Float4(0.2f, 0, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0))},
};
// Indices into kJoints, so they must follow its order. Index 0 is the unnamed character root.
constexpr uint32_t kHips = 1, kSpine = 2, kArm = 3, kHand = 4;

// The spec points at kJoints instead of copying it, and jointCount has to match that array. The
// root joint is Hips, index 1, not the unnamed joint at 0.
RigBuildSpec GenericRig() {
    RigBuildSpec spec;
    spec.joints = kJoints;
    spec.jointCount = 5;
    spec.rootJointIndex = 1;
    return spec;
}

// The controllers built through OneLayer share this table, whose length is repeated there as
// parameterCount. The parameters start at zero, so a condition that needs a set flag or a positive
// value does not hold until a test writes one.
const ControllerParameterSpec kParameters[] = {
    {"Flag", kParameterTypeBool, 0.0f, Float4()}, {"Speed", kParameterTypeFloat, 0.0f, Float4()},
    {"Mode", kParameterTypeInt, 0.0f, Float4()},  {"Curve", kParameterTypeFloat, 0.0f, Float4()},
    {"Count", kParameterTypeInt, 0.0f, Float4()},
};

// One layer over one machine; the caller's arrays must outlive the description.
ControllerBuildSpec OneLayer(const ControllerMachineSpec* machine, const ControllerLayerSpec* layer) {
    // Only pointers and counts are stored. Tests with two layers pass longer arrays and raise
    // layerCount and machineCount to 2 afterwards.
    ControllerBuildSpec spec;
    spec.layers = layer;
    spec.layerCount = 1;
    spec.machines = machine;
    spec.machineCount = 1;
    spec.parameters = kParameters;
    spec.parameterCount = 5;
    return spec;
}

// The second field is the index of the machine that the layer runs, here 0. The null joint list
// with a count of 0 means that no joint mask is given, so this layer drives the joints its clips
// have curves for.
const ControllerLayerSpec kBaseLayer = {"Base",  0,       0, kLayerBlendOverride, true,
                                        nullptr, nullptr, 0, BodyPartMask()};

// Describes a state that plays one clip at speed 1. With a single clip there is nothing to blend,
// so the blend parameter and the thresholds are null. The transitions are kept by pointer and must
// outlive the result.
ControllerStateSpec State(const char* name, const ControllerTransitionSpec* transitions = nullptr,
                          uint32_t transitionCount = 0, bool loop = true) {
    return {name, 1.0f, loop, 1, nullptr, nullptr, transitions, transitionCount};
}

// A clip that holds the hips at x.
Clip HipsAt(float x, float length = 1.0f) {
    // Only the x lane gets a curve. Different x values per clip let a test tell from the hips
    // alone which clips played and with what weight.
    Clip clip;
    clip.curves = {Constant("Hips", kAttributeLocalPosition, 0, x)};
    clip.length = length;
    return clip;
}

// Compares lane by lane, so a quaternion and its negation count as different although they are the
// same rotation. Where the sign may differ, compare the absolute dot product instead.
void ExpectNear4(const Float4& a, const Float4& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// ---- transitions ---------------------------------------------------------------------------------------

// The first condition of the first transition of state 0.
ConditionData& FirstCondition(ControllerData& controller) {
    // Follows the blob's nested pointers to the live data, not to a copy, so a write through the
    // returned reference changes what the next step reads. State 0 must have a transition with at
    // least one condition.
    StateMachineData& machine = *controller.stateMachines.Peek()[0].Peek();
    TransitionData& transition = *machine.states.Peek()[0].Peek()->transitions.Peek()[0].Peek();
    return *transition.conditions.Peek()[0].Peek();
}

// Each case runs on one character: first with values that must keep it in A, then with values that
// must move it to B. The holding values of the greater and less cases equal the threshold, which
// pins both comparisons as strict.
TEST(StateMachine, ConditionModesDecideTransitions) {
    struct Case {
        const char* name;
        ControllerConditionSpec condition;
        void (*hold)(Character&); // values under which the transition is not taken
        void (*go)(Character&);   // values under which it is (null: never)
        const char* reread;       // set after the controller was accepted: the condition reads this
    };
    // In the last two cases the values would satisfy a careless reading: Flag is true while the
    // condition names a parameter that does not exist, and Speed is 1.0, which is nonzero if taken
    // for a bool. Both must still leave the transition untaken.
    const Case cases[] = {
        {"if true",
         {ConditionMode::kIfTrue, "Flag", 0},
         [](Character& c) { c.Bool("Flag") = false; },
         [](Character& c) { c.Bool("Flag") = true; },
         nullptr},
        {"if false",
         {ConditionMode::kIfFalse, "Flag", 0},
         [](Character& c) { c.Bool("Flag") = true; },
         [](Character& c) { c.Bool("Flag") = false; },
         nullptr},
        {"greater, float",
         {ConditionMode::kGreater, "Speed", 0.5f},
         [](Character& c) { c.Float("Speed") = 0.5f; },
         [](Character& c) { c.Float("Speed") = 0.6f; },
         nullptr},
        {"less, float",
         {ConditionMode::kLess, "Speed", 0.5f},
         [](Character& c) { c.Float("Speed") = 0.5f; },
         [](Character& c) { c.Float("Speed") = 0.4f; },
         nullptr},
        {"greater, int",
         {ConditionMode::kGreater, "Mode", 2.0f},
         [](Character& c) { c.Int("Mode") = 2; },
         [](Character& c) { c.Int("Mode") = 3; },
         nullptr},
        {"less, int",
         {ConditionMode::kLess, "Mode", 2.0f},
         [](Character& c) { c.Int("Mode") = 2; },
         [](Character& c) { c.Int("Mode") = 1; },
         nullptr},
        {"equal",
         {ConditionMode::kEqual, "Mode", 2.0f},
         [](Character& c) { c.Int("Mode") = 3; },
         [](Character& c) { c.Int("Mode") = 2; },
         nullptr},
        {"not equal",
         {ConditionMode::kNotEqual, "Mode", 2.0f},
         [](Character& c) { c.Int("Mode") = 2; },
         [](Character& c) { c.Int("Mode") = -2; },
         nullptr},
        // Blobs are checked when the blocks are created; a condition changed since fails safely.
        {"missing parameter",
         {ConditionMode::kIfTrue, "Flag", 0},
         [](Character& c) { c.Bool("Flag") = true; },
         nullptr,
         "Nothing"},
        {"bool mode on a float",
         {ConditionMode::kIfTrue, "Flag", 0},
         [](Character& c) { c.Float("Speed") = 1.0f; },
         nullptr,
         "Speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the target state come the duration, 0 here so that one step completes the change,
        // and the exit time, 0 here so that the condition alone decides.
        const ControllerTransitionSpec toB[] = {{"AtoB", 1, 0.0f, 0.0f, &c.condition, 1}};
        const ControllerStateSpec states[] = {State("A", toB, 1), State("B")};
        const ControllerMachineSpec machine = {states, 2, 0, nullptr, 0};
        Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {HipsAt(1), HipsAt(2)});
        ASSERT_TRUE(character.Ready());
        // word1 holds the id of the parameter's name, so replacing it redirects the condition.
        // This has to come after Ready(), because the controller is checked when the character is
        // set up.
        if (c.reread != nullptr) {
            FirstCondition(*character.controller).word1 = AnimationRuntimeCore::NameId(c.reread);
        }
        c.hold(character);
        character.Step(0.1f);
        EXPECT_EQ(character.Machine().currentState, 0u);
        EXPECT_EQ(character.Machine().nextState, 2u) << "the state count outside a transition";
        if (c.go == nullptr) {
            continue;
        }
        c.go(character);
        character.Step(0.1f);
        EXPECT_EQ(character.Machine().currentState, 1u);
        EXPECT_EQ(character.Machine().inTransition, 0) << "a duration of 0 completes at once";
        EXPECT_EQ(character.Machine().nextState, 2u);
        // B holds the hips at 2, so the step that completes the transition already evaluates the
        // new state's clip instead of showing A for one more step.
        EXPECT_NEAR(character.Joint(kHips).translation.x, 2.0f, 1e-5f);
    }
}

// Expected times follow from quarter steps. With exit time 0.5 and the flag set from 0.75, the
// crossing at 0.5 finds the flag clear, at 0.75 the flag is set but nothing is crossed, and the
// next crossing is at 1.5. Without looping there is no second crossing, so the transition is not
// taken. An exit time of 1.25 is first reached in the second cycle.
TEST(StateMachine, ExitTimeIsCrossedOncePerCycleOfALoopingState) {
    const ControllerConditionSpec flag = {ConditionMode::kIfTrue, "Flag", 0};
    struct Case {
        const char* name;
        bool loop;
        float exitTime;
        const ControllerConditionSpec* condition;
        float flagAt;      // normalised time from which the flag is set
        float expectTaken; // normalised time of the step that takes it (0: never within 3 cycles)
    };
    const Case cases[] = {
        {"exit time alone", true, 0.75f, nullptr, 0.0f, 0.75f},
        {"conditions wait for the next cycle", true, 0.5f, &flag, 0.75f, 1.5f},
        {"a state that does not loop crosses once", false, 0.5f, &flag, 0.75f, 0.0f},
        {"exit time past one cycle", true, 1.25f, nullptr, 0.0f, 1.25f},
        {"no conditions and no exit time", true, 0.0f, nullptr, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The duration is nonzero so that the transition is still running after the step that
        // takes it, which lets the loop below see it. A null condition must go with a count of 0.
        const ControllerTransitionSpec toB[] = {
            {"AtoB", 1, 0.5f, c.exitTime, c.condition, c.condition ? 1u : 0u}};
        const ControllerStateSpec states[] = {State("A", toB, 1, c.loop), State("B")};
        const ControllerMachineSpec machine = {states, 2, 0, nullptr, 0};
        // A 2 second clip: steps of 0.5 s move the state by a quarter.
        Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {HipsAt(1, 2.0f), HipsAt(2)});
        ASSERT_TRUE(character.Ready());
        float taken = 0.0f;
        // Twelve quarter steps cover three cycles. A taken of 0 can stand for "not yet" because
        // the time is already 0.25 after the first step.
        for (int i = 1; i <= 12 && taken == 0.0f; ++i) {
            // 0.25 * i is the normalised time that this step will arrive at, so the flag is set
            // before the step that reaches flagAt. Quarters are exact in binary, so no rounding
            // shifts the comparison.
            character.Bool("Flag") = 0.25f * static_cast<float>(i) >= c.flagAt;
            character.Step(0.5f);
            if (character.Machine().inTransition != 0) {
                // During the transition A is still the current state, so this is A's time. It
                // counts on past 1 instead of wrapping, which is how 1.5 can be told from 0.5.
                taken = character.Machine().currentTime;
                EXPECT_EQ(character.Machine().nextState, 1u);
                EXPECT_EQ(character.Machine().transitionIndex, 0u);
            }
        }
        EXPECT_NEAR(taken, c.expectTaken, 1e-5f);
    }
}

// A lasts 1 s and the duration is 0.4, so each step of 0.1 after the starting one adds 0.25 to the
// weight. The starting step itself adds nothing: the first weight checked is 0.25, and the fourth
// further step completes the change.
TEST(StateMachine, TransitionWeightsRiseOverTheDurationAndSumToOne) {
    const ControllerConditionSpec flag = {ConditionMode::kIfTrue, "Flag", 0};
    const ControllerTransitionSpec toB[] = {{"AtoB", 1, 0.4f, 0.0f, &flag, 1}};
    const ControllerStateSpec states[] = {State("A", toB, 1), State("B")};
    const ControllerMachineSpec machine = {states, 2, 0, nullptr, 0};
    Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {HipsAt(0), HipsAt(1, 2.0f)});
    ASSERT_TRUE(character.Ready());
    character.Bool("Flag") = true;
    character.Step(0.1f);
    ASSERT_EQ(character.Machine().inTransition, 1);
    // Clearing the flag shows that conditions matter only for starting a transition. Once begun,
    // it runs to its end.
    character.Bool("Flag") = false;
    const float expected[] = {0.25f, 0.5f, 0.75f};
    for (float w : expected) {
        SCOPED_TRACE(w);
        character.Step(0.1f);
        const StateMachineWorkspace& machineWorkspace = character.MachineWorkspace();
        ASSERT_EQ(character.Machine().inTransition, 1);
        EXPECT_NEAR(machineWorkspace.transitionWeight, w, 1e-5f);
        ASSERT_EQ(machineWorkspace.current[0].count, 1u);
        ASSERT_EQ(machineWorkspace.next[0].count, 1u);
        EXPECT_EQ(machineWorkspace.next[0].slots[0], 1u) << "B's clip is the layer's second slot";
        // Each state's weights sum to 1 by themselves, and the transition weight splits the total
        // between the two. At w = 0.25 that is 1 * 0.75 + 1 * 0.25.
        const float sum =
            machineWorkspace.current[0].weights[0] * (1.0f - w) + machineWorkspace.next[0].weights[0] * w;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        // A holds the hips at 0 and B at 1, so the blended x equals the weight itself.
        EXPECT_NEAR(character.Joint(kHips).translation.x, w, 1e-5f);
        // Both states advance: B by 0.1 s of its 2 s each step.
        EXPECT_NEAR(character.Machine().nextTime, 0.05f * (w / 0.25f), 1e-5f);
    }
    // The fourth step brings the weight to 1. B becomes the current state and keeps the time it
    // gathered as the next one: four steps of 0.1 s over its 2 s length give 0.2, not a restart at
    // 0.
    character.Step(0.1f);
    EXPECT_EQ(character.Machine().inTransition, 0);
    EXPECT_EQ(character.Machine().currentState, 1u);
    EXPECT_EQ(character.Machine().nextState, 2u);
    EXPECT_EQ(character.MachineWorkspace().transitionWeight, 0.0f);
    EXPECT_EQ(character.MachineWorkspace().next[0].count, 0u);
    EXPECT_NEAR(character.Machine().currentTime, 0.2f, 1e-5f);
    EXPECT_NEAR(character.Joint(kHips).translation.x, 1.0f, 1e-5f);
}

// One flag satisfies both A's own transition to B and the machine's transition to C, so the order
// of testing decides. Had A's own been tested first, its duration of 0 would have put the machine
// in B within the same step.
TEST(StateMachine, AnyStateTransitionsComeFirstAndNeverReenterTheCurrentState) {
    const ControllerConditionSpec flag = {ConditionMode::kIfTrue, "Flag", 0};
    const ControllerTransitionSpec own[] = {{"AtoB", 1, 0.0f, 0.0f, &flag, 1}};
    const ControllerTransitionSpec any[] = {{"AnyToC", 2, 0.2f, 0.0f, &flag, 1}};
    const ControllerStateSpec states[] = {State("A", own, 1), State("B"), State("C")};
    const ControllerMachineSpec machine = {states, 3, 0, any, 1};
    Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {HipsAt(1), HipsAt(2), HipsAt(3)});
    ASSERT_TRUE(character.Ready());
    character.Bool("Flag") = true;
    character.Step(0.1f);
    // With three states, 2 is the index of C. The value for "no next state" would be 3 here.
    EXPECT_EQ(character.Machine().nextState, 2u);
    EXPECT_EQ(character.Machine().transitionIndex, 1u) << "machine transitions follow the state's own";
    character.Step(0.1f);
    character.Step(0.1f);
    EXPECT_EQ(character.Machine().currentState, 2u);
    EXPECT_EQ(character.Machine().inTransition, 0);
    // The flag is still set, so the machine's transition to C would fire again on each of these
    // steps if its target were not compared with the current state.
    for (int i = 0; i < 3; ++i) {
        character.Step(0.1f);
        EXPECT_EQ(character.Machine().inTransition, 0) << "C does not transition to itself";
    }
    EXPECT_NEAR(character.Joint(kHips).translation.x, 3.0f, 1e-5f);
}

TEST(StateMachine, PendingInputSetsEveryMachineTimeAndCompletesATransition) {
    const ControllerConditionSpec flag = {ConditionMode::kIfTrue, "Flag", 0};
    const ControllerTransitionSpec toB[] = {{"AtoB", 1, 1.0f, 0.0f, &flag, 1}};
    const ControllerStateSpec first[] = {State("A", toB, 1), State("B")};
    const ControllerStateSpec second[] = {State("Only")};
    const ControllerMachineSpec machines[] = {{first, 2, 0, nullptr, 0}, {second, 1, 0, nullptr, 0}};
    const ControllerLayerSpec layers[] = {
        kBaseLayer, {"Upper", 1, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask()}};
    ControllerBuildSpec spec = OneLayer(machines, layers);
    spec.layerCount = 2;
    spec.machineCount = 2;
    // The clips are handed out machine by machine: the first two go to A and B, the third to Only.
    Character character(GenericRig(), spec, {HipsAt(1), HipsAt(2), HipsAt(3)});
    ASSERT_TRUE(character.Ready());
    character.Bool("Flag") = true;
    // The first step starts the transition and the second brings its weight to 0.25, so it is well
    // short of completion when the pending input arrives.
    character.Step(0.25f);
    character.Step(0.25f);
    ASSERT_EQ(character.Machine(0).inTransition, 1);
    character.input->pendingInputFlag = 1;
    character.input->pendingInputValue = 0.3f;
    character.Step(0.25f);
    for (uint32_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(character.Machine(m).inTransition, 0);
        EXPECT_NEAR(character.Machine(m).currentTime, 0.3f, 1e-6f);
    }
    EXPECT_EQ(character.Machine(0).currentState, 1u);
    EXPECT_EQ(character.Machine(0).nextState, 2u);
}

// ---- blend trees, layers, curves ---------------------------------------------------------------------

TEST(StateMachine, OneDimensionalBlendWeighsTheNeighboursOfItsParameter) {
    // Weights are linear between the two thresholds around the parameter, and outside the range
    // the end clip takes everything. A speed of 2 lies halfway between 1 and 3, so x = 0.5 * 20 +
    // 0.5 * 40 = 30 and the length is 0.5 * 2 + 0.5 * 4 = 3. The thresholds are in ascending
    // order.
    const float thresholds[] = {0.0f, 1.0f, 3.0f};
    const ControllerStateSpec states[] = {{"Move", 1.0f, true, 3, "Speed", thresholds, nullptr, 0}};
    const ControllerMachineSpec machine = {states, 1, 0, nullptr, 0};
    const std::vector<Clip> clips = {HipsAt(10, 1.0f), HipsAt(20, 2.0f), HipsAt(40, 4.0f)};
    struct Case {
        const char* name;
        float speed;
        float hipsX;
        float length;
    };
    const Case cases[] = {
        {"below the first threshold", -1.0f, 10.0f, 1.0f},
        {"at the first", 0.0f, 10.0f, 1.0f},
        {"between the first two", 0.5f, 15.0f, 1.5f},
        {"between the last two", 2.0f, 30.0f, 3.0f},
        {"at the last", 3.0f, 40.0f, 4.0f},
        {"above the last", 5.0f, 40.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh character because the time checked below is that of a first step
        // from 0.
        Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), clips);
        ASSERT_TRUE(character.Ready());
        character.Float("Speed") = c.speed;
        character.Step(0.3f);
        const BlendResult& blend = character.MachineWorkspace().current[0];
        float sum = 0.0f;
        for (uint32_t i = 0; i < blend.count; ++i) {
            EXPECT_LT(blend.slots[i], 3u);
            sum += blend.weights[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_NEAR(character.Joint(kHips).translation.x, c.hipsX, 1e-4f);
        EXPECT_NEAR(character.Machine().currentLength, c.length, 1e-5f) << "the weighted mean of the lengths";
        // The length follows from the parameter before the time advances, so the first step
        // already uses the blended length: at speed 0.5 it is 0.3 / 1.5 = 0.2.
        EXPECT_NEAR(character.Machine().currentTime, 0.3f / c.length, 1e-5f);
    }
}

// Two machines, one per layer: the base holds Hips, Spine and Arm at x = 1; the upper layer (joint
// mask Spine 0.5, Arm 1) moves Spine and Arm, overriding or adding.
struct TwoLayers {
    // The members point at each other: machines at base and upper, layers at the mask arrays, and
    // spec at machines and layers. Use the object where it was built and keep it alive while spec
    // is in use, since a copy's pointers would still lead to the first object's arrays.
    ControllerStateSpec base[1] = {State("Base")};
    ControllerStateSpec upper[1] = {State("Upper")};
    ControllerMachineSpec machines[2] = {{base, 1, 0, nullptr, 0}, {upper, 1, 0, nullptr, 0}};
    const char* maskJoints[2] = {"Spine", "Arm"};
    float maskWeights[2] = {0.5f, 1.0f};
    ControllerLayerSpec layers[2];
    ControllerBuildSpec spec;

    // Layer 1 runs machine 1 and lists Spine and Arm. Hips is left out of the mask on purpose, so
    // that a test can check that a masked layer leaves it alone.
    explicit TwoLayers(int32_t upperMode) {
        layers[0] = kBaseLayer;
        layers[1] = {"Upper", 1, 0, upperMode, true, maskJoints, maskWeights, 2, BodyPartMask()};
        spec = OneLayer(machines, layers);
        spec.layerCount = 2;
        spec.machineCount = 2;
    }
};

Clip BaseClip() {
    Clip clip;
    clip.curves = {Constant("Hips", kAttributeLocalPosition, 0, 1.0f),
                   Constant("Spine", kAttributeLocalPosition, 0, 1.0f),
                   Constant("Arm", kAttributeLocalPosition, 0, 1.0f)};
    return clip;
}

TEST(StateMachine, OverrideLayerFollowsItsJointMaskAndWeight) {
    const TwoLayers controller(kLayerBlendOverride);
    Clip upper;
    upper.curves = {Constant("Hips", kAttributeLocalPosition, 0, 3.0f),
                    Constant("Spine", kAttributeLocalPosition, 0, 3.0f),
                    Constant("Arm", kAttributeLocalPosition, 0, 3.0f)};
    Character character(GenericRig(), controller.spec, {BaseClip(), upper});
    ASSERT_TRUE(character.Ready());
    EXPECT_EQ(character.LayerWeight(1), 1.0f) << "layer weights start at 1";
    const float weights[] = {0.0f, 0.5f, 1.0f};
    for (float w : weights) {
        SCOPED_TRACE(w);
        character.LayerWeight(1) = w;
        character.Step(0.1f);
        EXPECT_NEAR(character.Joint(kHips).translation.x, 1.0f, 1e-5f) << "outside the mask";
        EXPECT_NEAR(character.Joint(kSpine).translation.x, 1.0f + 2.0f * 0.5f * w, 1e-5f);
        EXPECT_NEAR(character.Joint(kArm).translation.x, 1.0f + 2.0f * w, 1e-5f);
        // Undriven components and joints keep the default pose and get no mask bits.
        EXPECT_NEAR(character.Joint(kSpine).translation.y, 0.5f, 1e-6f);
        ExpectNear4(character.Joint(kHand).translation, kJoints[kHand].pose.translation, 1e-6f);
        EXPECT_EQ(character.JointMask(kHand), 0u);
        // The mask is expected even at layer weight 0, because the base layer's clip drives this
        // joint as well.
        EXPECT_EQ(character.JointMask(kArm), 0x1000u);
    }
}

// An additive layer contributes the difference from the clip's first frame, not the sampled value.
// Arm is 1.0 at the middle against 0.5 at the start, so at full weight 0.5 is added to the base's
// 1, giving 1.5. At weight 0.5 it is 1.25.
TEST(StateMachine, AdditiveLayerAddsItsMotionOverItsFirstFrame) {
    const TwoLayers controller(kLayerBlendAdditive);
    Clip upper;
    // First frame 0.5 (the reference), 1.0 at the middle of the clip.
    upper.curves = {Ramp("Arm", kAttributeLocalPosition, 0, 0.5f, 1.5f),
                    Ramp("Spine", kAttributeLocalScale, 1, 1.0f, 3.0f)};
    Character character(GenericRig(), controller.spec, {BaseClip(), upper});
    ASSERT_TRUE(character.Ready());
    const float weights[] = {1.0f, 0.5f};
    for (float w : weights) {
        SCOPED_TRACE(w);
        character.LayerWeight(1) = w;
        // Setting the time and then stepping by 0 samples exactly the middle of the clip. It is
        // repeated in each pass so that the two weights are compared at the same moment.
        character.input->pendingInputFlag = 1;
        character.input->pendingInputValue = 0.5f;
        character.Step(0.0f);
        EXPECT_NEAR(character.Joint(kArm).translation.x, 1.0f + 0.5f * w, 1e-4f);
        // Spine: mask weight 0.5; scale 2 over a reference of 1.
        EXPECT_NEAR(character.Joint(kSpine).scale.y, 1.0f + 0.5f * w, 1e-4f);
        EXPECT_NEAR(character.Joint(kSpine).translation.x, 1.0f, 1e-5f) << "the base layer's value";
        // The bits of both layers are joined: the position comes from the base clip and the scale
        // from the additive one.
        EXPECT_EQ(character.JointMask(kSpine), 0x1000u | 0x200000u);
    }
}

TEST(StateMachine, ParameterCurvesWriteTheWeightedMeanOfTheirClips) {
    const float thresholds[] = {0.0f, 1.0f};
    const ControllerStateSpec states[] = {{"Move", 1.0f, true, 2, "Speed", thresholds, nullptr, 0}};
    const ControllerMachineSpec machine = {states, 1, 0, nullptr, 0};
    Clip rising = HipsAt(0);
    rising.curves.push_back(Ramp("Curve", kAttributeParameter, 0, 0.0f, 1.0f));
    // Count is an int parameter, so this curve checks that a name match is not enough to be
    // written.
    rising.curves.push_back(Constant("Count", kAttributeParameter, 0, 7.0f));
    Clip constant = HipsAt(0);
    constant.curves.push_back(Constant("Curve", kAttributeParameter, 0, 3.0f));
    Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {rising, constant});
    ASSERT_TRUE(character.Ready());
    character.Float("Speed") = 0.25f;
    character.Step(0.4f);
    EXPECT_NEAR(character.Float("Curve"), 0.75f * 0.4f + 0.25f * 3.0f, 1e-4f);
    EXPECT_EQ(character.Int("Count"), 0) << "only float parameters take curve values";
}

TEST(StateMachine, MissingClipsLeaveTheDefaultPose) {
    const float thresholds[] = {0.0f, 1.0f};
    const ControllerStateSpec states[] = {{"Move", 1.0f, true, 2, "Speed", thresholds, nullptr, 0}};
    const ControllerMachineSpec machine = {states, 1, 0, nullptr, 0};
    Clip absent;
    absent.present = false;

    Character none(GenericRig(), OneLayer(&machine, &kBaseLayer), {absent, absent});
    ASSERT_TRUE(none.Ready());
    none.Float("Speed") = 0.5f;
    none.Step(0.1f);
    for (uint32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        ExpectNear4(none.Joint(j).translation, kJoints[j].pose.translation, 1e-6f);
        ExpectNear4(none.Joint(j).rotation, Float4::IdentityRotation(), 1e-6f);
        EXPECT_EQ(none.JointMask(j), 0u);
    }
    EXPECT_NEAR(none.Machine().currentLength, 1.0f, 1e-6f) << "a state without clips lasts 1 s";

    // Half the blend is missing: the present clip moves the hips half way from the default.
    Character half(GenericRig(), OneLayer(&machine, &kBaseLayer), {HipsAt(2), absent});
    ASSERT_TRUE(half.Ready());
    half.Float("Speed") = 0.5f;
    half.Step(0.1f);
    EXPECT_NEAR(half.Joint(kHips).translation.x, 1.0f, 1e-5f);
    EXPECT_EQ(half.JointMask(kHips), 0x1000u);

    // Without tables at all the step still runs on the default pose.
    half.Advance(0.1f);
    AnimationRuntimeCore::EvaluateStateClips(*half.rig, *half.input, *half.workspace, *half.memory,
                                             *half.output, *half.controller, nullptr, nullptr);
    EXPECT_NEAR(half.Joint(kHips).translation.x, 0.0f, 1e-6f);
    EXPECT_EQ(half.JointMask(kHips), 0u);
}

// ---- root motion -------------------------------------------------------------------------------------

TEST(StateMachine, RootDeltaWrapsAcrossTheLoopEndAndMovesTheRoot) {
    const ControllerStateSpec states[] = {State("Walk")};
    const ControllerMachineSpec machine = {states, 1, 0, nullptr, 0};
    Clip walk;
    walk.curves = {Ramp("", kAttributeBodyPosition, 0, 0.0f, 2.0f),
                   Constant("", kAttributeBodyPosition, 1, 1.0f),
                   Constant("", kAttributeBodyRotation, 3, 1.0f)};
    Character character(GenericRig(), OneLayer(&machine, &kBaseLayer), {walk});
    ASSERT_TRUE(character.Ready());
    character.memory->rootRotation = YawRotation(90.0f);
    character.Step(0.45f);
    character.Step(0.45f);
    EXPECT_NEAR(character.workspace->rootDelta.translation.x, 0.9f, 1e-4f);
    // 0.9 to 1.1: 0.2 to the loop end and 0.2 after it.
    character.Step(0.2f);
    EXPECT_NEAR(character.workspace->rootDelta.translation.x, 0.4f, 1e-4f);
    ExpectNear4(character.workspace->rootDelta.rotation, Float4::IdentityRotation());
    // Turned 90 degrees about y, the root walks along -z.
    ExpectNear4(character.memory->rootPosition, Float4(0.0f, 0.0f, -2.2f, 0.0f), 1e-3f);
    EXPECT_NEAR(character.memory->elapsedTime, 1.1f, 1e-5f);
    EXPECT_NEAR(character.workspace->motionScalar, 0.4f / 0.2f, 1e-3f);
}

const RigJointSpec kHumanJoints[] = {
    {"", -1, TransformTRS()},
    {"Hips", 0, TransformTRS(Float4(0, 1, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0))},
};

TEST(StateMachine, CompleteStateStepIntegratesTheRootAndWritesWorldBodyAndGoals) {
    RigBuildSpec rig;
    rig.joints = kHumanJoints;
    rig.jointCount = 2;
    rig.humanoid = true;
    rig.humanScale = 2.0f;
    const ControllerStateSpec states[] = {State("Idle")};
    const ControllerMachineSpec machine = {states, 1, 0, nullptr, 0};
    struct Case {
        const char* name;
        bool fromClips;
        float step;
    };
    const Case cases[] = {{"flags set", true, 0.5f}, {"flags clear", false, 0.5f}, {"step 0", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Character character(rig, OneLayer(&machine, &kBaseLayer), {HipsAt(0)});
        ASSERT_TRUE(character.Ready());
        RigWorkspace& w = *character.workspace;
        RigMemory& m = *character.memory;
        character.input->stepValue = c.step;
        character.input->bodyFromClips = c.fromClips ? 1 : 0;
        character.input->goalsFromClips = c.fromClips ? 1 : 0;
        m.rootPosition = Float4(1, 0, 0, 0);
        w.rootDelta = TransformTRS(Float4(1, 0, 0, 0), YawRotation(90.0f), Float4(1, 1, 1, 0));
        w.evaluatedBodyPosition = Float4(0, 1, 0.5f, 0);
        w.evaluatedBodyRotation = YawRotation(-90.0f);
        AnimationRuntimeCore::ResetHumanPose(*w.humanPose);
        w.humanPose->slots[kHumanSlotGoalPosition + 3] = 0.1f; // goal 1
        w.humanPose->slots[kHumanSlotGoalPosition + 5] = 0.2f;
        const Float4 untouched(7, 7, 7, 0);
        w.bodyPosition = untouched;
        w.goals[1].position = untouched;
        AnimationRuntimeCore::CompleteStateStep(*character.rig, *character.input, w, m, *character.output);

        ExpectNear4(m.rootPosition, Float4(3, 0, 0, 0));
        ExpectNear4(m.rootRotation, YawRotation(90.0f));
        EXPECT_NEAR(m.elapsedTime, c.step, 1e-6f);
        ExpectNear4(m.referenceOffset, Float4(0, 0, 0.5f, 0));
        EXPECT_NEAR(w.motionScalar, c.step > 0.0f ? 2.0f / c.step : 0.0f, 1e-5f);
        if (!c.fromClips) {
            ExpectNear4(w.bodyPosition, untouched);
            ExpectNear4(w.goals[1].position, untouched);
            continue;
        }
        // Rotated 90 degrees about y, x goes to -z and z to x.
        ExpectNear4(w.bodyPosition, Float4(3.5f, 1, 0, 0));
        ExpectNear4(w.bodyRotation, Float4::IdentityRotation());
        ExpectNear4(w.goals[1].position, Float4(3.4f, 0, -0.2f, 0));
        const Float4 actual =
            QuaternionMultiply(AnimationRuntimeCore::GoalRotationOffset(1), w.goals[1].rotation);
        EXPECT_NEAR(std::fabs(Float4Dot(actual, YawRotation(90.0f))), 1.0f, 1e-5f);
    }
}

TEST(StateMachine, HumanPosesBlendThroughBodyPartMasksIntoTheWorkspace) {
    const int32_t bone = AnimationRuntimeCore::BodyMuscleToBone(10);
    ASSERT_GE(bone, 0);
    const int32_t otherBone = AnimationRuntimeCore::BodyMuscleToBone(3);
    ASSERT_NE(bone, otherBone);
    const ControllerStateSpec base[] = {State("Base")};
    const ControllerStateSpec upper[] = {State("Upper")};
    const ControllerMachineSpec machines[] = {{base, 1, 0, nullptr, 0}, {upper, 1, 0, nullptr, 0}};
    const ControllerLayerSpec layers[] = {
        kBaseLayer,
        {"Upper", 1, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask{{1u << bone, 0}}}};
    ControllerBuildSpec spec = OneLayer(machines, layers);
    spec.layerCount = 2;
    spec.machineCount = 2;
    Clip baseClip;
    // The body stands at (2, 1, 1) turned a quarter about y; goal 0 one unit further along x.
    const Float4 quarter = YawRotation(90.0f);
    baseClip.curves = {Constant("", kAttributeBodyPosition, 0, 2.0f),
                       Constant("", kAttributeBodyPosition, 1, 1.0f),
                       Constant("", kAttributeBodyPosition, 2, 1.0f),
                       Constant("", kAttributeBodyRotation, 1, quarter.y),
                       Constant("", kAttributeBodyRotation, 3, quarter.w),
                       Constant("", kAttributeGoalPosition, 0, 3.0f),
                       Constant("", kAttributeGoalPosition, 2, 1.0f),
                       Constant("", kAttributeBodyMuscle, 3, 0.2f)};
    Clip upperClip;
    upperClip.curves = {Constant("", kAttributeBodyPosition, 1, 5.0f),
                        Constant("", kAttributeBodyMuscle, 3, 0.9f),
                        Constant("", kAttributeBodyMuscle, 10, 0.8f)};
    Character character(core_test::HumanoidRigSpec(), spec, {baseClip, upperClip});
    ASSERT_TRUE(character.Ready());
    character.LayerWeight(1) = 0.5f;
    character.Step(0.1f);
    const HumanPose& human = *character.workspace->humanPose;
    EXPECT_NEAR(human.slots[kHumanSlotBodyMuscle + 3], 0.2f, 1e-5f) << "another bone's muscle";
    EXPECT_NEAR(human.slots[kHumanSlotBodyMuscle + 10], 0.4f, 1e-5f);
    // Seen from the clip's root: the body above it, unturned; the goal turned into the root's frame.
    ExpectNear4(character.workspace->evaluatedBodyPosition, Float4(0, 1, 0, 0), 1e-5f);
    ExpectNear4(character.workspace->evaluatedBodyRotation, Float4::IdentityRotation(), 1e-5f);
    ExpectNear4(Float4(human.slots[kHumanSlotGoalPosition], human.slots[kHumanSlotGoalPosition + 1],
                       human.slots[kHumanSlotGoalPosition + 2], 0.0f),
                Float4(0, 0, 1, 0), 1e-5f);
}

// ---- SSE and scalar ------------------------------------------------------------------------------------

std::vector<TransformTRS> StepTwoLayers(bool simd) {
    AnimationRuntimeCore::SetSimdEnabled(simd);
    const TwoLayers controller(kLayerBlendAdditive);
    Clip base = BaseClip();
    base.curves.push_back(Ramp("Arm", kAttributeLocalRotation, 1, 0.0f, 0.5f));
    base.curves.push_back(Ramp("Arm", kAttributeLocalRotation, 3, 1.0f, 0.8f));
    Clip upper;
    upper.curves = {Ramp("Arm", kAttributeLocalPosition, 0, 0.5f, 1.5f),
                    Ramp("Spine", kAttributeLocalScale, 1, 1, 3),
                    Ramp("Arm", kAttributeLocalRotation, 0, 0.0f, 0.3f)};
    Character character(GenericRig(), controller.spec, {base, upper});
    std::vector<TransformTRS> out;
    if (character.Ready()) {
        character.LayerWeight(1) = 0.7f;
        character.Step(0.3f);
        character.Step(0.3f);
        out.assign(character.workspace->evaluatedPose, character.workspace->evaluatedPose + 5);
    }
    AnimationRuntimeCore::SetSimdEnabled(true);
    return out;
}

TEST(StateMachine, SseAndScalarStepsAgree) {
    const std::vector<TransformTRS> sse = StepTwoLayers(true);
    const std::vector<TransformTRS> scalar = StepTwoLayers(false);
    ASSERT_EQ(sse.size(), 5u);
    ASSERT_EQ(scalar.size(), 5u);
    for (uint32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        ExpectNear4(sse[j].translation, scalar[j].translation, 1e-5f);
        ExpectNear4(sse[j].rotation, scalar[j].rotation, 1e-5f);
        ExpectNear4(sse[j].scale, scalar[j].scale, 1e-5f);
    }
}

} // namespace

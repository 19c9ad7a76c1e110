// Initialize and Cleanup of the animation-state component on a character: every block made and
// given back, the links to the rig and the controller, the reports of the binding, failures at each
// step, the asset messages that run Cleanup, the post-load hook and the destructor.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "animation/runtime_core/runtime_reports.h"
#include "core/objects/object_registry.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// Rotations are compared lane by lane with this slack, because the value has been combined from
// the parent's and the entity's transforms. The positions in the same test are small whole
// numbers, which floats hold exactly, so they are compared without slack.
constexpr float kRotationTolerance = 1e-6f;

// Keeps the pieces of the latest scene in members, so that a test can still ask the rig for its
// dependents and the controller for its users after the component has let go of them. Generic
// overwrites these members on each call, which is why the tests that loop destroy the entity
// before the next round.
class AnimationStateInitializeTest : public AnimationStateSceneTest {
protected:
    // The generic character with the single-state controller playing a clip of the pelvis.
    AnimationStateComponent* Generic(int32_t culling = 0) {
        // Character and rig are built from the same spec, so the binding finds a transform for the
        // rig's joint names and logs nothing.
        character_ = MakeCharacter(core_test::GenericRigSpec());
        rig_ = MakeRig(core_test::GenericRigSpec());
        clip_ = MakeClip("idle", {"Pelvis"});
        controller_ = MakeController(single_.Spec(), {clip_});
        // Adding the component to an active entity already runs Initialize, so callers get it
        // running. With culling 0 it counts as visible without a renderer; the destructor test
        // passes another mode to bring the visibility callback into play.
        return AddAnimationState(character_, rig_, controller_, culling);
    }

    // Mostly used negated after a Cleanup, where a single pointer left over is enough to fail. The
    // controller workspace is not part of the answer, so the first test checks that one
    // separately.
    static bool HoldsAnyBlock(const AnimationStateComponent& c) {
        return c.GetMemory() != nullptr || c.GetInput() != nullptr || c.GetOutput() != nullptr ||
               c.GetWorkspace() != nullptr || c.GetControllerMemory() != nullptr;
    }

    // The user list holds intrusive nodes rather than components, so each node is mapped back to
    // its owner before the comparison. The walk has no early exit; the "found ||" keeps an earlier
    // hit from being overwritten by a later node.
    static bool IsControllerUser(ControllerAsset& controller, const AnimationStateComponent* c) {
        bool found = false;
        controller.Users().ForEach(
            [&](IntrusiveListNode* node) { found = found || ControllerUserNode::OwnerOf(node) == c; });
        return found;
    }

    // A member and not a local of Generic, because several tests build further controllers from
    // the same spec in their own bodies.
    SingleStateController single_;
    SceneEntity* character_ = nullptr;
    RigAsset* rig_ = nullptr;
    KeyframeClip* clip_ = nullptr;
    ControllerAsset* controller_ = nullptr;
};

// Works with snapshots of the memory categories instead of byte counts, so it does not depend on
// block sizes. There are two baselines: "none" before the component exists, and "componentOnly"
// once it exists but holds no blocks. The rig, the controller and the entity are still alive at
// the final comparison with "none", so that comparison also relies on them not being counted in
// these categories.
TEST_F(AnimationStateInitializeTest, InitializeMakesEveryBlockAndCleanupGivesEveryByteBack) {
    const CategoryUse none = AnimationStateCategoryUse();
    LogCapture log;
    AnimationStateComponent* c = Generic();
    ASSERT_TRUE(c->IsInitialised());
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_NE(c->GetInput(), nullptr);
    EXPECT_NE(c->GetWorkspace(), nullptr);
    EXPECT_NE(c->GetOutput(), nullptr);
    EXPECT_NE(c->GetControllerWorkspace(), nullptr);
    // The rig memory and the component must name one and the same controller memory. If they
    // differed, a state written through one of them would not be seen through the other.
    EXPECT_EQ(c->GetMemory()->controllerMemory.Peek(), c->GetControllerMemory());
    EXPECT_EQ(c->GetRigData(), rig_->GetRigData());
    EXPECT_EQ(c->GetControllerData(), controller_->GetData());
    EXPECT_FALSE(c->IsHumanoidRig());
    EXPECT_TRUE(c->IsVisible()) << "culling 0";
    EXPECT_FALSE(rig_->Dependents().IsEmpty());
    EXPECT_TRUE(IsControllerUser(*controller_, c));

    c->Cleanup();
    EXPECT_FALSE(c->IsInitialised());
    EXPECT_FALSE(HoldsAnyBlock(*c));
    EXPECT_EQ(c->GetControllerWorkspace(), nullptr);
    // This pointer leads to the rig asset's own data, not to a block the component made, so
    // keeping it is no leak and HoldsAnyBlock leaves it out.
    EXPECT_EQ(c->GetRigData(), rig_->GetRigData()) << "the blob pointers outlive Cleanup";
    EXPECT_TRUE(rig_->Dependents().IsEmpty());
    EXPECT_TRUE(controller_->Users().IsEmpty());
    const CategoryUse componentOnly = AnimationStateCategoryUse();

    // Again: the same blocks, all of them given back.
    ASSERT_TRUE(c->Initialize());
    EXPECT_NE(AnimationStateCategoryUse(), componentOnly);
    // There is no Cleanup between the two calls on purpose. If the second Initialize did not free
    // the first set of blocks, the single Cleanup that follows would free one set only and the use
    // would stay above componentOnly.
    ASSERT_TRUE(c->Initialize()) << "initialising again cleans up first";
    c->Cleanup();
    EXPECT_EQ(AnimationStateCategoryUse(), componentOnly);

    // The component is destroyed while it holds all its blocks and both links, so the destructor
    // itself has to free and unlink them.
    ASSERT_TRUE(c->Initialize());
    DestroyComponent(c);
    EXPECT_EQ(AnimationStateCategoryUse(), none);
    EXPECT_TRUE(rig_->Dependents().IsEmpty());
    EXPECT_TRUE(controller_->Users().IsEmpty());
}

// The parent stands at x = 10 and the entity at local (1, 2, 3), so the world position is (11, 2,
// 3). A root taken from the local position would show x = 1 and fail.
TEST_F(AnimationStateInitializeTest, TheRootStartsAtTheEntitysWorldPose) {
    character_ = MakeCharacter(core_test::GenericRigSpec());
    SceneEntity* parent = NewEntity("parent");
    TransformComponent* parentTransform = AddComponent<TransformComponent>(parent);
    parentTransform->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    ASSERT_TRUE(character_->GetTransform()->SetParent(parentTransform));
    character_->GetTransform()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    character_->GetTransform()->SetLocalRotation(core_test::QuarterTurn(1));
    // The component comes after the transforms are set, since adding it runs Initialize, and that
    // is the moment the pose is copied into the memory block.
    AnimationStateComponent* c =
        AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()),
                          MakeController(single_.Spec(), {MakeClip("idle", {"Pelvis"})}));
    ASSERT_TRUE(c->IsInitialised());
    const RigMemory& memory = *c->GetMemory();
    EXPECT_EQ(memory.rootPosition.x, 11.0f);
    EXPECT_EQ(memory.rootPosition.y, 2.0f);
    EXPECT_EQ(memory.rootPosition.z, 3.0f);
    // The position is stored in four lanes, and the unused one has to be exactly 0.
    EXPECT_EQ(memory.rootPosition.w, 0.0f);
    const Float4 expected = core_test::QuarterTurn(1);
    EXPECT_NEAR(memory.rootRotation.x, expected.x, kRotationTolerance);
    EXPECT_NEAR(memory.rootRotation.y, expected.y, kRotationTolerance);
    EXPECT_NEAR(memory.rootRotation.z, expected.z, kRotationTolerance);
    EXPECT_NEAR(memory.rootRotation.w, expected.w, kRotationTolerance);
}

// The controller mixes clips with data, one clip without data (the third argument of MakeClip is
// false) and an empty slot. Only the clip without data may be reported: the total of one shows
// that the null slot is skipped quietly.
TEST_F(AnimationStateInitializeTest, AClipWithoutMotionDataIsReportedOnceAndInitialisationGoesOn) {
    character_ = MakeCharacter(core_test::GenericRigSpec());
    KeyframeClip* empty = MakeClip("bare", {"Pelvis"}, false);
    const core_test::ControllerContent content;
    ControllerAsset* controller = MakeController(
        content.Spec(), {MakeClip("idle", {"Pelvis"}), empty, nullptr, MakeClip("b", {"Torso"})});
    LogCapture log;
    AnimationStateComponent* c =
        AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()), controller);
    ASSERT_TRUE(c->IsInitialised());
    ASSERT_EQ(log.Count(), 1u);
    const CapturedLog report = log.Entries()[0];
    EXPECT_EQ(report.line, kAnimationStateLineClipWithoutBlob);
    EXPECT_EQ(report.mode, kLogModeRefusal);
    EXPECT_EQ(report.objectId, c->GetId());
    EXPECT_NE(report.text.find("'bare'"), std::string::npos) << report.text;
    // Every initialisation reports it again.
    ASSERT_TRUE(c->Initialize());
    // The capture still holds the report of the first initialisation, so one more makes two.
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineClipWithoutBlob, kLogModeRefusal), 2u);
}

// What the binding reports while Initialize runs.
TEST_F(AnimationStateInitializeTest, TheBindingReportsItsLinesWithTheirModesAndObjects) {
    // Joint 0 has an empty name too, but that alone is accepted: the disordered rig further down
    // has the same nameless joint 0 and its names bind. The nameless joint 2 is what stops the
    // binding here.
    const RigJointSpec unnamed[] = {{"", -1, core_test::Pose(0, 0, 0)},
                                    {"Pelvis", 0, core_test::Pose(0, 1, 0)},
                                    {"", 1, core_test::Pose(0, 1, 0)}};
    RigBuildSpec unnamedSpec;
    unnamedSpec.joints = unnamed;
    unnamedSpec.jointCount = 3;
    // One row gives a rig, a character and a clip that disagree in one respect, and the report
    // expected for it. In this table the warning and the refusals let the initialisation go on;
    // only the row with the error mode ends without an initialised component.
    struct Case {
        const char* what;
        RigBuildSpec rig;
        CharacterOptions options;
        bool humanoidClip;
        bool clipHasBlob;
        const char* clipJoint;
        int line;
        int mode;
        bool componentsId; // else object id 0
        bool initialises;
    };
    CharacterOptions withoutTorso;
    withoutTorso.droppedJoints = {2};
    // The last two rows differ only in whether the clip has data, and expect the same report. The
    // check of the clip's kind therefore must not depend on the data being there.
    const Case cases[] = {
        {"a joint without a transform", core_test::GenericRigSpec(), withoutTorso, false, true, "Pelvis",
         kAnimationStateLineJointNotFound, kLogModeWarning, false, true},
        {"a joint without a name", unnamedSpec, CharacterOptions(), false, true, "Pelvis",
         kAnimationStateLineJointWithoutName, kLogModeError, true, false},
        {"a generic clip on human joints", core_test::HumanoidRigSpec(), CharacterOptions(), false, true,
         "Hips", kAnimationStateLineHumanCurvesOnGeneric, kLogModeRefusal, true, true},
        {"a humanoid clip on a generic rig", core_test::GenericRigSpec(), CharacterOptions(), true, true,
         "Pelvis", kAnimationStateLineHumanoidClipOnGeneric, kLogModeRefusal, true, true},
        {"a humanoid clip without data on a generic rig", core_test::GenericRigSpec(), CharacterOptions(),
         true, false, "Pelvis", kAnimationStateLineHumanoidClipOnGeneric, kLogModeRefusal, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneEntity* hero = MakeCharacter(c.rig, c.options);
        KeyframeClip* clip =
            MakeClip("clip", {c.clipJoint}, c.clipHasBlob, c.humanoidClip ? kClipKindHumanoid : 0);
        ControllerAsset* controller = MakeController(single_.Spec(), {clip});
        RigAsset* rig = MakeRig(c.rig);
        // The capture has to be open before the component is added, because the binding runs, and
        // reports, inside that call.
        LogCapture log;
        AnimationStateComponent* component = AddAnimationState(hero, rig, controller);
        EXPECT_EQ(component->IsInitialised(), c.initialises);
        // Counted by line and mode, not in total, so a row may log other lines as well. For the
        // same reason the loop below looks at the object id only on entries of the expected line.
        ASSERT_EQ(StateLogCount(log, c.line, c.mode), 1u);
        for (const CapturedLog& entry : log.Entries()) {
            if (entry.line == c.line)
                EXPECT_EQ(entry.objectId, c.componentsId ? component->GetId() : 0);
        }
        DestroyEntity(hero);
    }
}

// The binding step is called directly because Initialize would not get this far: with rig id 0 it
// returns false without logging anything.
TEST_F(AnimationStateInitializeTest, BindingWithoutRigDataReportsIt) {
    AnimationStateComponent* c = Generic();
    c->SetRigId(0);
    LogCapture log;
    EXPECT_FALSE(c->BindJointsToTransforms());
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineNoRigData, kLogModeError), 1u);
}

// Each failing step keeps what the steps before it made until the next Cleanup.
TEST_F(AnimationStateInitializeTest, AFailureKeepsWhatWasMadeUntilCleanupGivesItBack) {
    // Joint 1's parent comes after it: the core refuses the rig; the names still bind.
    const RigJointSpec disordered[] = {{"", -1, core_test::Pose(0, 0, 0)},
                                       {"Pelvis", 2, core_test::Pose(0, 1, 0)},
                                       {"Torso", 0, core_test::Pose(0, 1, 0)}};
    RigBuildSpec refusedSpec;
    refusedSpec.joints = disordered;
    refusedSpec.jointCount = 3;
    // A row spoils a component that has been cleaned up but is otherwise complete, so the next
    // Initialize fails at one known step. Refusals by the core are reported through the component;
    // an absent controller, or one without data, fails quietly.
    struct Case {
        const char* what;
        std::function<void(AnimationStateComponent&)> spoil;
        int reportLine; // what the component reports for the core, 0 for nothing
    };
    const Case cases[] = {
        {"a rig the core refuses",
         [&](AnimationStateComponent& c) { c.SetRigId(MakeRig(refusedSpec, "refused")->GetId()); },
         kAnimationStateLineRigRefused},
        {"no controller", [](AnimationStateComponent& c) { c.SetControllerId(0); }, 0},
        {"a controller without data",
         [](AnimationStateComponent& c) { c.SetControllerId(NewObject(ControllerAsset::kTypeId)->GetId()); },
         0},
        {"a controller the core refuses",
         [&](AnimationStateComponent& c) {
             ControllerAsset* spoilt = MakeController(single_.Spec(), {}, "spoilt");
             // Sends layer 0 to state machine 9, which this single-state controller does not have.
             // The data is changed in place before the component is given the controller, so
             // Initialize is the first to meet it.
             spoilt->GetData()->layers.Peek()[0].Peek()->stateMachineIndex = 9;
             c.SetControllerId(spoilt->GetId());
         },
         kAnimationStateLineControllerRefused},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AnimationStateComponent* c = Generic();
        // Generic has already initialised the component. Its blocks are dropped first so that the
        // baseline covers the bare component and later growth comes from the failing Initialize
        // alone.
        c->Cleanup();
        const CategoryUse componentOnly = AnimationStateCategoryUse();
        k.spoil(*c);
        LogCapture log;
        {
            // The recorder is the core's report sink when Initialize is entered. Initialize has to
            // put its own sink in place and restore this one even when it fails; the Report call
            // afterwards proves it by arriving here as the only entry.
            core_test::ReportRecorder reports;
            EXPECT_FALSE(c->Initialize());
            EXPECT_TRUE(reports.Entries().empty())
                << "the core reports to the component while it initialises";
            AnimationRuntimeCore::Report(kRuntimeReportOutOfMemory, "after");
            EXPECT_EQ(reports.Entries().size(), 1u) << "and to the sink before it afterwards";
        }
        if (k.reportLine != 0) {
            // An assertion that ends the test, since the next line reads entry 0 and an empty log
            // has none.
            ASSERT_EQ(StateLogCount(log, k.reportLine, kLogModeRefusal), 1u);
            EXPECT_EQ(log.Entries()[0].objectId, c->GetId());
        } else {
            EXPECT_EQ(log.Count(), 0u);
        }
        // The rig's blocks come before the controller is looked at: they stay until Cleanup.
        EXPECT_FALSE(c->IsInitialised());
        // This holds for the refused rig as well, so the input block is made before the core
        // judges the rig.
        EXPECT_NE(c->GetInput(), nullptr);
        EXPECT_NE(AnimationStateCategoryUse(), componentOnly);
        c->Cleanup();
        EXPECT_FALSE(HoldsAnyBlock(*c));
        EXPECT_EQ(AnimationStateCategoryUse(), componentOnly);
        DestroyEntity(character_);
    }
}

// Nobody calls Cleanup after act runs: the change has to travel from the asset to the component
// through the links made by Initialize. A clip has no direct link to the component, so its message
// passes through the controller.
TEST_F(AnimationStateInitializeTest, AssetMessagesRunCleanupAndTheNextInitializeWorksAgain) {
    struct Case {
        const char* what;
        std::function<void()> act;
        // False where the action destroys an asset. The members may then point at a deleted
        // object, so the checks that read them and the new Initialize are left out.
        bool assetsRemain;
    };
    // The lambdas capture "this" and read the members only when they run. Copying the pointers
    // here would not work, because Generic fills the members anew in each round.
    const Case cases[] = {
        {"the controller's data changed", [this] { controller_->OnDataChanged(0); }, true},
        {"a clip of the controller changed", [this] { clip_->InvalidateTimeRange(); }, true},
        {"the rig's data changed", [this] { rig_->PostLoad(0); }, true},
        {"a clip of the controller goes away", [this] { DestroyObject(clip_); }, false},
        {"the controller goes away", [this] { DestroyObject(controller_); }, false},
        {"the rig goes away", [this] { DestroyObject(rig_); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AnimationStateComponent* c = Generic();
        ASSERT_TRUE(c->IsInitialised());
        c->Cleanup();
        const CategoryUse componentOnly = AnimationStateCategoryUse();
        ASSERT_TRUE(c->Initialize());
        k.act();
        EXPECT_FALSE(c->IsInitialised());
        EXPECT_FALSE(HoldsAnyBlock(*c));
        EXPECT_EQ(AnimationStateCategoryUse(), componentOnly);
        if (k.assetsRemain) {
            // Both lists must be empty whichever asset sent the message: Cleanup cuts the link to
            // the other asset too. The Initialize that follows shows that the component can link
            // itself again.
            EXPECT_TRUE(rig_->Dependents().IsEmpty());
            EXPECT_TRUE(controller_->Users().IsEmpty());
            EXPECT_TRUE(c->Initialize());
        }
        DestroyEntity(character_);
    }
}

TEST_F(AnimationStateInitializeTest, ThePostLoadHookInitialisesOnlyOnAnActiveEntity) {
    character_ = MakeCharacter(core_test::GenericRigSpec());
    // Must come before the component is added; on an active entity the component would be
    // initialised straight away.
    character_->SetActive(false);
    AnimationStateComponent* c =
        AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()),
                          MakeController(single_.Spec(), {MakeClip("idle", {"Pelvis"})}));
    EXPECT_FALSE(c->IsInitialised());
    // An index of -1 means that the component is not in list A. Activation initialises it and
    // enters it as the first one, at index 0.
    EXPECT_EQ(c->GetListAIndex(), -1);
    character_->SetActive(true);
    EXPECT_TRUE(c->IsInitialised());
    EXPECT_EQ(c->GetListAIndex(), 0);
}

TEST_F(AnimationStateInitializeTest, ChangingTheRigOrTheControllerInitialisesAgainAtOnce) {
    AnimationStateComponent* c = Generic();
    RigAsset* other = MakeRig(core_test::GenericRigSpec(), "other");
    // SetRig acts at once, whereas the tests that use SetRigId call Initialize themselves. The
    // dependent link has to move from the old rig to the new one, otherwise a change of the old
    // rig would still clean up this component.
    c->SetRig(other);
    ASSERT_TRUE(c->IsInitialised());
    EXPECT_EQ(c->GetRigData(), other->GetRigData());
    EXPECT_TRUE(rig_->Dependents().IsEmpty());
    EXPECT_FALSE(other->Dependents().IsEmpty());

    c->SetRig(nullptr);
    EXPECT_EQ(c->GetRigId(), 0);
    EXPECT_FALSE(c->IsInitialised());
    EXPECT_FALSE(HoldsAnyBlock(*c));

    c->SetRig(rig_);
    ASSERT_TRUE(c->IsInitialised());
    c->SetController(nullptr);
    EXPECT_FALSE(c->IsInitialised());
    EXPECT_TRUE(controller_->Users().IsEmpty());
    c->SetController(controller_);
    EXPECT_TRUE(c->IsInitialised());
    // On an inactive entity the blocks of the old controller go and nothing is made.
    character_->SetActive(false);
    c->Initialize();
    c->SetController(MakeController(single_.Spec(), {clip_}, "second"));
    EXPECT_FALSE(c->IsInitialised());
}

// The float lands in the input block's ikReach. Flag B comes back as 7, so flags are stored as
// given and not reduced to 0 or 1.
TEST_F(AnimationStateInitializeTest, InputSettingsReachTheInputBlockOnceItExists) {
    AnimationStateComponent* c = Generic();
    ASSERT_TRUE(c->IsInitialised());
    c->SetInputFloat(0.5f);
    c->SetInputFlagA(0);
    c->SetInputFlagB(7);
    EXPECT_EQ(c->GetInputFloat(), 0.5f);
    EXPECT_EQ(c->GetInput()->ikReach, 0.5f);
    EXPECT_EQ(c->GetInputFlagA(), 0);
    EXPECT_EQ(c->GetInputFlagB(), 7);
}

TEST_F(AnimationStateInitializeTest, AHumanoidRigIsOneWhoseHumanSkeletonHasJoints) {
    // The controller's only clip slot is null, so the humanoid answer can come from the rig alone.
    character_ = MakeCharacter(core_test::HumanoidRigSpec());
    AnimationStateComponent* c = AddAnimationState(character_, MakeRig(core_test::HumanoidRigSpec()),
                                                   MakeController(single_.Spec(), {nullptr}));
    ASSERT_TRUE(c->IsInitialised());
    EXPECT_TRUE(c->IsHumanoidRig());
}

TEST_F(AnimationStateInitializeTest, TheDestructorLeavesNoRendererWatcherNoListEntryAndNoBlock) {
    const CategoryUse none = AnimationStateCategoryUse();
    AnimationStateComponent* c = Generic(kAnimationCullUnlessVisible);
    RendererComponent* renderer = AddRenderer(JointEntity(3), true);
    // The renderer was added after the first initialisation, so a second run is needed to find it
    // and register the visibility callback.
    ASSERT_TRUE(c->Initialize());
    ASSERT_TRUE(renderer->HasVisibilityCallback(&AnimationStateComponent::OnRendererVisibility, c));
    EXPECT_TRUE(c->IsVisible());
    ASSERT_EQ(manager_->ListA().size(), 1u);
    DestroyComponent(c);
    // The renderer outlives the component. A callback left behind would be called with a pointer
    // to a destroyed object.
    EXPECT_FALSE(renderer->HasVisibilityCallback(&AnimationStateComponent::OnRendererVisibility, c));
    EXPECT_EQ(manager_->ListA().size(), 0u);
    EXPECT_TRUE(controller_->Users().IsEmpty());
    EXPECT_TRUE(rig_->Dependents().IsEmpty());
    EXPECT_EQ(AnimationStateCategoryUse(), none);
}

} // namespace

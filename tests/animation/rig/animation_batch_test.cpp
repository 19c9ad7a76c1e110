// The batched update: its waves in order through the job queue's recorder (single-thread queue),
// the messages and change notices between them, the first-evaluation byte, the pose write's masks,
// and the immediate update.

#include "animation/rig/animation_batch.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/managers/world_running.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "services/frame_clock/frame_clock.h"
#include "services/job_queue/job_queue.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// What the batch did, in order: one line per wave ("ik: a b", the job and the labels of the
// components it ran for), per IkPassMessage ("message a 1") and per change notice ("notice a").
std::vector<std::string>* gTrace = nullptr;
// Traces the notices given since it last looked (the recorder below); null: none.
void (*gFlushNotices)() = nullptr;

void Trace(const std::string& line) {
    if (gTrace != nullptr)
        gTrace->push_back(line);
}

// A component that handles IkPassMessage and says so in its event mask.
class IkPassProbe : public EntityComponent {
    LODESTAR_DECLARE_CLASS(IkPassProbe, EntityComponent, 69)

public:
    IkPassProbe(MemCategory category, int32_t mode) : EntityComponent(category, mode) {}
    uint32_t GetEventMask() const override { return kEntityEventIkPass; }
};

int32_t OnIkPass(BaseObject* receiver, int32_t, MessageData* data) {
    const SceneEntity* entity = static_cast<IkPassProbe*>(receiver)->GetEntity();
    std::string line = std::string("message ") + (entity != nullptr ? entity->GetName() : "?") + " " +
                       std::to_string(data->IntValue());
    // The payload is the int tag, the layer and a zero word.
    if (data->parameterType != kMessageParameterInt || data->extra != 0)
        line += " (bad payload)";
    // Notices given before the message come before it.
    if (gFlushNotices != nullptr)
        gFlushNotices();
    Trace(line);
    return 1;
}

void IkPassProbePostInit() {
    MessageDispatchTable::Global().RegisterHandler(IkPassProbe::kTypeId, IkPassMessage, &OnIkPass,
                                                   kMessageParameterInt);
}

LODESTAR_IMPLEMENT_CLASS(IkPassProbe, "IkPassProbe", kClassConcrete, &IkPassProbePostInit, nullptr)

// Recorded before the test scene builds the class tables, so that its post-init callback is run.
class IkPassProbeEnvironment : public testing::Environment {
public:
    void SetUp() override { IkPassProbe::InitIkPassProbeClass(); }
};
const testing::Environment* const gIkPassProbe =
    testing::AddGlobalTestEnvironment(new IkPassProbeEnvironment);

const char* JobName(JobFunction job) {
    if (job == &StateStepJob)
        return "state";
    if (job == &PoseEvaluateJob)
        return "pose";
    if (job == &IkRetargetJob)
        return "ik";
    if (job == &TransformWriteJob)
        return "write";
    return "?";
}

// A character of the test: its component, its name (the entity's) and a marker entity directly
// under its transform that no joint binds, so that only the batch's change notice reaches it.
struct Character {
    AnimationStateComponent* component = nullptr;
    std::string name;
    TransformComponent* marker = nullptr;
};

// Sees the queue's groups, submissions and waits and traces each wave; before each wave (and when
// Flush is called) it traces the notices that reached the characters' markers since the last look.
// A wave whose calls break the batch's pattern (a submission into another group, a dependency, a
// second job, a job count that is not the group's, a wait for another group) traces "bad wave".
class WaveRecorder : public JobQueueRecorder {
public:
    // What reached the markers before (the scene being built) is not traced.
    explicit WaveRecorder(const std::vector<Character>& characters) : characters_(characters) {
        for (const Character& character : characters_) {
            if (character.marker != nullptr)
                character.marker->ClearChangedMask();
        }
        JobQueue::Instance().SetRecorder(this);
        gRecorder = this;
        gFlushNotices = [] { gRecorder->Flush(); };
    }
    ~WaveRecorder() override {
        JobQueue::Instance().SetRecorder(nullptr);
        gFlushNotices = nullptr;
        gRecorder = nullptr;
    }

    void Flush() {
        for (const Character& character : characters_) {
            if (character.marker == nullptr || character.marker->GetChangedMask() == 0)
                continue;
            const uint32_t mask = character.marker->GetChangedMask();
            Trace("notice " + character.name +
                  (mask == kTransformChangedAll ? "" : " mask " + std::to_string(mask)));
            character.marker->ClearChangedMask();
        }
    }

    void OnCreateGroup(JobGroup group, uint32_t jobCount) override {
        Flush();
        good_ = !open_ && group != kNoJobGroup;
        open_ = true;
        group_ = group;
        expected_ = jobCount;
        job_ = nullptr;
        submitted_.clear();
    }
    void OnSubmit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) override {
        good_ = good_ && open_ && group == group_ && dependency == kNoJobGroup &&
                (job_ == nullptr || job == job_);
        job_ = job;
        submitted_.push_back(NameOf(argument));
    }
    void OnWait(JobGroup group) override {
        good_ = good_ && open_ && group == group_ && submitted_.size() == expected_;
        open_ = false;
        if (!good_) {
            Trace("bad wave");
            return;
        }
        // An empty wave names no job; its place in the order tells which it is.
        std::string line = job_ != nullptr ? JobName(job_) : "empty";
        line += ":";
        for (const std::string& name : submitted_)
            line += " " + name;
        Trace(line);
    }

private:
    std::string NameOf(const void* argument) const {
        for (const Character& character : characters_) {
            if (character.component == argument)
                return character.name;
        }
        return "?";
    }

    static WaveRecorder* gRecorder;
    const std::vector<Character>& characters_;
    bool open_ = false;
    bool good_ = false;
    JobGroup group_ = kNoJobGroup;
    uint32_t expected_ = 0;
    JobFunction job_ = nullptr;
    std::vector<std::string> submitted_;
};

WaveRecorder* WaveRecorder::gRecorder = nullptr;

constexpr float kStep = 1.0f / 60.0f;

class AnimationBatchTest : public AnimationStateSceneTest {
protected:
    void SetUp() override {
        AnimationStateSceneTest::SetUp();
        gTrace = &trace_;
    }
    void TearDown() override {
        gTrace = nullptr;
        SetWorldRunning(false);
        FrameClock::Instance().Reset();
        AnimationStateSceneTest::TearDown();
    }

    // A character named name on the rig and controller, with a marker under its transform and, when
    // asked, an IkPassProbe.
    Character Add(const char* name, const RigBuildSpec& spec, RigAsset* rig, ControllerAsset* controller,
                  int32_t culling = 0, bool probe = false) {
        CharacterOptions options;
        options.extras = {{"marker", 0}};
        SceneEntity* root = NewEntity(name);
        AddComponent<TransformComponent>(root);
        MakeCharacter(spec, options, root);
        Character character;
        character.name = name;
        character.marker = ExtraEntity(0)->GetTransform();
        if (probe)
            AddComponent<IkPassProbe>(root);
        character.component = AddAnimationState(root, rig, controller, culling);
        characters_.push_back(character);
        return character;
    }

    std::vector<AnimationStateComponent*> Components() const {
        std::vector<AnimationStateComponent*> list;
        for (const Character& character : characters_)
            list.push_back(character.component);
        return list;
    }

    // The generic rig and the single-state controller with one clip moving the pelvis.
    void MakeGenericAssets() {
        genericRig_ = MakeRig(core_test::GenericRigSpec(), "generic rig");
        genericController_ =
            MakeController(single_.Spec(), {MakeClip("rise", {"Pelvis"})}, "generic controller");
    }

    std::vector<std::string> trace_;
    std::vector<Character> characters_;
    SingleStateController single_;
    core_test::ControllerContent layered_;
    RigAsset* genericRig_ = nullptr;
    ControllerAsset* genericController_ = nullptr;
};

TEST_F(AnimationBatchTest, BothFlagsZeroRunNoWave) {
    MakeGenericAssets();
    Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_);
    WaveRecorder recorder(characters_);
    const std::vector<AnimationStateComponent*> list = Components();
    UpdateComponentBatch(list.data(), 1, kStep, 0, 0);
    recorder.Flush();
    EXPECT_TRUE(trace_.empty());
}

TEST_F(AnimationBatchTest, ComponentsThatCannotInitialiseRunEveryWaveEmptyAndAreTriedEveryTime) {
    MakeGenericAssets();
    // A rig without a controller, and a rig one of whose joints has no name.
    Add("no controller", core_test::GenericRigSpec(), genericRig_, nullptr);
    RigJointSpec joints[2] = {{"", -1, core_test::Pose(0, 0, 0)}, {"", 0, core_test::Pose(0, 1, 0)}};
    RigBuildSpec unnamed;
    unnamed.joints = joints;
    unnamed.jointCount = 2;
    Add("unnamed joint", unnamed, MakeRig(unnamed, "unnamed"), genericController_);
    WaveRecorder recorder(characters_);
    LogCapture log;
    const std::vector<AnimationStateComponent*> list = Components();
    UpdateComponentBatch(list.data(), 2, kStep, 1, 1);
    recorder.Flush();
    const std::vector<std::string> expected = {"empty:", "empty:", "empty:", "empty:", "empty:"};
    EXPECT_EQ(trace_, expected);
    for (AnimationStateComponent* component : list)
        EXPECT_FALSE(component->IsInitialised());
    // Each phase tries again, and a failure that reports does so each time.
    EXPECT_EQ(StateLogCount(log, kAnimationStateLineJointWithoutName, kLogModeError), 2u);
}

// One frame of six characters: a generic one; a humanoid with two IK layers and a component that
// wants IkPassMessage; a humanoid whose second layer has no IK pass, without such a component; a
// humanoid with one layer that wants the message; a hidden generic one; one that cannot initialise.
TEST_F(AnimationBatchTest, AFrameRunsItsWavesInOrderWithMessagesAndNoticesBetween) {
    MakeGenericAssets();
    const RigBuildSpec humanoid = core_test::HumanoidRigSpec();
    RigAsset* humanRig = MakeRig(humanoid, "human rig");
    KeyframeClip* prop = MakeClip("prop", {"Prop"});
    ControllerAsset* quietLayers = MakeController(layered_.Spec(), {prop}, "second layer without IK");
    layered_.layers[1].ikPass = true;
    ControllerAsset* bothLayers = MakeController(layered_.Spec(), {prop}, "two IK layers");
    ControllerAsset* oneLayer = MakeController(single_.Spec(), {prop}, "one layer");

    Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_);
    Add("human", humanoid, humanRig, bothLayers, 0, true);
    Add("quiet", humanoid, humanRig, quietLayers);
    Add("one", humanoid, humanRig, oneLayer, 0, true);
    Add("hidden", core_test::GenericRigSpec(), genericRig_, genericController_, kAnimationCullUnlessVisible);
    Add("broken", core_test::GenericRigSpec(), nullptr, genericController_);
    const std::vector<AnimationStateComponent*> list = Components();
    for (size_t i = 0; i + 1 < list.size(); ++i)
        ASSERT_TRUE(list[i]->IsInitialised()) << characters_[i].name;
    ASSERT_FALSE(characters_[4].component->IsVisible());

    WaveRecorder recorder(characters_);
    UpdateComponentBatch(list.data(), static_cast<uint32_t>(list.size()), kStep, 1, 0);
    // Root motion moved the roots; only the pose phase's notices are looked at below.
    for (const Character& character : characters_)
        character.marker->ClearChangedMask();
    const std::vector<std::string> states = {"state: generic human quiet one hidden"};
    EXPECT_EQ(trace_, states);

    trace_.clear();
    UpdateComponentBatch(list.data(), static_cast<uint32_t>(list.size()), kStep, 0, 1);
    recorder.Flush();
    const std::vector<std::string> poses = {
        "pose: human quiet one",
        "ik: human quiet one",
        "write: human quiet one",
        "notice human",
        "notice quiet",
        "notice one",
        // Layer 0: an IK pass for all three, a message where a component wants one.
        "message human 0",
        "message one 0",
        "ik: human quiet one",
        "write: human quiet one",
        "notice human",
        "notice quiet",
        "notice one",
        // Layer 1: only the first controller asks for it; the one-layer controller has none.
        "message human 1",
        "ik: human quiet one",
        "write: human quiet one",
        "notice human",
        // The humanoids were announced already; the generic character's pose is written now.
        "write: generic human quiet one",
        "notice generic",
    };
    EXPECT_EQ(trace_, poses);

    // The humanoids' flags were cleared by their last pass; the last write leaves the flag as it is.
    for (const Character& character : characters_) {
        SCOPED_TRACE(character.name);
        if (!character.component->IsInitialised())
            continue;
        const ControllerWorkspace& workspace = *character.component->GetControllerWorkspace();
        const bool generic = !character.component->IsHumanoidRig();
        const bool hidden = !character.component->IsVisible();
        EXPECT_EQ(workspace.transformsChanged, generic && !hidden ? 1 : 0);
        // Posed characters have had their first evaluation; the hidden one has not.
        EXPECT_EQ(character.component->GetMemory()->firstEvaluation, hidden ? 1 : 0);
    }
}

TEST_F(AnimationBatchTest, AZeroStepKeepsTheFirstEvaluationByteAndAnyOtherClearsIt) {
    MakeGenericAssets();
    const struct {
        const char* name;
        float step;
        uint8_t before, after;
    } cases[] = {
        {"zero keeps it set", 0.0f, 1, 1},
        {"zero keeps it clear", 0.0f, 0, 0},
        {"negative zero is zero", -0.0f, 1, 1},
        {"a step clears it", kStep, 1, 0},
        {"a NaN step clears it", std::nanf(""), 1, 0},
    };
    Character character = Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_);
    ASSERT_TRUE(character.component->IsInitialised());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        character.component->GetMemory()->firstEvaluation = c.before;
        UpdateComponentBatch(&character.component, 1, c.step, 0, 1);
        EXPECT_EQ(character.component->GetMemory()->firstEvaluation, c.after);
    }
}

TEST_F(AnimationBatchTest, TheStatePhaseScalesTheStepAndMovesThePendingFlagOnce) {
    MakeGenericAssets();
    Character character = Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_);
    AnimationStateComponent& component = *character.component;
    ASSERT_TRUE(component.IsInitialised());
    component.SetPlaybackRate(0.5f);
    component.SetPendingInput(0.25f);
    UpdateComponentBatch(&character.component, 1, 0.1f, 1, 0);
    EXPECT_EQ(component.GetInput()->stepValue, 0.1f * 0.5f);
    EXPECT_EQ(component.GetInput()->pendingInputFlag, 1);
    EXPECT_EQ(component.GetInput()->pendingInputValue, 0.25f);
    EXPECT_EQ(component.GetPendingInputFlag(), 0);
    // The next state phase takes no flag but the value again.
    UpdateComponentBatch(&character.component, 1, 0.1f, 1, 0);
    EXPECT_EQ(component.GetInput()->pendingInputFlag, 0);
    EXPECT_EQ(component.GetInput()->pendingInputValue, 0.25f);
}

TEST_F(AnimationBatchTest, EachMaskWritesItsPartAndOnlyAScaleWriteAnnounces) {
    const TransformTRS pose(Float4(1.0f, 2.0f, 3.0f, 0.0f), Float4(0.0f, 0.0f, 0.0f, 2.0f),
                            Float4(4.0f, 5.0f, 6.0f, 0.0f));
    const struct {
        const char* name;
        uint32_t mask;
        bool position, rotation, scale;
    } cases[] = {
        {"nothing", 0x0, false, false, false},
        {"position", 0x7000, true, false, false},
        {"one position lane writes all three", 0x1000, true, false, false},
        {"rotation", 0xF0000, false, true, false},
        {"scale", 0x700000, false, false, true},
        {"all three", 0x7F7000, true, true, true},
        {"bits outside the three parts", ~0x7F7000u, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEntity* entity = NewEntity("joint");
        TransformComponent* transform = AddComponent<TransformComponent>(entity);
        SceneEntity* below = NewEntity("below");
        TransformComponent* child = AddComponent<TransformComponent>(below);
        ASSERT_TRUE(child->SetParent(transform));
        transform->SetLocalRotation(Float4(0.0f, 1.0f, 0.0f, 0.0f));
        transform->ClearChangedMask();
        child->ClearChangedMask();
        WriteTransformTRS(*transform, pose, c.mask);
        const Vector3 position = transform->GetLocalPosition();
        const Float4 rotation = transform->GetLocalRotation();
        const Vector3 scale = transform->GetLocalScale();
        EXPECT_EQ(position.x, c.position ? 1.0f : 0.0f);
        EXPECT_EQ(position.z, c.position ? 3.0f : 0.0f);
        // Normalised on the way in, through a refined reciprocal square root: close, not exact.
        EXPECT_NEAR(rotation.w, c.rotation ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(rotation.y, c.rotation ? 0.0f : 1.0f, 1e-6f);
        EXPECT_EQ(scale.y, c.scale ? 5.0f : 1.0f);
        // Position and rotation are announced by the batch after the wave; a scale write reaches
        // the subtree at once.
        EXPECT_EQ(transform->GetChangedMask(), c.scale ? uint32_t{kTransformChangedAll} : 0u);
        EXPECT_EQ(child->GetChangedMask() != 0, c.scale);
    }
}

TEST_F(AnimationBatchTest, ThePoseWriteSkipsTheOwnTransformAndMissingOrForeignObjects) {
    MakeGenericAssets();
    Character character = Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_);
    AnimationStateComponent& component = *character.component;
    ASSERT_TRUE(component.IsInitialised());
    ASSERT_EQ(component.BoundTransforms().size(), core_test::GenericRigSpec().jointCount);
    // Entry 2 names an object that is no transform, entry 3 an id that names nothing.
    component.BoundTransforms()[2] = genericRig_->GetId();
    component.BoundTransforms()[3] = 0x7FFFFFF0;
    const Vector3 own = JointTransform(0)->GetLocalPosition();
    const Vector3 torso = JointTransform(2)->GetLocalPosition();
    RigOutput& output = *component.GetOutput();
    RigWorkspace& workspace = *component.GetWorkspace();
    for (uint32_t j = 0; j < output.jointCount; ++j) {
        output.jointMasks[j] = 0x7000;
        workspace.evaluatedPose[j].translation = Float4(9.0f, 9.0f, 9.0f, 0.0f);
    }
    // A joint whose mask has none of the three parts is not written.
    output.jointMasks[4] = 0x800;
    component.GetControllerWorkspace()->transformsChanged = 1;
    component.WritePoseToTransforms();
    EXPECT_EQ(JointTransform(0)->GetLocalPosition().x, own.x);
    EXPECT_EQ(JointTransform(1)->GetLocalPosition().x, 9.0f);
    EXPECT_EQ(JointTransform(2)->GetLocalPosition().x, torso.x);
    EXPECT_NE(JointTransform(4)->GetLocalPosition().x, 9.0f);
    EXPECT_EQ(JointTransform(5)->GetLocalPosition().x, 9.0f);
    // With the flag clear nothing is written.
    workspace.evaluatedPose[1].translation = Float4(7.0f, 7.0f, 7.0f, 0.0f);
    component.GetControllerWorkspace()->transformsChanged = 0;
    component.WritePoseToTransforms();
    EXPECT_EQ(JointTransform(1)->GetLocalPosition().x, 9.0f);
}

TEST_F(AnimationBatchTest, BecomingVisibleUpdatesAtOnceOnlyWhileTheWorldRunsAndOnlyOnce) {
    MakeGenericAssets();
    // Culling 1 and no renderer: initialised, not visible.
    Add("generic", core_test::GenericRigSpec(), genericRig_, genericController_, kAnimationCullUnlessVisible);
    // Root motion moves the root in the state phase: no notice is traced here.
    characters_[0].marker = nullptr;
    AnimationStateComponent& component = *characters_[0].component;
    RendererComponent* renderer = AddRenderer(JointEntity(3), true);
    ASSERT_TRUE(component.IsInitialised());
    ASSERT_FALSE(component.IsVisible());
    FrameClock::Instance().SetDeltaTime(1.0f / 30.0f);
    WaveRecorder recorder(characters_);

    SetWorldRunning(false);
    component.SetVisible(true);
    EXPECT_TRUE(component.IsVisible());
    EXPECT_TRUE(trace_.empty());

    component.SetVisible(false);
    SetWorldRunning(true);
    component.GetMemory()->firstEvaluation = 0;
    component.SetVisible(true);
    component.SetVisible(true);
    // Once, alone; the byte was clear, so the pose phase only: the humanoid waves and the pass of the
    // controller's one layer run empty.
    const std::vector<std::string> posesOnly = {
        "empty:", "empty:", "empty:", "empty:", "empty:", "write: generic"};
    EXPECT_EQ(trace_, posesOnly);
    EXPECT_EQ(component.GetInput()->stepValue, 0.0f);

    // A renderer's event does the same; with the byte set the state phase comes first, on the
    // clock's frame step.
    trace_.clear();
    component.SetVisible(false);
    component.GetMemory()->firstEvaluation = 1;
    AnimationStateComponent::OnRendererVisibility(&component, renderer, 0);
    AnimationStateComponent::OnRendererVisibility(&component, renderer, 0);
    const std::vector<std::string> both = {
        "state: generic", "empty:", "empty:", "empty:", "empty:", "empty:", "write: generic"};
    EXPECT_EQ(trace_, both);
    EXPECT_EQ(component.GetInput()->stepValue, 1.0f / 30.0f);
    EXPECT_EQ(component.GetMemory()->firstEvaluation, 0);
}

} // namespace

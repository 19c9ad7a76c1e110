// Where the component reaches the batched update: the manager's entry points with the real batch,
// and the immediate update of a component that comes into view, seen through the job queue's
// recorder.

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "animation/rig/animation_batch.h"
#include "core/managers/world_running.h"
#include "services/frame_clock/frame_clock.h"
#include "services/job_queue/job_queue.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// Keeps each submitted job as a function and argument pair and counts the groups created. Tests
// can then tell which component was handed to which job, without looking at its pose. Waits leave
// no trace.
class JobLog : public JobQueueRecorder {
public:
    void OnCreateGroup(JobGroup, uint32_t) override { ++groups; }
    void OnSubmit(JobGroup, JobFunction job, void* argument, JobGroup) override {
        jobs.emplace_back(job, argument);
    }
    void OnWait(JobGroup) override {}

    // Matches the function and the argument together, so the same job submitted for another
    // component does not count. Order and repeats are not visible here.
    bool Ran(JobFunction job, void* argument) const {
        return std::find(jobs.begin(), jobs.end(), std::make_pair(job, argument)) != jobs.end();
    }
    void Clear() {
        groups = 0;
        jobs.clear();
    }

    int groups = 0;
    std::vector<std::pair<JobFunction, void*>> jobs;
};

class AnimationStateBatchEntryTest : public AnimationStateSceneTest {
protected:
    void SetUp() override {
        AnimationStateSceneTest::SetUp();
        // The clock and the queue are singletons, so a step or recorder left by one test would
        // reach the next. The reset puts both steps at 0, which the list B check below relies on.
        FrameClock::Instance().Reset();
        JobQueue::Instance().SetRecorder(&jobs_);
    }
    void TearDown() override {
        // The queue holds a pointer to a member of this fixture, so it must be detached before the
        // fixture is destroyed.
        JobQueue::Instance().SetRecorder(nullptr);
        SetWorldRunning(false);
        FrameClock::Instance().Reset();
        AnimationStateSceneTest::TearDown();
    }

    AnimationStateComponent* Generic(int32_t culling) {
        character_ = MakeCharacter(core_test::GenericRigSpec());
        return AddAnimationState(character_, MakeRig(core_test::GenericRigSpec()),
                                 MakeController(single_.Spec(), {MakeClip("idle", {"Pelvis"})}), culling);
    }

    SingleStateController single_;
    SceneEntity* character_ = nullptr;
    JobLog jobs_;
};

TEST_F(AnimationStateBatchEntryTest, TheEntryPointsRunTheBatchUnlessTheStepIsZero) {
    AnimationStateComponent* c = Generic(0);
    ASSERT_TRUE(c->IsInitialised());
    FrameClock::Instance().SetDeltaTime(1.0f / 60.0f);
    manager_->StepStatesListA();
    EXPECT_TRUE(jobs_.Ran(&StateStepJob, c));
    manager_->StepPosesListA();
    EXPECT_TRUE(jobs_.Ran(&TransformWriteJob, c));
    // Emptied so that the group count below covers the zero steps alone.
    jobs_.Clear();
    FrameClock::Instance().SetDeltaTime(0.0f);
    manager_->StepStatesListA();
    manager_->StepPosesListA();
    EXPECT_EQ(jobs_.groups, 0);
    // List B steps with the fixed step, still 0.
    c->SetSecondList(true);
    // The frame step is now non-zero while the fixed step is not, so a list B that read the wrong
    // one would create a group here.
    FrameClock::Instance().SetDeltaTime(1.0f / 60.0f);
    manager_->StepStatesListB();
    EXPECT_EQ(jobs_.groups, 0);
    FrameClock::Instance().SetFixedDeltaTime(0.02f);
    manager_->StepStatesListB();
    EXPECT_TRUE(jobs_.Ran(&StateStepJob, c));
}

TEST_F(AnimationStateBatchEntryTest, ComingIntoViewWhileTheWorldRunsUpdatesAtOnceAndOnlyOnce) {
    AnimationStateComponent* c = Generic(kAnimationCullUnlessVisible);
    // Both renderers start hidden, which leaves the component out of view until one of them is
    // shown.
    RendererComponent* a = AddRenderer(JointEntity(1), false);
    RendererComponent* b = AddRenderer(JointEntity(2), false);
    ASSERT_TRUE(c->Initialize());
    ASSERT_FALSE(c->IsVisible());
    SetWorldRunning(true);
    a->SetVisible(true);
    // The first evaluation: states, then poses.
    EXPECT_TRUE(jobs_.Ran(&StateStepJob, c));
    EXPECT_TRUE(jobs_.Ran(&TransformWriteJob, c));
    jobs_.Clear();
    // The component is in view through the first renderer, so a second one is no change and starts
    // no update.
    b->SetVisible(true);
    EXPECT_EQ(jobs_.groups, 0) << "already in view";
    // One visible renderer is enough to keep the component in view, so both must be hidden before
    // coming into view can happen again.
    a->SetVisible(false);
    b->SetVisible(false);
    ASSERT_FALSE(c->IsVisible());
    SetWorldRunning(false);
    a->SetVisible(true);
    EXPECT_TRUE(c->IsVisible());
    EXPECT_EQ(jobs_.groups, 0) << "the world is not running";
}

} // namespace

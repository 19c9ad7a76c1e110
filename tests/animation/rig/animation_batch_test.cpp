#include "animation/rig/animation_batch.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/job_queue/job_queue.h"
#include "tests/support/live_objects.h"
#include "tests/support/log_capture.h"

namespace {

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

// Sees the queue's groups, submissions and waits, and turns each wave into one line of the trace:
// "ik: a b" (the job, then the labels of the components it was submitted for, in order). A wave
// whose calls break the batch's pattern (a submission into another group, a dependency, a job that
// differs from the wave's first, a count that is not the group's, a wait for another group) shows
// as "bad wave".
class WaveRecorder : public JobQueueRecorder {
public:
    explicit WaveRecorder(std::vector<std::string>& trace) : trace_(trace) {
        JobQueue::Instance().SetRecorder(this);
    }
    ~WaveRecorder() override { JobQueue::Instance().SetRecorder(nullptr); }

    // Labels for the component arguments; anything else shows as "?".
    void Label(const AnimationStateComponent* component, const std::string& label) {
        labels_.push_back({component, label});
    }

    void OnCreateGroup(JobGroup group, uint32_t jobCount) override {
        if (open_)
            trace_.push_back("bad wave: a group inside a group");
        open_ = true;
        group_ = group;
        expected_ = jobCount;
        job_ = nullptr;
        submitted_.clear();
        good_ = group != kNoJobGroup;
    }
    void OnSubmit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) override {
        good_ = good_ && open_ && group == group_ && dependency == kNoJobGroup &&
                (job_ == nullptr || job == job_);
        job_ = job;
        submitted_.push_back(LabelOf(argument));
    }
    void OnWait(JobGroup group) override {
        good_ = good_ && open_ && group == group_ && submitted_.size() == expected_;
        open_ = false;
        if (!good_) {
            trace_.push_back("bad wave");
            return;
        }
        // An empty wave names no job; the batch's order of waves still tells which it is.
        std::string line = job_ != nullptr ? JobName(job_) : "empty";
        line += ":";
        for (const std::string& label : submitted_)
            line += " " + label;
        trace_.push_back(line);
    }

private:
    std::string LabelOf(const void* argument) const {
        for (const auto& entry : labels_) {
            if (entry.first == argument)
                return entry.second;
        }
        return "?";
    }

    std::vector<std::string>& trace_;
    std::vector<std::pair<const AnimationStateComponent*, std::string>> labels_;
    bool open_ = false;
    bool good_ = false;
    JobGroup group_ = kNoJobGroup;
    uint32_t expected_ = 0;
    JobFunction job_ = nullptr;
    std::vector<std::string> submitted_;
};

class AnimationBatchTest : public testing::Test {
protected:
    void TearDown() override {
        SetWorldRunning(false);
        DestroyEveryLiveObject();
    }

    template <class T> T* New() {
        return static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
};

TEST_F(AnimationBatchTest, BothFlagsZeroRunNoWave) {
    std::vector<std::string> trace;
    WaveRecorder recorder(trace);
    AnimationStateComponent* component = New<AnimationStateComponent>();
    UpdateComponentBatch(&component, 1, 1.0f / 60.0f, 0, 0);
    EXPECT_TRUE(trace.empty());
}

TEST_F(AnimationBatchTest, ComponentsThatCannotInitialiseRunEveryWaveEmpty) {
    LogCapture capture;
    std::vector<std::string> trace;
    WaveRecorder recorder(trace);
    // Neither has a rig.
    AnimationStateComponent* components[2] = {New<AnimationStateComponent>(), New<AnimationStateComponent>()};
    UpdateComponentBatch(components, 2, 1.0f / 60.0f, 1, 1);
    const std::vector<std::string> expected = {"empty:", "empty:", "empty:", "empty:", "empty:"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(components[0]->IsInitialised());
    EXPECT_FALSE(components[1]->IsInitialised());
    // A rig that is missing fails without a report.
    EXPECT_EQ(capture.Count(), 0u);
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
        {"one position lane", 0x1000, true, false, false},
        {"rotation", 0xF0000, false, true, false},
        {"scale", 0x700000, false, false, true},
        {"all three", 0x7F7000, true, true, true},
        {"bits outside the three parts", ~0x7F7000u, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransformComponent* transform = New<TransformComponent>();
        TransformComponent* child = New<TransformComponent>();
        child->SetParent(transform);
        transform->SetLocalRotation(Float4(0.0f, 1.0f, 0.0f, 0.0f));
        transform->ClearChangedMask();
        child->ClearChangedMask();
        WriteTransformTRS(*transform, pose, c.mask);
        const Vector3 position = transform->GetLocalPosition();
        const Float4 rotation = transform->GetLocalRotation();
        const Vector3 scale = transform->GetLocalScale();
        EXPECT_EQ(position.x, c.position ? 1.0f : 0.0f);
        EXPECT_EQ(position.z, c.position ? 3.0f : 0.0f);
        // The rotation is normalised on the way in (a refined reciprocal square root: close, not exact).
        EXPECT_NEAR(rotation.w, c.rotation ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(rotation.y, c.rotation ? 0.0f : 1.0f, 1e-6f);
        EXPECT_EQ(scale.y, c.scale ? 5.0f : 1.0f);
        // Position and rotation are announced by the batch after the wave; a scale write reaches the
        // subtree at once.
        EXPECT_EQ(transform->GetChangedMask(), c.scale ? uint32_t{kTransformChangedAll} : 0u);
        EXPECT_EQ(child->GetChangedMask() != 0, c.scale);
    }
}

TEST_F(AnimationBatchTest, TheImmediateUpdateRunsOnlyWhileTheWorldRuns) {
    std::vector<std::string> trace;
    WaveRecorder recorder(trace);
    AnimationStateComponent* component = New<AnimationStateComponent>();
    FrameClock::Instance().SetDeltaTime(1.0f / 30.0f);
    SetWorldRunning(false);
    RunImmediateUpdate(*component);
    EXPECT_TRUE(trace.empty());
    SetWorldRunning(true);
    RunImmediateUpdate(*component);
    // Without memory the byte a fresh block starts with counts: the state phase runs too (its wave
    // empty here, as the component cannot initialise), then the four pose waves.
    const std::vector<std::string> expected = {"empty:", "empty:", "empty:", "empty:", "empty:"};
    EXPECT_EQ(trace, expected);
    FrameClock::Instance().Reset();
}

} // namespace

// The batched update on the worker pool: the same frames give the same transforms, bit for bit, as
// on the single-thread queue, for a few characters on a few workers and for many characters on
// every worker.

#include "animation/rig/animation_batch.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/object_id_map.h"
#include "services/frame_clock/frame_clock.h"
#include "services/job_queue/job_queue.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// Every value the batch writes into a character, as bit patterns: each bound transform's local
// rotation, position and scale and the root's world position.
using Snapshot = std::vector<uint32_t>;

void AppendBits(Snapshot& out, const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof(bits));
        out.push_back(bits);
    }
}

void AppendCharacter(Snapshot& out, AnimationStateComponent& component) {
    for (ObjectId id : component.BoundTransforms()) {
        auto* transform = static_cast<TransformComponent*>(LookUpObjectIdMap(id));
        if (transform == nullptr)
            continue;
        const Float4 rotation = transform->GetLocalRotation();
        const float values[10] = {rotation.x,
                                  rotation.y,
                                  rotation.z,
                                  rotation.w,
                                  transform->GetLocalPosition().x,
                                  transform->GetLocalPosition().y,
                                  transform->GetLocalPosition().z,
                                  transform->GetLocalScale().x,
                                  transform->GetLocalScale().y,
                                  transform->GetLocalScale().z};
        AppendBits(out, values, 10);
    }
    if (TransformComponent* root = component.GetEntity()->GetTransform()) {
        const Vector3 world = root->GetWorldPosition();
        AppendBits(out, &world.x, 3);
    }
}

class AnimationBatchPoolTest : public AnimationStateSceneTest {
protected:
    void TearDown() override {
        StopJobQueue();
        FrameClock::Instance().Reset();
        AnimationStateSceneTest::TearDown();
    }

    // One cast of characters: generic ones of three clips at rates from 0.5 to 2, every third on
    // list B; humanoids whose hand and feet reach for goals that move every frame.
    struct Cast {
        std::vector<AnimationStateComponent*> generic;
        std::vector<AnimationStateComponent*> humanoid;
    };

    void MakeAssets() {
        genericRig_ = MakeRig(core_test::GenericRigSpec(), "generic rig");
        humanRig_ = MakeRig(core_test::HumanoidRigSpec(), "human rig");
        KeyframeClip* pelvis = MakeClip("pelvis", {"Pelvis"});
        KeyframeClip* torso = MakeClip("torso", {"Torso", "Skull"});
        KeyframeClip* thighs = MakeClip("thighs", {"LeftThigh", "RightThigh"});
        for (KeyframeClip* clip : {pelvis, torso, thighs})
            genericControllers_.push_back(MakeController(single_.Spec(), {clip}));
        humanController_ = MakeController(layered_.Spec(), {MakeClip("prop", {"Prop"})});
    }

    Cast MakeCast(uint32_t genericCount, uint32_t humanoidCount) {
        Cast cast;
        for (uint32_t i = 0; i < genericCount; ++i) {
            SceneEntity* root = MakeCharacter(core_test::GenericRigSpec());
            AnimationStateComponent* component =
                AddAnimationState(root, genericRig_, genericControllers_[i % genericControllers_.size()]);
            component->SetPlaybackRate(0.5f + 0.25f * static_cast<float>(i % 7));
            if (i % 3 == 2)
                component->SetSecondList(true);
            cast.generic.push_back(component);
        }
        for (uint32_t i = 0; i < humanoidCount; ++i) {
            SceneEntity* root = MakeCharacter(core_test::HumanoidRigSpec());
            root->GetTransform()->SetLocalPosition(Vector3(static_cast<float>(i), 0.0f, 0.0f));
            AnimationStateComponent* component = AddAnimationState(root, humanRig_, humanController_);
            for (int32_t goal : {0, 1, 3})
                component->SetGoalPositionWeight(goal, 1.0f);
            cast.humanoid.push_back(component);
        }
        return cast;
    }

    // Runs the frames through the manager's four entry points and answers a snapshot of the cast
    // after each.
    std::vector<Snapshot> RunFrames(Cast& cast, int32_t frames) {
        std::vector<Snapshot> snapshots;
        FrameClock& clock = FrameClock::Instance();
        for (int32_t frame = 0; frame < frames; ++frame) {
            const float t = static_cast<float>(frame) * kStep;
            for (size_t i = 0; i < cast.humanoid.size(); ++i) {
                AnimationStateComponent& component = *cast.humanoid[i];
                const Vector3 root = component.GetMotionRootPosition();
                const float sway = 0.1f * static_cast<float>((frame + static_cast<int32_t>(i)) % 13) / 13.0f;
                component.SetGoalPosition(0, Vector3(root.x + 0.1f, root.y + sway, root.z + 0.2f));
                component.SetGoalPosition(1, Vector3(root.x - 0.1f, root.y + 0.1f - sway, root.z - t));
                component.SetGoalPosition(3, Vector3(root.x - 0.5f, root.y + 1.2f + sway, root.z + 0.3f));
            }
            clock.SetDeltaTime(kStep);
            clock.SetFixedDeltaTime(kStep);
            manager_->StepStatesListB();
            manager_->StepPosesListB();
            manager_->StepStatesListA();
            manager_->StepPosesListA();
            Snapshot snapshot;
            for (AnimationStateComponent* component : cast.generic)
                AppendCharacter(snapshot, *component);
            for (AnimationStateComponent* component : cast.humanoid)
                AppendCharacter(snapshot, *component);
            snapshots.push_back(snapshot);
        }
        return snapshots;
    }

    // Two identical casts in one scene, the first run on the single-thread queue and the second on
    // a pool of the given size (0: every worker); each frame's snapshots must agree bit for bit.
    void ExpectPoolMatchesOneThread(uint32_t genericCount, uint32_t humanoidCount, int32_t frames,
                                    int32_t workers) {
        MakeAssets();
        Cast single = MakeCast(genericCount, humanoidCount);
        Cast pooled = MakeCast(genericCount, humanoidCount);
        for (AnimationStateComponent* component : single.generic)
            ASSERT_TRUE(component->IsInitialised());
        for (AnimationStateComponent* component : single.humanoid)
            ASSERT_TRUE(component->IsInitialised() && component->IsHumanoidRig());
        // The second cast waits in the lists: it is parked out of them while the first runs.
        ParkOutOfLists(pooled);
        JobQueueSettings settings;
        settings.singleThread = true;
        StartJobQueue(settings);
        const std::vector<Snapshot> expected = RunFrames(single, frames);

        ParkOutOfLists(single);
        RestoreToLists(pooled);
        settings.singleThread = false;
        settings.workerCount = workers;
        ASSERT_TRUE(StartJobQueue(settings));
        ASSERT_FALSE(JobQueue::Instance().IsSingleThread());
        if (workers > 0) {
            ASSERT_EQ(JobQueue::Instance().GetWorkerCount(), workers);
        }
        const std::vector<Snapshot> actual = RunFrames(pooled, frames);
        StopJobQueue();
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t frame = 0; frame < expected.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            ASSERT_EQ(actual[frame].size(), expected[frame].size());
            EXPECT_TRUE(actual[frame] == expected[frame]);
        }
        // The frames moved the characters: a comparison of still poses would prove nothing.
        EXPECT_FALSE(expected.front() == expected.back());
    }

    void ParkOutOfLists(Cast& cast) {
        for (std::vector<AnimationStateComponent*>* list : {&cast.generic, &cast.humanoid}) {
            for (AnimationStateComponent* component : *list)
                manager_->RemoveComponent(component);
        }
    }
    void RestoreToLists(Cast& cast) {
        for (std::vector<AnimationStateComponent*>* list : {&cast.generic, &cast.humanoid}) {
            for (AnimationStateComponent* component : *list)
                manager_->AddComponent(component);
        }
    }

    SingleStateController single_;
    core_test::ControllerContent layered_;
    RigAsset* genericRig_ = nullptr;
    RigAsset* humanRig_ = nullptr;
    std::vector<ControllerAsset*> genericControllers_;
    ControllerAsset* humanController_ = nullptr;
};

TEST_F(AnimationBatchPoolTest, FourWorkersGiveTheTransformsOfOneThreadBitForBit) {
    ExpectPoolMatchesOneThread(6, 3, 30, 4);
}

TEST_F(AnimationBatchPoolTest, ManyCharactersOnEveryWorkerForManyFramesStayBitForBit) {
    ExpectPoolMatchesOneThread(96, 32, 90, 0);
}

} // namespace

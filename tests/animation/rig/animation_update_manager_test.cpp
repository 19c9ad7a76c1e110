/*
 * Checks the manager's two lists of animation-state components and the four step calls that run
 * them. The fixture replaces the batch runner with one that notes its arguments in a global, so a
 * step shows which components, step and flags it passes on without animating anything. Components
 * enter and leave the lists as they are enabled, activated, moved between lists or destroyed, and
 * each look at a list also compares the position stored in every entry. The batch runner and the
 * frame clock are shared by the whole process, so both are put back after each test.
 */
#include "animation/rig/animation_update_manager.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "services/frame_clock/frame_clock.h"
#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// The components are copied out of the pointer and count the runner receives, so a record stays as
// it was when the list changes later.
struct BatchCall {
    std::vector<AnimationStateComponent*> components;
    float step;
    uint8_t states;
    uint8_t poses;
};

// The runner gets no context argument, so its notes need a global. They pile up over a test:
// set-up clears them, and a test with several cases clears them again for each case.
std::vector<BatchCall> gBatchCalls;

void RecordBatch(AnimationStateComponent* const* components, uint32_t count, float step, uint8_t states,
                 uint8_t poses) {
    // The inner braces pick the vector's range constructor: a pointer to component pointers cannot
    // become a component pointer, so the two cannot be taken as a list of two elements.
    gBatchCalls.push_back(BatchCall{{components, components + count}, step, states, poses});
}

// Components without a rig: they list and never initialise, which is all the manager needs.
class AnimationUpdateManagerTest : public AnimationStateSceneTest {
protected:
    void SetUp() override {
        AnimationStateSceneTest::SetUp();
        gBatchCalls.clear();
        // The former runner is kept for tear-down, so that tests running later in the same process
        // do not record into this file's global.
        previousRunner_ = AnimationUpdateManager::SetBatchRunner(&RecordBatch);
        FrameClock::Instance().Reset();
    }
    void TearDown() override {
        AnimationUpdateManager::SetBatchRunner(previousRunner_);
        FrameClock::Instance().Reset();
        AnimationStateSceneTest::TearDown();
    }

    // The list flag is set after the component has been added, so a component meant for list B
    // gets there through SetSecondList().
    AnimationStateComponent* Listed(const char* name, bool second = false) {
        SceneEntity* entity = NewEntity(name);
        AddComponent<TransformComponent>(entity);
        AnimationStateComponent* component = AddAnimationState(entity, nullptr, nullptr);
        component->SetSecondList(second);
        return component;
    }

    // The list as it is, with each entry's stored position checked against its place.
    static std::vector<AnimationStateComponent*> Contents(GrowArray<AnimationStateComponent*>& list, bool b) {
        std::vector<AnimationStateComponent*> out(list.begin(), list.end());
        // A removal that moved an entry but left its old position stored in it would pass a
        // comparison of the lists and fail here.
        for (uint32_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(b ? list[i]->GetListBIndex() : list[i]->GetListAIndex(), static_cast<int32_t>(i));
        return out;
    }
    std::vector<AnimationStateComponent*> ListA() { return Contents(manager_->ListA(), false); }
    std::vector<AnimationStateComponent*> ListB() { return Contents(manager_->ListB(), true); }

    AnimationBatchRunner previousRunner_ = nullptr;
};

using List = std::vector<AnimationStateComponent*>;

TEST_F(AnimationUpdateManagerTest, AnEnabledComponentOnAnActiveEntityJoinsTheListItsFlagChooses) {
    AnimationStateComponent* a = Listed("a");
    AnimationStateComponent* b = Listed("b", true);
    EXPECT_EQ(ListA(), (List{a}));
    EXPECT_EQ(ListB(), (List{b}));
    // A position of -1 means that the component is not in that list, and a component sits in one
    // list at most.
    EXPECT_EQ(a->GetListBIndex(), -1);
    EXPECT_EQ(b->GetListAIndex(), -1);
}

TEST_F(AnimationUpdateManagerTest, RemovalMovesTheLastEntryIntoTheGap) {
    AnimationStateComponent* a = Listed("a");
    AnimationStateComponent* b = Listed("b");
    AnimationStateComponent* c = Listed("c");
    EXPECT_EQ(manager_->RemoveComponent(a), -1) << "a was not in list B";
    // From {a, b, c} the last entry c goes to place 0, which gives {c, b}. The stored position of
    // c must change from 2 to 0, or its own removal would later hit the wrong place.
    EXPECT_EQ(ListA(), (List{c, b}));
    EXPECT_EQ(a->GetListAIndex(), -1);

    // Now the entry removed is itself the last one, so there is no other entry to move. The next
    // line does the same with the only entry left.
    EXPECT_EQ(manager_->RemoveComponent(b), -1);
    EXPECT_EQ(manager_->RemoveComponent(c), -1);
    EXPECT_EQ(ListA(), List{});
    EXPECT_EQ(c->GetListAIndex(), -1);
    // Removing what is not listed changes nothing.
    EXPECT_EQ(manager_->RemoveComponent(c), -1);
    EXPECT_EQ(ListA(), List{});
}

TEST_F(AnimationUpdateManagerTest, RemovalAnswersTheFormerListBPosition) {
    Listed("a", true);
    AnimationStateComponent* b = Listed("b", true);
    // The first component holds place 0 of list B and b holds place 1, so the answer is 1. Asked
    // again, b is no longer listed and the answer is -1.
    EXPECT_EQ(manager_->RemoveComponent(b), 1);
    EXPECT_EQ(b->GetListBIndex(), -1);
    EXPECT_EQ(manager_->RemoveComponent(b), -1);
}

TEST_F(AnimationUpdateManagerTest, AListedComponentIsNotAddedAgain) {
    AnimationStateComponent* a = Listed("a");
    AnimationStateComponent* b = Listed("b");
    manager_->AddComponent(a);
    EXPECT_EQ(ListA(), (List{a, b}));
    // One removal takes it out for good: no second entry is left pointing at it.
    manager_->RemoveComponent(a);
    EXPECT_EQ(ListA(), (List{b}));
}

TEST_F(AnimationUpdateManagerTest, DisabledComponentsAndInactiveEntitiesListNothing) {
    AnimationStateComponent* disabled = Listed("disabled");
    disabled->SetEnabled(false);
    EXPECT_EQ(disabled->GetListAIndex(), -1);
    // The manager looks at the component's own state, so even a direct call does not list a
    // disabled one.
    manager_->AddComponent(disabled);
    EXPECT_EQ(ListA(), List{});

    AnimationStateComponent* asleep = Listed("asleep");
    asleep->GetEntity()->SetActive(false);
    EXPECT_EQ(ListA(), List{}) << "deactivation takes it out";
    manager_->AddComponent(asleep);
    EXPECT_EQ(ListA(), List{});

    asleep->GetEntity()->SetActive(true);
    disabled->SetEnabled(true);
    // Coming back appends to the end: asleep returned first, although disabled was created before
    // it.
    EXPECT_EQ(ListA(), (List{asleep, disabled}));
}

TEST_F(AnimationUpdateManagerTest, ChangingTheSecondListFlagMovesTheComponent) {
    AnimationStateComponent* a = Listed("a");
    AnimationStateComponent* b = Listed("b");
    a->SetSecondList(true);
    // Leaving list A is a removal like any other, so b moves from place 1 to place 0.
    EXPECT_EQ(ListA(), (List{b}));
    EXPECT_EQ(ListB(), (List{a}));
    // The same value again leaves the lists as they are (a is not moved to the end).
    AnimationStateComponent* c = Listed("c", true);
    a->SetSecondList(true);
    EXPECT_EQ(ListB(), (List{a, c}));
    a->SetSecondList(false);
    // Here a is appended behind b instead of getting its old first place back, and c moves up to
    // place 0 of list B.
    EXPECT_EQ(ListA(), (List{b, a}));
    EXPECT_EQ(ListB(), (List{c}));
}

TEST_F(AnimationUpdateManagerTest, EachEntryPointRunsItsListWithItsStep) {
    AnimationStateComponent* a = Listed("a");
    AnimationStateComponent* b = Listed("b", true);
    // The two clock values differ, so a list run with the wrong one shows. List A takes the
    // frame's delta time, list B the fixed one. Both are exact in binary, which lets the steps be
    // compared with ==.
    FrameClock::Instance().SetDeltaTime(0.25f);
    FrameClock::Instance().SetFixedDeltaTime(0.5f);
    manager_->StepStatesListB();
    manager_->StepPosesListB();
    manager_->StepStatesListA();
    manager_->StepPosesListA();
    const struct {
        const char* entry;
        AnimationStateComponent* component;
        float step;
        uint8_t states;
        uint8_t poses;
    } expected[] = {{"StepStatesListB", b, 0.5f, 1, 0},
                    {"StepPosesListB", b, 0.5f, 0, 1},
                    {"StepStatesListA", a, 0.25f, 1, 0},
                    {"StepPosesListA", a, 0.25f, 0, 1}};
    ASSERT_EQ(gBatchCalls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].entry);
        EXPECT_EQ(gBatchCalls[i].components, (List{expected[i].component}));
        EXPECT_EQ(gBatchCalls[i].step, expected[i].step);
        EXPECT_EQ(gBatchCalls[i].states, expected[i].states);
        EXPECT_EQ(gBatchCalls[i].poses, expected[i].poses);
    }
}

TEST_F(AnimationUpdateManagerTest, AZeroStepOrAnEmptyListSkipsTheBatchAndANaNStepRuns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The step is skipped when it equals zero. -0.0f equals 0.0f, so it is skipped too, while NaN
    // equals nothing and runs. 1e-30f is tiny but not zero. With one component in each list, a
    // step that runs gives four batches, one for each entry point.
    const struct {
        const char* what;
        bool listed;
        float step;
        size_t calls;
    } cases[] = {{"step 0", true, 0.0f, 0},
                 {"step -0", true, -0.0f, 0},
                 {"empty lists", false, 0.25f, 0},
                 {"NaN step", true, nan, 4},
                 {"tiny step", true, 1e-30f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gBatchCalls.clear();
        std::vector<AnimationStateComponent*> made;
        if (c.listed) {
            made.push_back(Listed("a"));
            made.push_back(Listed("b", true));
        }
        FrameClock::Instance().SetDeltaTime(c.step);
        FrameClock::Instance().SetFixedDeltaTime(c.step);
        manager_->StepStatesListB();
        manager_->StepPosesListB();
        manager_->StepStatesListA();
        manager_->StepPosesListA();
        ASSERT_EQ(gBatchCalls.size(), c.calls);
        // NaN does not equal itself, so that case has to be tested with isnan().
        for (const BatchCall& call : gBatchCalls)
            EXPECT_TRUE(std::isnan(c.step) ? std::isnan(call.step) : call.step == c.step);
        // The next case counts on empty lists, above all the one that lists nothing.
        for (AnimationStateComponent* component : made)
            DestroyEntity(component->GetEntity());
    }
}

TEST_F(AnimationUpdateManagerTest, DestroyingGivesTheListsBackAndClearsTheGlobal) {
    AnimationStateComponent* a = Listed("a");
    // The component goes before the manager, so nothing is left listed when the lists are given
    // back.
    DestroyEntity(a->GetEntity());
    AnimationUpdateManager::Destroy();
    EXPECT_EQ(AnimationUpdateManager::Get(), nullptr);
    // Never created: only the global is cleared.
    AnimationUpdateManager::Destroy();
    EXPECT_EQ(AnimationUpdateManager::Get(), nullptr);
    // Without a manager components come and go unlisted.
    AnimationStateComponent* b = Listed("b");
    EXPECT_EQ(b->GetListAIndex(), -1);
    DestroyEntity(b->GetEntity());
    AnimationUpdateManager::Create();
    ASSERT_NE(AnimationUpdateManager::Get(), nullptr);
    EXPECT_EQ(AnimationUpdateManager::Get()->ListA().size(), 0u);
    // The fixture's pointer still names the destroyed manager, so it is set to the new one.
    manager_ = AnimationUpdateManager::Get();
}

} // namespace

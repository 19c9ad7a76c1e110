// The component's culling: which renderers it watches, what their events do to its visible flag.

#include <vector>

#include <gtest/gtest.h>

#include "tests/animation/rig/animation_state_test_scene.h"

namespace {

// Tests put the renderers on the character's joints first and only then turn culling on or call
// WatchRenderers(), so that the walk over the entities finds them. The flag is then checked twice
// over: as it stands after the walk and as later events change it.
class AnimationStateVisibilityTest : public AnimationStateSceneTest {
protected:
    // A character of the generic rig without rig or controller: culling needs neither.
    AnimationStateComponent* Character(int32_t culling) {
        // MakeCharacter() is handed options_, so a test must fill them before this call. The call
        // also overwrites character_, which is why a test that loops destroys the old character at
        // the end of each round.
        character_ = MakeCharacter(core_test::GenericRigSpec(), options_);
        return AddAnimationState(character_, nullptr, nullptr, culling);
    }

    // A callback is found by function and component together, so a renderer watched by another
    // component does not count here.
    static bool Watches(const RendererComponent* renderer, AnimationStateComponent* component) {
        return renderer->HasVisibilityCallback(&AnimationStateComponent::OnRendererVisibility, component);
    }

    // The copy keeps the list's order, which the tests compare as well as its contents.
    static std::vector<RendererComponent*> Watched(AnimationStateComponent& component) {
        GrowArray<RendererComponent*>& list = component.WatchedRenderers();
        return std::vector<RendererComponent*>(list.begin(), list.end());
    }

    CharacterOptions options_;
    SceneEntity* character_ = nullptr;
};

using Renderers = std::vector<RendererComponent*>;

// Generic joints: 0 root, 1 Pelvis, 2 Torso (under 1), 3 Skull (under 2), 4 LeftThigh and
// 5 RightThigh (under 1).
TEST_F(AnimationStateVisibilityTest, CullingOneWatchesTheFirstRendererOfEachEntityDepthFirst) {
    options_.extras = {{"Prop", 2}};
    AnimationStateComponent* component = Character(0);
    // The renderers are added in an order unlike the expected one, thigh first and root last, so
    // the result can only come from the hierarchy and not from the order of creation.
    RendererComponent* thigh = AddRenderer(JointEntity(4), false);
    RendererComponent* skull = AddRenderer(JointEntity(3), false);
    // This is the only renderer that starts visible. If it were watched too, the component would
    // come out visible.
    RendererComponent* skullSecond = AddRenderer(JointEntity(3), true);
    RendererComponent* prop = AddRenderer(ExtraEntity(0), false);
    RendererComponent* root = AddRenderer(character_, false);
    component->SetVisibilityCulling(kAnimationCullUnlessVisible);
    // Torso's children are Skull, then Prop (added after the joints).
    EXPECT_EQ(Watched(*component), (Renderers{root, skull, prop, thigh}));
    EXPECT_FALSE(Watches(skullSecond, component)) << "only an entity's first renderer";
    EXPECT_FALSE(component->IsVisible()) << "the visible one is not watched";
    for (RendererComponent* r : {root, skull, prop, thigh})
        EXPECT_TRUE(Watches(r, component));

    // Back to always: every callback goes and the component is visible at once.
    component->SetVisibilityCulling(0);
    // The four watched renderers are still hidden, so the flag comes from the change of mode and
    // not from a renderer.
    EXPECT_TRUE(component->IsVisible());
    EXPECT_EQ(Watched(*component), Renderers{});
    for (RendererComponent* r : {root, skull, prop, thigh})
        EXPECT_FALSE(Watches(r, component));
}

TEST_F(AnimationStateVisibilityTest, CullingOtherThanOneIsVisibleWithoutCallbacks) {
    for (int32_t culling : {0, 2, -1}) {
        SCOPED_TRACE(culling);
        AnimationStateComponent* component = Character(kAnimationCullUnlessVisible);
        RendererComponent* renderer = AddRenderer(JointEntity(1), false);
        // The component got its culling mode before the renderer existed, and setting the same
        // mode again would do nothing, so the walk has to be asked for.
        component->WatchRenderers();
        ASSERT_TRUE(Watches(renderer, component));
        component->SetVisibilityCulling(culling);
        EXPECT_TRUE(component->IsVisible());
        EXPECT_FALSE(Watches(renderer, component));
        DestroyEntity(character_);
    }
}

TEST_F(AnimationStateVisibilityTest, CullingIsWatchedAfreshOnlyOnAnActiveEntityAndOnlyOnAChange) {
    AnimationStateComponent* component = Character(0);
    RendererComponent* renderer = AddRenderer(JointEntity(1), true);
    character_->SetActive(false);
    component->SetVisibilityCulling(kAnimationCullUnlessVisible);
    // The new mode is stored on the inactive entity, but no callback is registered.
    EXPECT_FALSE(Watches(renderer, component));
    character_->SetActive(true);
    // The last check of this test needs the renderer in view at the moment the walk takes the flag
    // from it.
    renderer->SetVisible(true); // deactivation hid it
    component->SetVisibilityCulling(kAnimationCullUnlessVisible);
    EXPECT_FALSE(Watches(renderer, component)) << "unchanged: nothing is done";
    // Leaving the mode and coming back makes a real change on an active entity, which is what
    // registers the callback.
    component->SetVisibilityCulling(0);
    component->SetVisibilityCulling(kAnimationCullUnlessVisible);
    EXPECT_TRUE(Watches(renderer, component));
    EXPECT_TRUE(component->IsVisible());
}

TEST_F(AnimationStateVisibilityTest, RendererEventsSetTheVisibleFlag) {
    AnimationStateComponent* component = Character(0);
    RendererComponent* a = AddRenderer(JointEntity(1), false);
    RendererComponent* b = AddRenderer(JointEntity(2), false);
    component->SetVisibilityCulling(kAnimationCullUnlessVisible);
    ASSERT_FALSE(component->IsVisible());
    // The flag answers whether at least one watched renderer is in view: one showing sets it, and
    // it clears only when the last one hides.
    a->SetVisible(true);
    EXPECT_TRUE(component->IsVisible());
    b->SetVisible(true);
    a->SetVisible(false);
    EXPECT_TRUE(component->IsVisible()) << "b is still in view";
    b->SetVisible(false);
    EXPECT_FALSE(component->IsVisible());
    // Events the component does not know change nothing.
    AnimationStateComponent::OnRendererVisibility(component, a, 7);
    EXPECT_FALSE(component->IsVisible());
}

TEST_F(AnimationStateVisibilityTest, ARendererGoingAwayIsDroppedAndTheFlagFollowsTheRest) {
    struct Case {
        const char* what;
        bool otherVisible;
        bool visibleAfter;
    };
    const Case cases[] = {{"the only visible one goes", false, false}, {"another is in view", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimationStateComponent* component = Character(0);
        RendererComponent* going = AddRenderer(JointEntity(1), true);
        RendererComponent* other = AddRenderer(JointEntity(3), c.otherVisible);
        RendererComponent* last = AddRenderer(JointEntity(4), false);
        component->SetVisibilityCulling(kAnimationCullUnlessVisible);
        ASSERT_TRUE(component->IsVisible());
        DestroyComponent(going);
        // The walk lists joints 1, 3 and 4 as {going, other, last}. Dropping entry 0 moves entry 2
        // into its place.
        EXPECT_EQ(Watched(*component), (Renderers{last, other})) << "the last entry fills the gap";
        EXPECT_EQ(component->IsVisible(), c.visibleAfter);
        DestroyEntity(character_);
    }
}

} // namespace

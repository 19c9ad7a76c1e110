// Curve binding through the clip player: records per distinct key, curve maps per playback, the
// mixing set, the top-most notified transforms, and releases when bound owners go away.

#include <gtest/gtest.h>

#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/type_tree_cache.h"
#include "core/entities/transform_component.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"
#include "tests/animation/keyframe/binding_test_support.h"

namespace {

// Each test binds clips against one small tree: arm and leg sit directly below entity_, and hand
// sits below arm. Curve paths are read from entity_ down, so "arm/hand" reaches hand_ and an empty
// path means entity_ itself. Binding gives the player a list of records, and each playback then
// maps a record index to its own clip's curve. The tests therefore find a record by the address it
// writes to and use that index in the playback's map.
class CurveBindingTest : public BindingTest {
protected:
    // The base set-up runs first because the arm and the leg are parented to entity_, which the
    // base class supplies.
    void SetUp() override {
        BindingTest::SetUp();
        arm_ = NewNode("arm", entity_);
        hand_ = NewNode("hand", arm_);
        leg_ = NewNode("leg", entity_);
    }

    TransformComponent* T(SceneEntity* entity) { return entity->GetTransform(); }

    // Plain pointers that do not keep their nodes alive; a test that destroys one of the entities
    // must not use its pointer afterwards.
    SceneEntity* arm_ = nullptr;
    SceneEntity* hand_ = nullptr;
    SceneEntity* leg_ = nullptr;
};

TEST_F(CurveBindingTest, TwoClipsShareOneRecordAndEachPlaybackMapsItsOwnCurve) {
    KeyframeClip* walk = NewClip("walk");
    KeyframeClip* run = NewClip("run");
    AddRotationCurve(*walk, "arm", {0.0f, 1.0f});
    // The run curve has a different number of keys on purpose: what makes two curves share a
    // record is the path and attribute they name, not their content.
    AddRotationCurve(*run, "arm", {0.0f, 0.5f, 1.0f});

    ClipPlayerComponent* player = BoundPlayer(entity_, {walk, run});

    ASSERT_EQ(player->BoundRecords().size(), 1u);
    const BoundCurveRecord& record = player->BoundRecords()[0];
    EXPECT_EQ(record.kind, kBindingRotation);
    // The record keeps the address of the value to write as an integer, hence the cast. It must
    // point straight at the arm's stored rotation.
    EXPECT_EQ(record.target, reinterpret_cast<uintptr_t>(T(arm_)->LocalRotationData()));
    EXPECT_EQ(record.owner, T(arm_));
    // Index 0 is the shared record's index in both maps. Comparing addresses shows that the map
    // points at the curve inside the clip and not at a copy.
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "walk"), 0), &walk->RotationCurves()[0].curve);
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "run"), 0), &run->RotationCurves()[0].curve);
    EXPECT_EQ(player->GetDirtyBits() & kPlayerDirtyRebind, 0u);
}

TEST_F(CurveBindingTest, KeysWithoutAnObjectAreDroppedAndTheRestRenumbered) {
    // Enough keys that the dropped ones fall between bound ones in the map's order.
    KeyframeClip* clip = NewClip("walk");
    // Seven keys, of which "ghost", "arm/nothing" and "nobody" name no object, so four records
    // remain. "arm/nothing" covers a path whose first part exists and whose second does not.
    const char* paths[] = {"arm", "ghost", "leg", "arm/nothing", "arm/hand", "nobody", ""};
    for (const char* path : paths)
        AddPositionCurve(*clip, path, {0.0f, 1.0f});

    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});
    ClipPlayback* playback = PlaybackOf(*player, "walk");

    ASSERT_EQ(player->BoundRecords().size(), 4u);
    // clipIndex is the place in paths, and equally in the clip's position curves, since those were
    // added in the same order.
    const struct {
        SceneEntity* entity;
        int clipIndex;
    } bound[] = {{arm_, 0}, {leg_, 2}, {hand_, 4}, {entity_, 6}};
    // Record order follows the map and is not fixed by the test. Four lookups that each give an
    // unused index from 0 to 3 prove the indices run without gaps.
    std::vector<bool> seen(4, false);
    for (const auto& c : bound) {
        SCOPED_TRACE(paths[c.clipIndex]);
        const int32_t k = RecordAt(*player, T(c.entity)->LocalPositionData());
        // These two must stop the test, because k is used as an index just below.
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 4);
        EXPECT_FALSE(seen[k]) << "two keys share a record";
        seen[k] = true;
        EXPECT_EQ(player->BoundRecords()[k].kind, kBindingPosition);
        EXPECT_EQ(CurveOf(*playback, k), &clip->PositionCurves()[c.clipIndex].curve);
    }
}

TEST_F(CurveBindingTest, MixingSetLeavesOutOnlyTheTransformCurvesOfOtherTransforms) {
    KeyframeClip* clip = NewClip("walk");
    AddRotationCurve(*clip, "arm", {0.0f, 1.0f});
    AddRotationCurve(*clip, "leg", {0.0f, 1.0f});
    AddPositionCurve(*clip, "leg", {0.0f, 1.0f});
    AddScaleCurve(*clip, "leg", {0.0f, 1.0f});
    FieldsProbe* probe = AddProbe(leg_);
    // This curve drives a field of another component on the leg, to show that the mixing set does
    // not filter by entity.
    AddFloatCurve(*clip, "leg", FieldsProbe::kTypeId, "level", {0.0f, 1.0f});
    // The player is added unbound here, since the mixing transform has to be in place before the
    // bindings are built.
    ClipPlayerComponent* player = AddPlayer(entity_, {clip});
    // The playback must exist before a mixing transform can be added to it, so playbacks are
    // rebuilt separately and ahead of the bindings.
    player->RebuildPlaybacks();
    ClipPlayback* playback = PlaybackOf(*player, "walk");
    playback->AddMixingTransform(T(arm_), false);

    player->RebuildBindings();

    // Five curves still give five records. The mixing set changes what a playback maps, not which
    // records the player holds.
    ASSERT_EQ(player->BoundRecords().size(), 5u);
    EXPECT_NE(CurveOf(*playback, RecordAt(*player, T(arm_)->LocalRotationData())), nullptr);
    for (const void* target : {static_cast<const void*>(T(leg_)->LocalRotationData()),
                               static_cast<const void*>(T(leg_)->LocalPositionData()),
                               static_cast<const void*>(T(leg_)->LocalScaleData())}) {
        // The leg's transform records exist, but this playback has a null entry for them, so a
        // null curve is a normal value in the map.
        const int32_t k = RecordAt(*player, target);
        ASSERT_GE(k, 0);
        EXPECT_EQ(CurveOf(*playback, k), nullptr);
    }
    EXPECT_EQ(CurveOf(*playback, RecordAt(*player, &probe->level)), &clip->FloatCurves()[0].curve);
}

TEST_F(CurveBindingTest, CurvesOfOneKeyHaveARecordButNoPlaybackCurve) {
    KeyframeClip* still = NewClip("still");
    KeyframeClip* wave = NewClip("wave");
    // One key here and no keys in the leg's rotation below: both curves still count as bound keys
    // and get a record, while the playback has nothing to sample.
    AddRotationCurve(*still, "arm", {0.5f});
    AddPositionCurve(*wave, "arm", {0.0f, 1.0f});
    AddRotationCurve(*wave, "leg", {});

    ClipPlayerComponent* player = BoundPlayer(entity_, {still, wave});

    const int32_t rotation = RecordAt(*player, T(arm_)->LocalRotationData());
    const int32_t empty = RecordAt(*player, T(leg_)->LocalRotationData());
    ASSERT_GE(rotation, 0);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "still"), rotation), nullptr);
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "wave"), empty), nullptr);
    // The two-key curve in the same clip is still mapped, so the null entry is decided per curve
    // and not for the whole playback.
    EXPECT_NE(CurveOf(*PlaybackOf(*player, "wave"), RecordAt(*player, T(arm_)->LocalPositionData())),
              nullptr);
}

// The expected masks show one bit per attribute: 1 for position, 2 for rotation and 8 for scale.
// Leaving out moveArm in the second case therefore turns 1 | 2 | 8 into 2 | 8. A bound transform
// below another bound one is left out of the list, so the hand shows up only once the arm is no
// longer bound.
TEST_F(CurveBindingTest, NotifiedTransformsAreTheTopMostBoundOnesAndTheMaskFollowsTheAttributes) {
    const struct {
        const char* name;
        bool rotateHand, moveArm, scaleLeg;
        std::vector<SceneEntity*> expected;
        uint32_t mask;
    } cases[] = {
        {"hand under a bound arm", true, true, true, {arm_, leg_}, 1u | 2u | 8u},
        {"the arm no longer bound", true, false, true, {hand_, leg_}, 2u | 8u},
        {"the leg alone", false, false, true, {leg_}, 8u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeClip* clip = NewClip(c.name);
        if (c.rotateHand)
            AddRotationCurve(*clip, "arm/hand", {0.0f, 1.0f});
        if (c.moveArm)
            AddPositionCurve(*clip, "arm", {0.0f, 1.0f});
        if (c.scaleLeg)
            AddScaleCurve(*clip, "leg", {0.0f, 1.0f});
        // Transform attributes other than the three add no change bit.
        AddFloatCurve(*clip, "arm/hand", TransformComponent::kTypeId, "blend", {0.0f, 1.0f});

        // Each case binds after the one before marked its transforms.
        ClipPlayerComponent* player = BoundPlayer(entity_, {clip});

        // The comparison is ordered, so the arm or the hand has to come before the leg.
        std::vector<TransformComponent*> expected;
        for (SceneEntity* e : c.expected)
            expected.push_back(T(e));
        const CoreVector<TransformComponent*>& notified = player->NotifiedTransforms();
        EXPECT_EQ(std::vector<TransformComponent*>(notified.begin(), notified.end()), expected);
        EXPECT_EQ(player->GetTransformChangeMask(), c.mask);
        // The player goes away at the end of each case, so its bindings do not overlap with those
        // of the next player on the same tree.
        DestroyComponent(player);
    }
}

TEST_F(CurveBindingTest, ABoundOwnerGoingAwayReleasesTheBindings) {
    KeyframeClip* clip = NewClip("walk");
    AddRotationCurve(*clip, "arm", {0.0f, 1.0f});
    AddRotationCurve(*clip, "leg", {0.0f, 1.0f});
    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});
    ASSERT_EQ(player->BoundRecords().size(), 2u);
    // Kept as a pointer because the check after the destruction asks about this transform, which
    // outlives the leg.
    TransformComponent* arm = T(arm_);
    ASSERT_TRUE(LifetimeCallbackRegistry::Instance().HasCallbacksFor(arm));

    // Destroying one bound owner drops the whole record list, the arm's record included, and marks
    // the player for a rebind. Keeping the list would leave a record that points into the
    // destroyed transform.
    DestroyEntity(leg_);

    EXPECT_TRUE(player->BoundRecords().empty());
    EXPECT_NE(player->GetDirtyBits() & kPlayerDirtyRebind, 0u);
    EXPECT_FALSE(LifetimeCallbackRegistry::Instance().HasCallbacksFor(arm))
        << "the other owner still watched";

    // "leg" no longer resolves, so the rebuild gives one record where there were two.
    player->RebuildBindings();
    ASSERT_EQ(player->BoundRecords().size(), 1u);
    EXPECT_EQ(player->BoundRecords()[0].owner, arm);
}

TEST_F(CurveBindingTest, WithoutATransformTheOldBindingsGo) {
    KeyframeClip* clip = NewClip("walk");
    AddPositionCurve(*clip, "arm", {0.0f, 1.0f});
    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});
    ASSERT_FALSE(player->BoundRecords().empty());
    ASSERT_FALSE(player->NotifiedTransforms().empty());
    TransformComponent* arm = T(arm_);

    // Takes the transform from the entity that holds the player. The arm keeps its own transform,
    // so the cleared state below comes from the missing root and not from a missing target.
    entity_->RemoveComponentAt(entity_->FindComponentIndex(T(entity_)));
    player->RebuildBindings();

    EXPECT_TRUE(player->BoundRecords().empty());
    EXPECT_TRUE(player->MaterialTargets().empty());
    EXPECT_TRUE(player->NotifiedTransforms().empty());
    EXPECT_EQ(player->GetTransformChangeMask(), 0u);
    // The playback itself survives; what it loses is its map, which would otherwise hold indices
    // into a record list that is now empty.
    EXPECT_EQ(PlaybackOf(*player, "walk")->CurveMap(), nullptr);
    EXPECT_FALSE(LifetimeCallbackRegistry::Instance().HasCallbacksFor(arm));
}

TEST_F(CurveBindingTest, RebindingComputesEachEntryHashOnceAndKeepsIt) {
    KeyframeClip* clip = NewClip("walk");
    AddPositionCurve(*clip, "arm", {0.0f, 1.0f});
    AddFloatCurve(*clip, "leg", FieldsProbe::kTypeId, "level", {0.0f, 1.0f});
    // A fresh entry holds the "not computed" marker, so the values found after binding must have
    // been written by it.
    ASSERT_EQ(clip->PositionCurves()[0].bindingHash, kBindingHashNotComputed);

    BoundPlayer(entity_, {clip});

    // The hash is stored in the clip's own entry and covers the path, the attribute and the class.
    // For a position curve the last two are implied by the kind of curve.
    EXPECT_EQ(clip->PositionCurves()[0].bindingHash,
              BindingKeyHash("arm", kBindingPositionAttribute, TransformComponent::kTypeId));
    EXPECT_EQ(clip->FloatCurves()[0].bindingHash, BindingKeyHash("leg", "level", FieldsProbe::kTypeId));
}

TEST_F(CurveBindingTest, ScriptFieldsBindInsideTheInstanceAndTheComponentButNotBeyond) {
    // LampField takes a place inside the script instance: a float at 0, then one-byte booleans at
    // 4 and 5. Two neighbouring booleans show that each is bound at its exact byte.
    CountingScriptComponent* lamp = AddLamp(arm_);
    BaseObject* code = lamp->GetScript();
    KeyframeClip* clip = NewClip("glow");
    const struct {
        const char* attribute;
        int32_t kind; // 0: no record
        const void* target;
    } cases[] = {
        {"glow", kBindingFloat, LampField(*lamp, 0)},
        {"lit", kBindingBoolean, LampField(*lamp, 4)},
        {"blink", kBindingBoolean, LampField(*lamp, 5)},
        // Kept by the run time outside the instance.
        {"beyond", 0, nullptr},
        // The component's own stored field.
        {"enabled", kBindingBoolean, nullptr},
    };
    // The script object is part of the key, next to the path, class and attribute.
    for (const auto& c : cases)
        AddFloatCurve(*clip, "arm", ScriptComponent::kTypeId, c.attribute, {0.0f, 1.0f}, code);

    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});

    // Five curves give four records; "beyond" is the one dropped, because its storage lies outside
    // the instance.
    EXPECT_EQ(player->BoundRecords().size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // "enabled" has a record, which the count above includes, but no address to compare here.
        if (c.target == nullptr)
            continue;
        const int32_t k = RecordAt(*player, c.target);
        ASSERT_GE(k, 0);
        EXPECT_EQ(player->BoundRecords()[k].kind, c.kind);
        // The owner is the component even though the address lies in the script instance, so the
        // component's lifetime governs the binding.
        EXPECT_EQ(player->BoundRecords()[k].owner, lamp);
    }
    // Binding script fields must leave no type tree in the cache under either script class.
    EXPECT_FALSE(TypeTreeCache::Instance().Holds(ScriptComponent::kTypeId));
    EXPECT_FALSE(TypeTreeCache::Instance().Holds(CountingScriptComponent::kTypeId));
}

TEST_F(CurveBindingTest, TheKeysScriptChoosesTheScriptComponent) {
    CountingScriptComponent* first = AddLamp(arm_);
    CountingScriptComponent* second = AddLamp(arm_);
    KeyframeClip* clip = NewClip("glow");
    // The curves are added in the opposite order to the components. Taking the first script
    // component on the arm, or pairing them by order, would fail the checks below.
    AddFloatCurve(*clip, "arm", ScriptComponent::kTypeId, "glow", {0.0f, 1.0f}, second->GetScript());
    AddFloatCurve(*clip, "arm", ScriptComponent::kTypeId, "glow", {0.0f, 2.0f}, first->GetScript());

    ClipPlayerComponent* player = BoundPlayer(entity_, {clip});
    ClipPlayback* playback = PlaybackOf(*player, "glow");

    // Path, class and attribute are equal in both keys, so the script alone keeps the two records
    // apart.
    ASSERT_EQ(player->BoundRecords().size(), 2u);
    EXPECT_EQ(CurveOf(*playback, RecordAt(*player, LampField(*second, 0))), &clip->FloatCurves()[0].curve);
    EXPECT_EQ(CurveOf(*playback, RecordAt(*player, LampField(*first, 0))), &clip->FloatCurves()[1].curve);
}

TEST_F(CurveBindingTest, AFloatCurveNamingATransformAttributeDrivesNothing) {
    // Stored data can list a float curve under the transform class and its position attribute: it
    // shares the position record, but a float curve must never be sampled as a vector.
    KeyframeClip* walk = NewClip("walk");
    KeyframeClip* odd = NewClip("odd");
    AddPositionCurve(*walk, "arm", {0.0f, 1.0f});
    AddFloatCurve(*odd, "arm", TransformComponent::kTypeId, kBindingPositionAttribute, {0.0f, 1.0f});

    ClipPlayerComponent* player = BoundPlayer(entity_, {walk, odd});

    ASSERT_EQ(player->BoundRecords().size(), 1u);
    EXPECT_EQ(player->BoundRecords()[0].kind, kBindingPosition);
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "walk"), 0), &walk->PositionCurves()[0].curve);
    // The odd clip's entry for the shared record is null, although its curve has two keys.
    EXPECT_EQ(CurveOf(*PlaybackOf(*player, "odd"), 0), nullptr);
}

TEST_F(CurveBindingTest, ACrossFadeEndsWithoutAPop) {
    // "away" holds the arm at x = 10, "home" at x = 0. Cross-fading to "home" moves the arm down
    // steadily; the tick that stops "away" shows its final pose once, which must not pull the arm
    // back towards it while "home" plays at full weight.
    KeyframeClip* away = NewClip("away");
    KeyframeClip* home = NewClip("home");
    // Each pass adds a separate one-key entry to both clips: the first holds the key at time 0,
    // the second the key at time 1.
    for (float t : {0.0f, 1.0f}) {
        away->PositionCurves().emplace_back();
        away->PositionCurves().back().path = "arm";
        away->PositionCurves().back().curve.InsertKey(Vec3Key(t, Vector3(10.0f, 0.0f, 0.0f)));
        home->PositionCurves().emplace_back();
        home->PositionCurves().back().path = "arm";
        home->PositionCurves().back().curve.InsertKey(Vec3Key(t, Vector3(0.0f, 0.0f, 0.0f)));
    }
    // One entry each, with both keys.
    for (KeyframeClip* clip : {away, home}) {
        // Moves the key at time 1 into the first entry and then drops the second, leaving one
        // constant curve per clip.
        clip->PositionCurves().front().curve.InsertKey(clip->PositionCurves().back().curve.GetKeys()[0]);
        clip->PositionCurves().pop_back();
        // The keys were changed directly on the curves, so a clip time range worked out earlier
        // must not be reused.
        clip->InvalidateTimeRange();
    }
    ClipPlayerComponent* player = BoundPlayer(entity_, {away, home});
    ASSERT_TRUE(player->PlayClip("away", kPlayClipSameLayer));
    // Samples "away" alone before the fade, so the descent starts from exactly 10.
    player->Tick(0.0);
    EXPECT_FLOAT_EQ(T(arm_)->GetLocalPosition().x, 10.0f);

    ASSERT_TRUE(player->FadeInClip("home", 0.2f, kPlayClipSameLayer));
    float previous = T(arm_)->GetLocalPosition().x;
    // Tick takes absolute time. A fade of 0.2 in steps of 0.05 spans four steps, and the other
    // four watch the arm after the fade, when "away" stops.
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        player->Tick(0.05 * step);
        const float x = T(arm_)->GetLocalPosition().x;
        // The stopped pose may add its tiny share: a thousandth of the way back at most.
        EXPECT_LE(x, previous + 0.01f);
        previous = x;
    }
    EXPECT_FALSE(PlaybackOf(*player, "away")->HasFlags(kPlaybackEnabled));
    EXPECT_NEAR(previous, 0.0f, 1e-3f);
}

} // namespace

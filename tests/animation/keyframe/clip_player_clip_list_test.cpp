// Adding clips to a clip player (as they are, renamed, or cut to frames into a clip of its own) and
// removing them with their playbacks.

#include "animation/keyframe/clip_player_component.h"

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "tests/animation/keyframe/clip_player_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Changes the clip list of one player and checks that references, playbacks and the rebind bit
// change together. The fixture gives the player a single repeating clip, walk_, whose keys run
// from 0.5 s to 1.5 s; the start away from zero lets a cut, which starts at 0, be told from a
// plain copy. Tests that watch the rebind bit first clear it with ApplyWithoutAdvance, so a bit
// set later comes from the list change itself.
class ClipPlayerClipListTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        walk_ = MakeClip("walk", 0.5f, 1.5f, kPlaybackWrapRepeat);
        player_ = AddPlayer(entity_, {walk_});
    }

    // Reads the back of the list, so the list must not be empty and the clip looked for must be
    // the one added last.
    KeyframeClip* LastClip() { return player_->Clips().back().GetAs<KeyframeClip>(); }

    KeyframeClip* walk_ = nullptr;
    ClipPlayerComponent* player_ = nullptr;
};

TEST_F(ClipPlayerClipListTest, AClipAddedUnderItsOwnNameIsReferencedAsItIs) {
    // An equal count afterwards shows that no copy was made: the clip's own name with no frame
    // range needs none.
    const int32_t clipsBefore = CountObjectsOfClass(KeyframeClip::kTypeId);
    player_->AddClip(walk_, "walk");
    EXPECT_EQ(CountObjectsOfClass(KeyframeClip::kTypeId), clipsBefore);
    ASSERT_EQ(player_->GetClipCount(), 1) << "the reference of that name is replaced";
    EXPECT_EQ(player_->Clips()[0].GetId(), walk_->GetId());
}

TEST_F(ClipPlayerClipListTest, ARenamedOrCutClipIsANewClipMadeByTheClassFactory) {
    constexpr float kRate = kDefaultClipSampleRate;
    // The frame cases fit 60 frames per second. Frames 45 to 75 are 0.75 s to 1.25 s of the
    // source, moved to start at 0, so the last key is at 0.5. From frame 60 leaves 1.0 s to 1.5 s,
    // up to frame 60 leaves 0.5 s to 1.0 s. A rename alone keeps the keys at 0.5 and 1.5.
    struct Case {
        const char* name;
        int32_t firstFrame;
        int32_t lastFrame;
        bool loop;
        float firstKey;
        float lastKey;
        int32_t keys;
    };
    const Case cases[] = {
        {"stroll", kAddClipNoFirstFrame, kAddClipNoLastFrame, false, 0.5f, 1.5f, 2},
        // Only the loop frame: the whole range, closed one frame after its end.
        {"walk loop", kAddClipNoFirstFrame, kAddClipNoLastFrame, true, 0.0f, 1.0f + 1.0f / kRate, 3},
        {"frames 45 to 75", 45, 75, false, 0.0f, 0.5f, 2},
        {"from frame 60", 60, kAddClipNoLastFrame, false, 0.0f, 0.5f, 2},
        {"up to frame 60", kAddClipNoFirstFrame, 60, false, 0.0f, 0.5f, 2},
    };
    // The clips pile up on one player. That works because the names differ: an addition then
    // appends, and LastClip finds it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t clipsBefore = CountObjectsOfClass(KeyframeClip::kTypeId);
        player_->AddClip(walk_, c.name, c.firstFrame, c.lastFrame, c.loop);
        EXPECT_EQ(CountObjectsOfClass(KeyframeClip::kTypeId), clipsBefore + 1);
        KeyframeClip* copy = LastClip();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, walk_);
        EXPECT_STREQ(copy->GetName(), c.name);
        EXPECT_EQ(copy->GetMemoryCategory(), kMemCategoryPlayerClips);
        EXPECT_EQ(ObjectRef::Resolve(copy->GetId()), copy) << "registered under a new id";
        ASSERT_EQ(copy->FloatCurves().size(), 1u) << "the cut curves replace the copied ones";
        const FloatKeyCurve& curve = copy->FloatCurves()[0].curve;
        ASSERT_EQ(static_cast<int32_t>(curve.GetKeyCount()), c.keys);
        EXPECT_NEAR(curve.GetKey(0).time, c.firstKey, 1e-4f);
        EXPECT_NEAR(curve.GetKey(curve.GetKeyCount() - 1).time, c.lastKey, 1e-4f);
        // The range must end where the new curve ends; in the cut cases a range carried over from
        // the source would still end at 1.5.
        EXPECT_NEAR(copy->GetTimeRange().second, c.lastKey, 1e-4f);
        EXPECT_EQ(walk_->FloatCurves().size(), 1u);
        EXPECT_EQ(walk_->GetTimeRange(), (std::pair<float, float>(0.5f, 1.5f))) << "the source is untouched";
    }
}

TEST_F(ClipPlayerClipListTest, AddingReplacesTheReferenceAndThePlaybackOfThatName) {
    KeyframeClip* run = MakeClip("run", 0.0f, 1.0f, kPlaybackWrapClampStop);
    ClipPlayback* old = player_->FindPlayback("walk");
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(player_->PlayClip("walk", kPlayClipSameLayer));
    player_->ApplyWithoutAdvance();
    ASSERT_EQ(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);

    // The name asked for is not the clip's own, run, so a copy called walk is made and takes the
    // place of walk_.
    player_->AddClip(run, "walk");
    ASSERT_EQ(player_->GetClipCount(), 1);
    KeyframeClip* copy = LastClip();
    EXPECT_STREQ(copy->GetName(), "walk");
    ASSERT_EQ(player_->Playbacks().size(), 1u);
    ClipPlayback* now = player_->FindPlayback("walk");
    EXPECT_EQ(now->GetClip(), copy);
    // walk_ repeats and run clamps, so this mode can only come from the new clip. The old playback
    // was playing; its successor starts disabled.
    EXPECT_EQ(now->GetWrapMode(), kPlaybackWrapClampStop);
    EXPECT_FALSE(now->HasFlags(kPlaybackEnabled));
    EXPECT_NE(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);

    // A new name appends a reference and a playback.
    player_->AddClip(run, "run");
    EXPECT_EQ(player_->GetClipCount(), 2);
    EXPECT_NE(player_->FindPlayback("run"), nullptr);
    EXPECT_EQ(player_->Playbacks().size(), 2u);
}

TEST_F(ClipPlayerClipListTest, AClipOfAnotherKindIsNotAdded) {
    KeyframeClip* pose = MakeClip("pose", 0.0f, 1.0f);
    pose->SetKind(kClipKindHumanoid);
    LogCapture log;
    player_->AddClip(pose, "pose", 0, 10, true);
    EXPECT_EQ(log.CountAt(kClipPlayerLineClipKind, kLogModeRefusal, kClipPlayerSourceName), 1u);
    EXPECT_EQ(player_->GetClipCount(), 1);
}

TEST_F(ClipPlayerClipListTest, RemovingAClipTakesEveryReferenceAndPlaybackOfIt) {
    KeyframeClip* run = MakeClip("run", 0.0f, 1.0f, kPlaybackWrapRepeat);
    player_->Clips().push_back(ObjectRef(run));
    player_->Clips().push_back(ObjectRef(walk_));
    ASSERT_NE(player_->FindPlayback("walk"), nullptr);
    ASSERT_NE(player_->EnqueueClip("walk", 0.0f, true, kPlayClipSameLayer), nullptr);
    // Three come from the list walk, run, walk, as the reference pushed twice gets its own
    // playback, and the fourth is the duplicate that EnqueueClip made.
    ASSERT_EQ(player_->Playbacks().size(), 4u);
    player_->ApplyWithoutAdvance();

    KeyframeClip* unlisted = MakeClip("swim", 0.0f, 1.0f);
    player_->RemoveClip(unlisted);
    EXPECT_EQ(player_->Playbacks().size(), 4u);
    EXPECT_EQ(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u) << "nothing removed, nothing to rebind";

    player_->RemoveClip(walk_);
    ASSERT_EQ(player_->GetClipCount(), 1);
    EXPECT_EQ(player_->Clips()[0].Get(), run);
    ASSERT_EQ(player_->Playbacks().size(), 1u) << "both playbacks of walk and the duplicate";
    EXPECT_EQ(player_->Playbacks()[0]->GetClip(), run);
    EXPECT_NE(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);

    player_->RemoveClip("run");
    EXPECT_EQ(player_->GetClipCount(), 0);
    EXPECT_TRUE(player_->Playbacks().empty());
}

TEST_F(ClipPlayerClipListTest, UnderRuleTwoTheClipBoundsFollowTheList) {
    walk_->SetBounds(CenterExtentBounds(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    KeyframeClip* run = MakeClip("run", 0.0f, 1.0f);
    run->SetBounds(CenterExtentBounds(Vector3(4, 0, 0), Vector3(1, 1, 1)));
    player_->SetCullingRule(kCullUnlessClipBoundsVisible);
    EXPECT_EQ(player_->GetClipBounds().extent, Vector3(1, 1, 1));
    player_->AddClip(run, "run");
    // walk_ spans x from -1 to 1 and run from 3 to 5. Their union, -1 to 5, has centre 2 and
    // half-width 3.
    EXPECT_EQ(player_->GetClipBounds().centre, Vector3(2, 0, 0));
    EXPECT_EQ(player_->GetClipBounds().extent, Vector3(3, 1, 1));
    // The bounds must shrink to those of run alone, so a removal has to build the union again from
    // the clips that are left.
    player_->RemoveClip(walk_);
    EXPECT_EQ(player_->GetClipBounds().centre, Vector3(4, 0, 0));
    player_->RemoveClip(run);
    EXPECT_EQ(player_->GetClipBounds().extent, Vector3(0, 0, 0)) << "no clip: the empty bounds";
}

} // namespace

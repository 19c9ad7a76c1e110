// The blend step of the clip player, over bound records made by hand (target, kind, owner and the
// playbacks' curve maps), as curve binding would make them: masks, layer overrides per record, the
// writes per kind, the additive pass, the per-record method for more than 32 playbacks, owner
// notifications and the transforms told after an apply.

#include "animation/keyframe/clip_player_blend.h"

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_layer_weights.h"
#include "core/entities/transform_component.h"
#include "core/math/quaternion.h"
#include "core/objects/extended_object.h"
#include "services/materials/material_properties.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"
#include "tests/animation/keyframe/clip_player_test_support.h"
#include "tests/animation/keyframe/curve_test_support.h"

namespace {

// An object with an animated float and boolean that counts the post-load calls it gets.
class FieldOwner : public ExtendedObject {
public:
    FieldOwner() : ExtendedObject(kMemCategoryGlobalNew, 0) {}
    // The mode is noted before the bindings are released, so the call is counted even when the
    // release empties the record list that the blend is walking.
    void PostLoad(int32_t mode) override {
        postLoads.push_back(mode);
        if (releaseOnPostLoad != nullptr)
            releaseOnPostLoad->ReleaseBindings();
    }

    float value = 0.0f;
    // Starts at a value that is neither 0 nor 1, so a boolean write of either result can be seen.
    uint8_t flag = 7;
    std::vector<int32_t> postLoads;
    // The player whose bindings the hook releases, as an owner that goes away may.
    ClipPlayerComponent* releaseOnPostLoad = nullptr;
};

// The record keeps only the address of the target, as an integer, so the variable behind it must
// outlive each blend that uses the record. The mask is not filled here; BuildActiveMask works it
// out from the curve maps.
BoundCurveRecord Record(void* target, int32_t kind, BaseObject* owner) {
    BoundCurveRecord record;
    record.target = reinterpret_cast<uintptr_t>(target);
    record.kind = kind;
    record.owner = owner;
    return record;
}

// A material record: its target is an index into the player's material targets.
BoundCurveRecord MaterialRecord(uintptr_t targetIndex, int32_t key, BaseObject* renderer) {
    BoundCurveRecord record;
    record.target = targetIndex;
    record.kind = key;
    record.owner = renderer;
    return record;
}

Float4 AboutZ(float degrees) {
    // A quaternion holds the half angle, hence pi / 360 rather than pi / 180: 60 degrees gives a
    // half angle of 30, so z = 0.5 and w = 0.866.
    const float half = degrees * 3.14159265f / 360.0f;
    return Float4(0.0f, 0.0f, std::sin(half), std::cos(half));
}

// Compares component by component, so the sign counts: q and -q are the same rotation but do not
// pass as equal here.
void ExpectRotation(const float* actual, const Float4& expected) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], (&expected.x)[i], 1e-5f) << "component " << i;
}

void ExpectVector(const float* actual, const Vector3& expected) {
    EXPECT_NEAR(actual[0], expected.x, 1e-5f);
    EXPECT_NEAR(actual[1], expected.y, 1e-5f);
    EXPECT_NEAR(actual[2], expected.z, 1e-5f);
}

// Holds a player, its playbacks and the curves they point to. A test calls MakePlayer, then
// SetRecords, then Map for each curve, since Map writes into the maps that SetRecords allocates
// for the playbacks MakePlayer collected.
class ClipPlayerBlendTest : public PlayerTest {
protected:
    // A player on the actor with one enabled playback of weight 1 on layer 0 per clip name, in
    // that order (names descend, so the player's sort keeps it); its bindings cleared.
    void MakePlayer(const std::vector<std::string>& names) {
        std::vector<KeyframeClip*> clips;
        for (const std::string& name : names)
            clips.push_back(MakeClip(name.c_str(), 0.0f, 10.0f));
        player_ = AddPlayer(entity_, {});
        for (KeyframeClip* clip : clips)
            player_->Clips().push_back(ObjectRef(clip));
        // The playbacks are made from the clip list, so the clips have to be in it before this
        // call.
        player_->RebuildPlaybacks();
        player_->RebuildBindings();
        // A failed assertion returns from this helper only, leaving playbacks_ unfilled; the
        // calling test still runs on.
        ASSERT_EQ(player_->Playbacks().size(), names.size());
        // Plain pointers in the player's own order, so index i here is also the playback that
        // takes bit i of a record mask while all of them take part.
        playbacks_.assign(player_->Playbacks().begin(), player_->Playbacks().end());
        for (ClipPlayback* playback : playbacks_) {
            playback->SetEnabled(true);
            playback->SetWeight(1.0f);
        }
    }
    void MakePlayer(int count) {
        std::vector<std::string> names;
        // Counting down from 99 gives p99, p98 and so on, down to p67 for 33 playbacks. All have
        // two digits, so comparing them as text keeps them in descending order.
        for (int i = 0; i < count; ++i)
            names.push_back("p" + std::to_string(99 - i));
        MakePlayer(names);
    }
    // The player's records; every playback gets an empty curve map for them.
    void SetRecords(const std::vector<BoundCurveRecord>& records) {
        // The records go in first and each map is sized to them. Calling this again replaces both,
        // so curves mapped earlier have to be mapped again.
        player_->BoundRecords().assign(records.begin(), records.end());
        for (ClipPlayback* playback : playbacks_)
            playback->AllocateCurveMap(static_cast<uint32_t>(records.size()));
    }
    // The curve goes in as an untyped pointer, so its type must suit the record's kind: a
    // quaternion curve for a rotation, a vector curve for a position or scale, a float curve for
    // the scalar kinds. Nothing checks this here.
    void Map(uint32_t playback, uint32_t record, void* curve) {
        playbacks_[playback]->CurveMap()[record] = curve;
    }

    // Curves holding one value over [0, 10].
    QuatKeyCurve* Rotation(const Float4& q) {
        const QuatKeyValue v(q.x, q.y, q.z, q.w);
        rotations_.push_back(MakeCurve<QuatKey>({QuatKey(0.0f, v), QuatKey(10.0f, v)}));
        return &rotations_.back();
    }
    Vec3KeyCurve* Vector(const Vector3& v) { return Ramp(v, v); }
    // From a at time 0 to b at time 10.
    Vec3KeyCurve* Ramp(const Vector3& a, const Vector3& b) {
        vectors_.push_back(MakeCurve<Vec3Key>({Vec3Key(0.0f, a), Vec3Key(10.0f, b)}));
        return &vectors_.back();
    }
    FloatKeyCurve* Scalar(float value) {
        floats_.push_back(MakeFloatCurve({FloatKey(0.0f, value), FloatKey(10.0f, value)}));
        return &floats_.back();
    }

    // Builds the masks first because the blend reads them. BuildActiveMask has to return true, so
    // this helper suits at most 32 active playbacks. Tests of the additive pass, of more playbacks
    // or of the transform notices call ApplyCurves instead.
    void Blend() {
        ASSERT_TRUE(player_->BuildActiveMask());
        BlendBoundCurves(*player_);
    }

    TransformComponent* Transform() const {
        return static_cast<TransformComponent*>(entity_->QueryComponent(TransformComponent::kTypeId));
    }

    ClipPlayerComponent* player_ = nullptr;
    std::vector<ClipPlayback*> playbacks_;
    // Deques, because the curve maps keep pointers to the elements: push_back on a deque leaves
    // references to earlier elements valid, where a growing vector would move them.
    std::deque<QuatKeyCurve> rotations_;
    std::deque<Vec3KeyCurve> vectors_;
    std::deque<FloatKeyCurve> floats_;
};

TEST_F(ClipPlayerBlendTest, LayersOverridePerRecord) {
    MakePlayer({"upper", "lower"});
    playbacks_[0]->SetLayer(1);
    float both[3] = {};
    float lowerOnly[3] = {};
    float upperOnly[3] = {};
    // One record has curves from both layers, one from the lower only and one from the upper only,
    // so the override has to be decided for each record and not once for the whole player.
    SetRecords({Record(both, kBindingPosition, nullptr), Record(lowerOnly, kBindingPosition, nullptr),
                Record(upperOnly, kBindingPosition, nullptr)});
    Map(0, 0, Vector(Vector3(1.0f, 0.0f, 0.0f)));
    Map(1, 0, Vector(Vector3(0.0f, 1.0f, 0.0f)));
    Map(1, 1, Ramp(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 8.0f)));
    Map(0, 2, Vector(Vector3(3.0f, 0.0f, 0.0f)));
    // Halfway along the ramp from 0 to 8, which gives the z of 4 expected below. The upper
    // playback keeps its own time.
    playbacks_[1]->SetTime(5.0);

    Blend();
    EXPECT_EQ(player_->GetActiveCount(), 2u);
    // Bit i stands for active playback i: 3 is both, 2 is the lower one alone and 1 is the upper
    // one alone.
    EXPECT_EQ(player_->BoundRecords()[0].mask, 3u);
    EXPECT_EQ(player_->BoundRecords()[1].mask, 2u);
    EXPECT_EQ(player_->BoundRecords()[2].mask, 1u);
    ExpectVector(both, Vector3(1.0f, 0.0f, 0.0f)); // the full upper layer leaves the lower nothing
    // The upper layer has no curve here: the lower one has it all, sampled at its local time.
    ExpectVector(lowerOnly, Vector3(0.0f, 0.0f, 4.0f));
    ExpectVector(upperOnly, Vector3(3.0f, 0.0f, 0.0f));
}

TEST_F(ClipPlayerBlendTest, OppositeQuaternionsOfOneRotationBlendToIt) {
    MakePlayer(2);
    float rotation[4] = {};
    SetRecords({Record(rotation, kBindingRotation, nullptr)});
    const Float4 q = AboutZ(60.0f);
    Map(0, 0, Rotation(q));
    // Both signs name the same rotation, but at equal weights a plain sum of the components would
    // cancel to zero. The blend has to flip one of them before it adds.
    Map(1, 0, Rotation(-q));
    Blend();
    ExpectRotation(rotation, q);

    // Two rotations apart blend half way, normalised.
    playbacks_[1]->CurveMap()[0] = Rotation(AboutZ(120.0f));
    // The equal-weight sum of the 60 and 120 degree quaternions points along the 90 degree one but
    // is shorter than 1, so it passes the check only after normalising.
    Blend();
    ExpectRotation(rotation, AboutZ(90.0f));
}

TEST_F(ClipPlayerBlendTest, ABooleanIsOnOnlyOutsideTheBand) {
    struct Case {
        float value;
        uint8_t expected;
    };
    // Both bounds belong to the band and read as off. Halving a bound stays inside, while doubling
    // either one moves away from zero and out of the band, so negative values can be on as well.
    const Case cases[] = {
        {0.0f, 0},
        {kBooleanUpperBound, 0},
        {kBooleanLowerBound, 0},
        {kBooleanUpperBound * 0.5f, 0},
        {kBooleanUpperBound * 2.0f, 1},
        {kBooleanLowerBound * 2.0f, 1},
        {1.0f, 1},
    };
    MakePlayer(1);
    FieldOwner owner;
    SetRecords({Record(&owner.flag, kBindingBoolean, &owner)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Reset for each case, so that the 0 or 1 checked below must come from this blend and not
        // from the case before.
        owner.flag = 7;
        Map(0, 0, Scalar(c.value));
        Blend();
        EXPECT_EQ(owner.flag, c.expected);
    }
}

TEST_F(ClipPlayerBlendTest, MaterialKeysWriteTheRenderersBlockOfTheirMaterialAndNothingBeyondItsCount) {
    MakePlayer(1);
    auto* renderer = static_cast<RendererComponent*>(NewObject(RendererComponent::kTypeId));
    // With a count of 2 the valid material indices are 0 and 1, which makes the second target
    // entry below one too high.
    renderer->SetMaterialCount(2);
    const int32_t colour = InternPropertyName("_Color");
    const int32_t texture = InternPropertyName("_MainTex");
    const int32_t glow = InternPropertyName("_Glow");
    // A record's target of 0 selects this entry, and the entry in turn names material 1 of the
    // renderer. The two indices are separate.
    player_->MaterialTargets().push_back(MaterialTargetEntry{1, renderer});
    player_->MaterialTargets().push_back(MaterialTargetEntry{2, renderer}); // at the count
    // The last argument of the key picks the component: 3 is w of the vector, and 2 is the x
    // offset of the texture transform, which comes after its two scales.
    SetRecords({MaterialRecord(0, PackMaterialKey(kBindingMaterialVector, colour, 3), renderer),
                MaterialRecord(0, PackMaterialKey(kBindingMaterialTextureTransform, texture, 2), renderer),
                MaterialRecord(1, PackMaterialKey(kBindingMaterialFloat, glow, 0), renderer)});
    Map(0, 0, Scalar(0.5f));
    Map(0, 1, Scalar(0.25f));
    Map(0, 2, Scalar(2.0f));
    Blend();

    // Passing false looks the block up without making one, as the null result for the untouched
    // material 0 at the end of the test shows.
    const MaterialProperties* sheet = renderer->GetMaterialProperties(1, false);
    ASSERT_NE(sheet, nullptr) << "the block is made on the first write";
    MaterialVector vector;
    ASSERT_TRUE(sheet->GetVector(colour, vector));
    EXPECT_EQ(vector.w, 0.5f);
    EXPECT_EQ(vector.x, 0.0f);
    MaterialTextureTransform transform;
    ASSERT_TRUE(sheet->GetTextureTransform(texture, transform));
    EXPECT_EQ(transform.offsetX, 0.25f);
    EXPECT_EQ(transform.scaleX, 1.0f) << "a new texture transform starts as the identity";
    float value = 0.0f;
    EXPECT_FALSE(sheet->GetFloat(glow, value)) << "the record of index 2 wrote into no block";
    EXPECT_EQ(renderer->GetMaterialProperties(0, false), nullptr);
}

TEST_F(ClipPlayerBlendTest, OwnersOfFieldsHearOncePerRunOfTheirRecords) {
    MakePlayer(2);
    FieldOwner a;
    FieldOwner b;
    float position[3] = {};
    // The owners run a, a, transform, b, a. Owner a appears in two separate runs, with a position
    // record in the middle of the first one that must not split it.
    SetRecords({Record(&a.value, kBindingFloat, &a), Record(&a.flag, kBindingBoolean, &a),
                Record(position, kBindingPosition, Transform()), Record(&b.value, kBindingFloat, &b),
                Record(&a.value, kBindingFloat, &a)});
    for (uint32_t k : {0u, 1u, 3u, 4u})
        Map(0, k, Scalar(4.0f));
    // Record 0 blends to (4 + 2) / 2 = 3, while the last record, on the same field, has only the
    // first playback's 4. The final value therefore tells which of the two was written last.
    Map(1, 0, Scalar(2.0f));
    Map(0, 2, Vector(Vector3(1.0f, 2.0f, 3.0f)));

    Blend();
    EXPECT_FLOAT_EQ(a.value, 4.0f) << "a's last record wins";
    EXPECT_FLOAT_EQ(b.value, 4.0f);
    EXPECT_EQ(a.flag, 1);
    // a's first run ends at b's record (the position record between takes no part), b's at a's
    // last record, which ends the walk.
    EXPECT_EQ(a.postLoads, (std::vector<int32_t>{kPostLoadAnimatedFields, kPostLoadAnimatedFields}));
    EXPECT_EQ(b.postLoads, (std::vector<int32_t>{kPostLoadAnimatedFields}));
}

TEST_F(ClipPlayerBlendTest, AnOwnerThatReleasesTheBindingsEndsTheWalk) {
    MakePlayer(1);
    FieldOwner a;
    FieldOwner b;
    FieldOwner c;
    // The release happens inside a's post-load call, in the middle of the blend's walk, so the
    // walk must not touch the record list again after that call returns.
    a.releaseOnPostLoad = player_;
    SetRecords({Record(&a.value, kBindingFloat, &a), Record(&b.value, kBindingFloat, &b),
                Record(&c.value, kBindingFloat, &c)});
    for (uint32_t k = 0; k < 3; ++k)
        Map(0, k, Scalar(5.0f));
    // The walk writes a, then writes b, sees that the owner has changed and tells a. That call
    // empties the records, so c's turn never comes.
    Blend();
    EXPECT_FLOAT_EQ(b.value, 5.0f) << "a hears after the run that b's record ends";
    EXPECT_FLOAT_EQ(c.value, 0.0f) << "the records are gone: nothing more is written";
    EXPECT_TRUE(player_->BoundRecords().empty());
}

TEST_F(ClipPlayerBlendTest, MasksAreRebuiltOnlyWhenTheTakingPartSetChanges) {
    MakePlayer(3);
    float position[3] = {};
    SetRecords({Record(position, kBindingPosition, nullptr)});
    Map(0, 0, Vector(Vector3(1.0f, 0.0f, 0.0f)));
    Map(2, 0, Vector(Vector3(0.0f, 1.0f, 0.0f)));
    ASSERT_TRUE(player_->BuildActiveMask());
    // The second playback takes part but has no curve for this record, so its bit stays clear: 1
    // for the first playback plus 4 for the third.
    EXPECT_EQ(player_->BoundRecords()[0].mask, 5u);

    // A mark the rebuild would overwrite shows whether it ran.
    const uint32_t kMark = 0x40000000u;
    // Puts the mark in the mask, builds again and tells whether the mark was replaced. Three
    // playbacks cannot produce bit 30 themselves. When nothing is rebuilt the mark stays in the
    // record, so the mask is worth checking only after a call that returned true.
    const auto rebuilt = [&] {
        player_->BoundRecords()[0].mask = kMark;
        EXPECT_TRUE(player_->BuildActiveMask());
        return player_->BoundRecords()[0].mask != kMark;
    };
    EXPECT_FALSE(rebuilt()) << "nothing changed";
    playbacks_[1]->SetWeight(0.5f);
    EXPECT_FALSE(rebuilt()) << "a weight change keeps the set";
    playbacks_[1]->SetWeight(0.0f);
    EXPECT_TRUE(rebuilt()) << "a playback stopped weighing anything";
    EXPECT_EQ(player_->BoundRecords()[0].mask, 3u) << "the third playback moved to slot 1";
    EXPECT_EQ(player_->GetActiveCount(), 2u);
    EXPECT_FALSE(rebuilt());
    // Only the first playback is left to blend by layer, hence the mask of 1 below.
    playbacks_[2]->SetBlendMode(kPlaybackBlendAdditive);
    EXPECT_TRUE(rebuilt()) << "an additive playback does not blend by layer";
    EXPECT_EQ(player_->BoundRecords()[0].mask, 1u);
    // An empty set is still a success: BuildActiveMask returns true, as the helper checks, with a
    // count of 0.
    playbacks_[0]->SetEnabled(false);
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(player_->GetActiveCount(), 0u);
}

TEST_F(ClipPlayerBlendTest, AScaleWriteAnnouncesItselfAndAPositionWriteDoesNot) {
    MakePlayer(1);
    TransformComponent* moved = Transform();
    TransformComponent* scaled =
        static_cast<TransformComponent*>(NewActor("scaled")->QueryComponent(TransformComponent::kTypeId));
    // The targets are the transforms' own storage, so the blend writes the values without going
    // through the setters. Any change bit seen afterwards must come from an explicit announcement.
    SetRecords({Record(moved->LocalPositionData(), kBindingPosition, moved),
                Record(scaled->LocalScaleData(), kBindingScale, scaled)});
    Map(0, 0, Vector(Vector3(1.0f, 2.0f, 3.0f)));
    Map(0, 1, Vector(Vector3(2.0f, 2.0f, 2.0f)));
    // Setting up the actors may have left change bits behind; clearing them means the checks see
    // only what the blend adds.
    moved->ClearChangedMask();
    scaled->ClearChangedMask();
    Blend();
    EXPECT_EQ(moved->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(moved->GetChangedMask(), 0u) << "announced with the change mask after the apply";
    EXPECT_EQ(scaled->GetLocalScale(), Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(scaled->GetChangedMask(), static_cast<uint32_t>(kTransformChangedAll));
}

TEST_F(ClipPlayerBlendTest, AdditiveMotionAddsToBlendedAndToUnwrittenTargets) {
    MakePlayer({"layered", "added"});
    ClipPlayback* added = playbacks_[1];
    added->SetBlendMode(kPlaybackBlendAdditive);
    added->SetWeight(0.5f);
    // Only this target and the rotation array have a layered curve under the additive one. The
    // other two records have the additive curve alone, which adds to whatever value the target
    // already holds.
    float blended[3] = {};
    float untouched[3] = {5.0f, 5.0f, 5.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    TransformComponent* transform = Transform();
    transform->SetLocalRotation(AboutZ(10.0f));
    SetRecords({Record(blended, kBindingPosition, nullptr), Record(untouched, kBindingPosition, nullptr),
                Record(rotation, kBindingRotation, nullptr),
                Record(transform->LocalRotationData(), kBindingRotation, transform)});
    Map(0, 0, Vector(Vector3(1.0f, 0.0f, 0.0f)));
    Map(0, 2, Rotation(AboutZ(30.0f)));
    // The additive curves move away from their first keys: by (2, 0, 4) and by 60 degrees.
    Map(1, 0, Ramp(Vector3(1.0f, 1.0f, 1.0f), Vector3(3.0f, 1.0f, 5.0f)));
    Map(1, 1, Ramp(Vector3(1.0f, 1.0f, 1.0f), Vector3(3.0f, 1.0f, 5.0f)));
    const QuatKeyValue start(AboutZ(20.0f).x, AboutZ(20.0f).y, AboutZ(20.0f).z, AboutZ(20.0f).w);
    const QuatKeyValue end(AboutZ(80.0f).x, AboutZ(80.0f).y, AboutZ(80.0f).z, AboutZ(80.0f).w);
    rotations_.push_back(MakeCurve<QuatKey>({QuatKey(0.0f, start), QuatKey(10.0f, end)}));
    Map(1, 2, &rotations_.back());
    Map(1, 3, &rotations_.back());
    // The motion is measured from the first key to the sampled value, so at the end it is the full
    // (2, 0, 4) and 60 degrees.
    added->SetTime(20.0); // past the last key: the end values

    // The layered blend has to write before the additive pass adds, or it would overwrite the
    // motion.
    player_->ApplyCurves();
    EXPECT_EQ(player_->GetActiveCount(), 1u) << "the additive playback is not active";
    // The layered (1, 0, 0) plus half of (2, 0, 4) gives (2, 0, 2). The curve's own starting value
    // of (1, 1, 1) does not show up, because only the movement away from it is added.
    ExpectVector(blended, Vector3(2.0f, 0.0f, 2.0f));
    ExpectVector(untouched, Vector3(6.0f, 5.0f, 7.0f));
    ExpectRotation(rotation, AboutZ(60.0f)); // half of 60 degrees on top of 30
    // The starting 10 degrees plus half of 60.
    ExpectRotation(transform->LocalRotationData(), AboutZ(40.0f));

    // Weights beyond 1 add the whole motion, no more.
    added->SetWeight(3.0f);
    player_->ApplyCurves();
    // No layered curve resets this target, so the second apply adds to the result of the first:
    // (6, 5, 7) plus the whole (2, 0, 4). An unlimited weight of 3 would have given (12, 5, 19).
    ExpectVector(untouched, Vector3(8.0f, 5.0f, 11.0f));
}

TEST_F(ClipPlayerBlendTest, MoreThan32PlaybacksBlendRecordByRecord) {
    // One playback more than a 32-bit mask has bits for.
    MakePlayer(33);
    FieldOwner owner;
    float shared[3] = {};
    float lastOnly[3] = {};
    float none[3] = {9.0f, 9.0f, 9.0f};
    TransformComponent* transform = Transform();
    SetRecords({Record(shared, kBindingPosition, nullptr), Record(lastOnly, kBindingPosition, nullptr),
                Record(none, kBindingPosition, nullptr),
                Record(transform->LocalScaleData(), kBindingScale, transform),
                Record(&owner.value, kBindingFloat, &owner)});
    // All 33 have weight 1 on one layer, so the result is the mean of 0 to 32: 528 / 33 = 16.
    // Leaving out the last playback would give 15.5.
    for (uint32_t i = 0; i < 33; ++i)
        Map(i, 0, Vector(Vector3(static_cast<float>(i), 0.0f, 0.0f)));
    Map(32, 1, Vector(Vector3(0.0f, 7.0f, 0.0f)));
    Map(32, 4, Scalar(3.0f));
    transform->ClearChangedMask();

    EXPECT_FALSE(player_->BuildActiveMask()) << "32 were found before the end of the list";
    // With no usable masks the apply works out the weights for each record from the curve maps
    // instead, and the remaining checks hold that path to the same rules: unwritten targets keep
    // their value and owners are still told.
    player_->ApplyCurves();
    ExpectVector(shared, Vector3(16.0f, 0.0f, 0.0f));
    // The 33rd playback has its record to itself; no playback gave the third one a value.
    ExpectVector(lastOnly, Vector3(0.0f, 7.0f, 0.0f));
    ExpectVector(none, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(transform->GetChangedMask(), 0u) << "an unwritten scale announces nothing";
    EXPECT_FLOAT_EQ(owner.value, 3.0f);
    EXPECT_EQ(owner.postLoads, (std::vector<int32_t>{kPostLoadAnimatedFields}));

    // With one of them out the rest fit one mask, the 32nd found at the end of the list.
    playbacks_[0]->SetEnabled(false);
    EXPECT_TRUE(player_->BuildActiveMask());
    EXPECT_EQ(player_->GetActiveCount(), 32u);
    // With the first playback out the others move down one slot, so the last one goes from index
    // 32 to bit 31, the highest the mask has.
    EXPECT_EQ(player_->BoundRecords()[1].mask, 1u << 31);
}

TEST_F(ClipPlayerBlendTest, CurveWeightsLeaveOutPlaybacksThatDoNotBlendThisRecord) {
    MakePlayer({"upper", "no curve", "disabled", "additive", "lower"});
    playbacks_[0]->SetLayer(1);
    playbacks_[0]->SetWeight(0.25f);
    playbacks_[2]->SetEnabled(false);
    playbacks_[3]->SetBlendMode(kPlaybackBlendAdditive);
    float position[3] = {};
    SetRecords({Record(position, kBindingPosition, nullptr)});
    // The disabled and additive playbacks get a curve too, so their zero weights come from their
    // state. Only "no curve" is left out for want of one.
    for (uint32_t i : {0u, 2u, 3u, 4u})
        Map(i, 0, Vector(Vector3(1.0f, 0.0f, 0.0f)));
    float weights[5];
    // Takes the playbacks, their count, the record index and an output array with one weight for
    // each playback. A playback that is left out gets an explicit 0, as the array is not
    // initialised here.
    NormalizeCurveWeights(playbacks_.data(), 5, 0, weights);
    // The entry before "lower" is of its layer: it joins the upper group, which weighs 1.25.
    const float expected[5] = {0.2f, 0.0f, 0.0f, 0.0f, 0.8f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(weights[i], expected[i], 1e-6f) << playbacks_[i]->GetName().c_str();
}

TEST_F(ClipPlayerBlendTest, BoundTransformsHearTheBindingsChangeMaskAfterAnApply) {
    MakePlayer(1);
    TransformComponent* root = Transform();
    SceneEntity* child = NewActor("child");
    auto* childTransform =
        static_cast<TransformComponent*>(child->QueryComponent(TransformComponent::kTypeId));
    ASSERT_TRUE(childTransform->SetParent(root));
    float position[3] = {};
    // The record writes to a local array and has no owner, so the bits root receives can only come
    // from its place in the notified list.
    SetRecords({Record(position, kBindingPosition, nullptr)});
    Map(0, 0, Vector(Vector3(1.0f, 0.0f, 0.0f)));
    player_->NotifiedTransforms().push_back(root);
    player_->SetTransformChangeMask(kTransformChangedPosition | kTransformChangedRotation);

    const uint32_t own = kTransformChangedPosition | kTransformChangedRotation;
    root->ClearChangedMask();
    childTransform->ClearChangedMask();
    player_->ApplyCurves();
    EXPECT_EQ(root->GetChangedMask(), own);
    // The child is not in the list itself; it hears through its parent, with the same bits plus
    // the one that marks an inherited change.
    EXPECT_EQ(childTransform->GetChangedMask(), own | kTransformChangedByParent);

    player_->SetSecondList(true);
    // Cleared again so that the second check does not pass on bits left from the first apply. The
    // child is not cleared, and it is not checked again.
    root->ClearChangedMask();
    player_->ApplyCurves();
    EXPECT_EQ(root->GetChangedMask(), own | kTransformChangedInSecondPhase);
}

} // namespace

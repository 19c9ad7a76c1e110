// Posing an entity from one clip at one time: the wrapped time, what is written where, the curves
// left alone, and the post-load calls.

#include <gtest/gtest.h>

#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/sample_clip_on_object.h"
#include "core/entities/transform_component.h"
#include "core/math/quaternion.h"
#include "tests/animation/keyframe/binding_test_support.h"

namespace {

// Poses a small entity tree with SampleClipOnObject and compares what was written with the clip's
// curves read directly at the expected time. SetUp builds an arm under the test entity, a probe
// component on the arm, and a clip with curves for transforms, a float field and two on-off
// fields. Each test prepares its targets, makes the call and then looks at the values and at the
// probe's notice counter. Tests that need other curves make a clip of their own.
class SampleClipTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        arm_ = NewNode("arm", entity_);
        probe_ = AddProbe(arm_);
        // Every curve runs over [0, 2]; values rise with the time.
        clip_ = NewClip("pose");
        AddRotationCurve(*clip_, "arm", {0.0f, 2.0f});
        AddPositionCurve(*clip_, "arm", {0.0f, 1.0f, 2.0f});
        AddScaleCurve(*clip_, "", {0.0f, 2.0f});
        AddFloatCurve(*clip_, "arm", FieldsProbe::kTypeId, "level", {0.0f, 2.0f});
        AddFloatCurve(*clip_, "arm", FieldsProbe::kTypeId, "lit", {0.0f, 2.0f});
        AddFloatCurve(*clip_, "arm", FieldsProbe::kTypeId, "toggle", {0.0f, 2.0f});
        // Building the scene may already have raised notices; from here on the counter holds only
        // what sampling causes.
        probe_->writeNotices = 0;
    }

    SceneEntity* arm_ = nullptr;
    FieldsProbe* probe_ = nullptr;
    KeyframeClip* clip_ = nullptr;
};

TEST_F(SampleClipTest, WrapModeChoosesTheTimeSampled) {
    // Over a range of 0 to 2, repeat shifts the time by whole lengths: 2.5 becomes 0.5 and -0.5
    // becomes 1.5. The clamping rows turn 2.5 into 2.0.
    const struct {
        const char* name;
        int32_t mode;
        float time;
        float sampled; // the time the curves are read at
    } cases[] = {
        {"repeat past the end", kPlaybackWrapRepeat, 2.5f, 0.5f},
        {"repeat before the start", kPlaybackWrapRepeat, -0.5f, 1.5f},
        {"clamp and stop", kPlaybackWrapClampStop, 2.5f, 2.0f},
        {"clamp and hold", kPlaybackWrapClampHold, 2.5f, 2.0f},
        {"none: clamped sampling holds the end", kPlaybackWrapNone, 2.5f, 2.0f},
        {"inside the range", kPlaybackWrapRepeat, 0.25f, 0.25f},
    };
    TransformComponent* arm = arm_->GetTransform();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies are taken before the call, so the expected values are read from these and not
        // from the clip's own curves.
        Vec3KeyCurve position = clip_->PositionCurves()[0].curve;
        QuatKeyCurve rotation = clip_->RotationCurves()[0].curve;
        Vec3KeyCurve scale = clip_->ScaleCurves()[0].curve;
        FloatKeyCurve level = clip_->FloatCurves()[0].curve;

        SampleClipOnObject(*entity_, *clip_, c.time, c.mode);

        // The curve is read at the time already wrapped by hand in the table, so the wrapping done
        // by the call is what gets tested.
        const Vector3 p = position.SampleClamped(c.sampled);
        EXPECT_EQ(arm->GetLocalPosition(), p);
        // A quaternion interpolated between keys is in general not of unit length, so the expected
        // one is normalised before it is compared.
        const Float4 q = QuaternionNormalizeSafe(rotation.SampleClamped(c.sampled));
        const Float4 written = arm->GetLocalRotation();
        EXPECT_FLOAT_EQ(written.z, q.z);
        EXPECT_FLOAT_EQ(written.w, q.w);
        EXPECT_NEAR(QuaternionLength(written), 1.0f, 1e-6f);
        // The scale curve drives the test entity itself, while position and rotation drive the
        // arm.
        EXPECT_EQ(entity_->GetTransform()->GetLocalScale(), scale.SampleClamped(c.sampled));
        EXPECT_FLOAT_EQ(probe_->level, level.SampleClamped(c.sampled));
        // The smallest time sampled is 0.25, where the rising curves have already left the band
        // around zero, so both fields are on in every case.
        EXPECT_EQ(probe_->lit, true);
        EXPECT_EQ(probe_->toggle, 1);
    }
}

TEST_F(SampleClipTest, BooleansAreOffInsideTheBandAroundZero) {
    // Both start switched on, so finding them off afterwards proves a write and not just a
    // default.
    probe_->lit = true;
    probe_->toggle = 1;
    // The curves rise from 0, so early on they have not left the band.
    SampleClipOnObject(*entity_, *clip_, 0.0005f, kPlaybackWrapNone);
    // Checks the premise: the level curve has the same key times, and its value shows that 0.0005
    // is still early enough to be under the bound.
    ASSERT_LT(probe_->level, kBooleanUpperBound);
    EXPECT_EQ(probe_->lit, false);
    EXPECT_EQ(probe_->toggle, 0);
}

TEST_F(SampleClipTest, OwnersHearOfEveryValueWritten) {
    SampleClipOnObject(*entity_, *clip_, 1.0f, kPlaybackWrapNone);
    // One notice for each of the three float curves; the transform curves on the same arm add
    // none.
    EXPECT_EQ(probe_->writeNotices, 3);
    EXPECT_EQ(probe_->otherPostLoads, 1) << "only the post-load of being added";
}

TEST_F(SampleClipTest, AScriptHearsOnceOfEachFieldWritten) {
    CountingScriptComponent* lamp = AddLamp(arm_);
    KeyframeClip* clip = NewClip("lamp");
    for (const char* field : {"glow", "lit", "blink", "beyond"})
        AddFloatCurve(*clip, "arm", ScriptComponent::kTypeId, field, {0.0f, 2.0f}, lamp->GetScript());

    SampleClipOnObject(*entity_, *clip, 1.5f, kPlaybackWrapNone);

    // Four curves were added but only three fields are written, and the one that is not written
    // gives no notice.
    EXPECT_EQ(lamp->writeNotices, 3);
    EXPECT_FLOAT_EQ(*static_cast<float*>(LampField(*lamp, 0)),
                    clip->FloatCurves()[0].curve.SampleClamped(1.5f));
    EXPECT_EQ(*static_cast<uint8_t*>(LampField(*lamp, 4)), 1);
    EXPECT_EQ(*static_cast<uint8_t*>(LampField(*lamp, 5)), 1);
}

TEST_F(SampleClipTest, CurvesOfOneKeyAndUnboundCurvesLeaveTheirTargets) {
    // None of these four may write. Position and level have a single key, and the scale curve's
    // path names no entity made here. The count curve has two keys and an existing owner, so only
    // its field can be what keeps it from binding.
    KeyframeClip* clip = NewClip("still");
    AddPositionCurve(*clip, "arm", {1.0f});
    AddFloatCurve(*clip, "arm", FieldsProbe::kTypeId, "level", {1.0f});
    AddFloatCurve(*clip, "arm", FieldsProbe::kTypeId, "count", {0.0f, 2.0f});
    AddScaleCurve(*clip, "nobody", {0.0f, 2.0f});
    const Vector3 before(4.0f, 5.0f, 6.0f);
    arm_->GetTransform()->SetLocalPosition(before);
    probe_->level = 7.0f;
    probe_->count = 3;

    SampleClipOnObject(*entity_, *clip, 1.0f, kPlaybackWrapNone);

    EXPECT_EQ(arm_->GetTransform()->GetLocalPosition(), before);
    EXPECT_EQ(probe_->level, 7.0f);
    EXPECT_EQ(probe_->count, 3);
    // A write of the value already there would slip past the comparisons above, but it would be
    // counted here.
    EXPECT_EQ(probe_->writeNotices, 0);
}

TEST_F(SampleClipTest, AnEntityWithoutATransformIsLeftAlone) {
    SceneEntity* loose = NewEntity("loose");
    FieldsProbe* probe = AddProbe(loose);
    probe->writeNotices = 0;
    KeyframeClip* clip = NewClip("loose");
    // The probe and its field exist, so only the missing transform can stop this curve: the whole
    // entity is passed over, not just its transform curves.
    AddFloatCurve(*clip, "", FieldsProbe::kTypeId, "level", {0.0f, 2.0f});

    SampleClipOnObject(*loose, *clip, 1.0f, kPlaybackWrapNone);

    EXPECT_EQ(probe->level, 0.0f);
    EXPECT_EQ(probe->writeNotices, 0);
}

} // namespace

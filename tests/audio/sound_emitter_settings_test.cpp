// The emitter's distance curves as settings: the pan level and spread setters, the single-key
// curve, the curve defaults that validation gives, and reset.

#include <gtest/gtest.h>

#include "tests/audio/owned_emitter.h"
#include "tests/support/script_scene.h"

namespace {

// One key at time 0 with flat slopes describes a constant. The value is compared with tolerance
// because the spread is stored after a division; time and slopes have to be exact.
void ExpectSingleKey(const FloatKeyCurve& curve, float value) {
    ASSERT_EQ(curve.GetKeyCount(), 1u);
    const FloatKey& key = curve.GetKey(0);
    EXPECT_EQ(key.time, 0.0f);
    EXPECT_FLOAT_EQ(key.value, value);
    EXPECT_EQ(key.inSlope, 0.0f);
    EXPECT_EQ(key.outSlope, 0.0f);
}

} // namespace

class SoundEmitterSettingsTest : public ScriptSceneTest {};

// The custom curve falls from 1 at the source to 0 at normalised distance 1, with flat slopes at
// both ends. The pan level and the spread are constants, 1 and 0.
TEST_F(SoundEmitterSettingsTest, ANewEmitterHasTheDefaultCurves) {
    EmitterPtr emitter = NewEmitter();
    ExpectSingleKey(emitter->PanLevelCurve(), 1.0f);
    ExpectSingleKey(emitter->SpreadCurve(), 0.0f);
    const FloatKeyCurve& custom = emitter->CustomCurve();
    ASSERT_EQ(custom.GetKeyCount(), 2u);
    EXPECT_EQ(custom.GetKey(0).time, 0.0f);
    EXPECT_EQ(custom.GetKey(0).value, 1.0f);
    EXPECT_EQ(custom.GetKey(1).time, 1.0f);
    EXPECT_EQ(custom.GetKey(1).value, 0.0f);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(custom.GetKey(i).inSlope, 0.0f);
        EXPECT_EQ(custom.GetKey(i).outSlope, 0.0f);
    }
    // Both wrap modes hold the end keys (clamp).
    const FloatKeyCurve* curves[] = {&custom, &emitter->PanLevelCurve(), &emitter->SpreadCurve()};
    for (const FloatKeyCurve* curve : curves) {
        EXPECT_EQ(curve->GetStoredPreWrapMode(), kCurveWrapClamp);
        EXPECT_EQ(curve->GetStoredPostWrapMode(), kCurveWrapClamp);
    }
}

TEST_F(SoundEmitterSettingsTest, PanLevelAndSpreadAreClampedIntoTheirSingleKey) {
    struct Case {
        const char* name;
        bool spread;
        float value;
        // The key and the getter are checked apart because they differ for the spread: 90 is kept
        // as 90 / kEmitterSpreadScale and multiplied back when it is read.
        float stored; // the key's value
        float read;   // what the getter answers
    };
    const Case cases[] = {
        {"pan level inside", false, 0.25f, 0.25f, 0.25f},
        {"pan level above 1", false, 1.5f, 1.0f, 1.0f},
        {"pan level below 0", false, -0.5f, 0.0f, 0.0f},
        {"spread inside: stored as a share of the scale", true, 90.0f, 90.0f / kEmitterSpreadScale, 90.0f},
        {"spread above the cone's default angle", true, 720.0f,
         kEmitterConeDefaultAngle / kEmitterSpreadScale, kEmitterConeDefaultAngle},
        {"spread below 0", true, -10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new emitter for each case, so that the curve starts with its one default key.
        EmitterPtr emitter = NewEmitter();
        // A curve of several keys becomes a single key.
        FloatKeyCurve& curve = c.spread ? emitter->SpreadCurve() : emitter->PanLevelCurve();
        // Gives the curve a second key, so a setter that merely changed the first key would fail
        // the count. The reference stays good across the setter, which changes the curve in place.
        curve.InsertKey(FloatKey(0.5f, 0.75f));
        if (c.spread)
            emitter->SetSpread(c.value);
        else
            emitter->SetPanLevel(c.value);
        ExpectSingleKey(curve, c.stored);
        EXPECT_FLOAT_EQ(c.spread ? emitter->GetSpread() : emitter->GetPanLevel(), c.read);
    }
}

TEST_F(SoundEmitterSettingsTest, ASingleKeyCurveReservesItsKeyAndForgetsTheCache) {
    FloatKeyCurve curve;
    // States the starting point: a curve without keys holds no storage, so the key below needs
    // storage of its own.
    ASSERT_EQ(curve.GetKeys().capacity(), 0u);
    SoundEmitter::SetSingleKeyCurve(curve, 0.4f);
    ExpectSingleKey(curve, 0.4f);

    // A sampled curve's cache must not answer for the keys it had.
    curve.InsertKey(FloatKey(1.0f, 0.0f));
    // Halfway between 0.4 and 0 with flat slopes gives 0.2. The sample also fills the curve's
    // cache with the segment between these two keys.
    EXPECT_FLOAT_EQ(curve.SampleWrapped(0.5f), 0.2f);
    SoundEmitter::SetSingleKeyCurve(curve, 0.9f);
    ExpectSingleKey(curve, 0.9f);
    // Asks for the same time as before. A cache left over from the two-key curve would still
    // answer about 0.2 here instead of 0.9.
    EXPECT_EQ(curve.SampleWrapped(0.5f), 0.9f);
}

TEST_F(SoundEmitterSettingsTest, ValidationGivesEmptyCurvesTheirDefaultsAndLeavesLongerCurves) {
    EmitterPtr emitter = NewEmitter();
    // An emitter's curves can be left without keys through these references, which hand out the
    // curves themselves. Validation has to cope with that state.
    for (FloatKeyCurve* curve : {&emitter->CustomCurve(), &emitter->PanLevelCurve(), &emitter->SpreadCurve()})
        curve->EraseKeys(0, curve->GetKeyCount());
    emitter->Validate();
    ExpectSingleKey(emitter->PanLevelCurve(), 1.0f);
    ExpectSingleKey(emitter->SpreadCurve(), 0.0f);
    ASSERT_EQ(emitter->CustomCurve().GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(emitter->EvaluateAttenuation(0.0f), 1.0f);

    // Curves of two or more keys are the user's: their values are not clamped.
    FloatKeyCurve& pan = emitter->PanLevelCurve();
    // The pan-level curve holds its default key at 0 from the validation above, so this makes two
    // keys. The value 3 lies outside the 0 to 1 range that a single key is held to, and has to
    // stay.
    pan.InsertKey(FloatKey(1.0f, 3.0f));
    emitter->Validate();
    ASSERT_EQ(pan.GetKeyCount(), 2u);
    EXPECT_EQ(pan.GetKey(1).value, 3.0f);
}

// Moves the settings away from their defaults before the reset, so that a setting the reset leaves
// out keeps its changed value and fails below.
TEST_F(SoundEmitterSettingsTest, ResetRestoresTheStoredSettingsAndTheDefaultCurves) {
    EmitterPtr emitter = NewEmitter();
    emitter->SetVolume(0.25f);
    emitter->SetPitch(2.0f);
    emitter->SetLoop(true);
    emitter->SetMute(true);
    emitter->SetAttenuationMode(kSoundAttenuationLinear);
    emitter->SetBypassEffects(true);
    emitter->SetPan(0.5f);
    emitter->SetPriority(3);
    emitter->SetStartWhenEnabled(false);
    emitter->SetDopplerLevel(2.0f);
    emitter->SetMinDistance(4.0f);
    emitter->SetMaxDistance(40.0f);
    emitter->SetConeInsideAngle(20.0f);
    emitter->SetConeOutsideAngle(40.0f);
    emitter->SetConeOutsideVolume(0.5f);
    emitter->SetPanLevel(0.5f);
    emitter->SetSpread(45.0f);
    // The default custom curve has two keys, so this makes three; the count of 2 after the reset
    // shows that the curve was rebuilt.
    emitter->CustomCurve().InsertKey(FloatKey(0.5f, 0.9f));

    emitter->Reset();
    EXPECT_EQ(emitter->GetVolume(), 1.0f);
    EXPECT_EQ(emitter->GetPitch(), 1.0f);
    EXPECT_FALSE(emitter->GetLoop());
    EXPECT_FALSE(emitter->GetMute());
    EXPECT_EQ(emitter->GetAttenuationMode(), kSoundAttenuationLogarithmic);
    EXPECT_FALSE(emitter->GetBypassEffects());
    EXPECT_EQ(emitter->GetPan(), 0.0f);
    EXPECT_EQ(emitter->GetPriority(), kEmitterPriorityDefault);
    EXPECT_TRUE(emitter->GetStartWhenEnabled());
    EXPECT_EQ(emitter->GetDopplerLevel(), 1.0f);
    EXPECT_EQ(emitter->GetMinDistance(), 1.0f);
    EXPECT_EQ(emitter->GetMaxDistance(), kEmitterDefaultMaxDistance);
    // The cone settings are reset as well, although they are not among the stored fields.
    EXPECT_EQ(emitter->GetConeInsideAngle(), kEmitterConeDefaultAngle);
    EXPECT_EQ(emitter->GetConeOutsideAngle(), kEmitterConeDefaultAngle);
    EXPECT_EQ(emitter->GetConeOutsideVolume(), 1.0f);
    ExpectSingleKey(emitter->PanLevelCurve(), 1.0f);
    ExpectSingleKey(emitter->SpreadCurve(), 0.0f);
    EXPECT_EQ(emitter->CustomCurve().GetKeyCount(), 2u);
}

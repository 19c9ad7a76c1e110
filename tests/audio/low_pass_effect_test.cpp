// The low-pass filter's distance curve: its default key, the reset, the stored form (version 3) and
// the rescale of curves stored by distance before it.

#include <gtest/gtest.h>

#include <vector>

#include "animation/keyframe/keyframe_curve_serialization.h"
#include "audio/low_pass_effect.h"
#include "audio/sound_emitter.h"
#include "tests/audio/effect_filter_test_support.h"
#include "tests/support/pass_drivers.h"

namespace {

// The cast is unchecked, so the filter must have been made with LowPassEffect::kTypeId.
LowPassEffect* AsLowPass(SoundEffectFilter* filter) {
    return static_cast<LowPassEffect*>(filter);
}

// Replaces the whole curve: the old keys go first, so an empty list leaves a curve with no keys.
void SetKeys(FloatKeyCurve& curve, const std::vector<FloatKey>& keys) {
    curve.EraseKeys(0, curve.GetKeyCount());
    for (const FloatKey& key : keys)
        curve.InsertKey(key);
}

// The schema the class declared as version 2: the same fields, keyed by distance.
TypeTree VersionTwoSchema(LowPassEffect& filter) {
    // The fields come in the order the current class writes them, so bytes from today's write pass
    // can be read with this tree as if they were version 2 data. The version number is what makes
    // the reader treat the key times as distances.
    return SchemaWith(
        [&](SchemaPass& pass) {
            filter.SoundEffectFilter::VisitFields(pass);
            VisitClassTop(pass, LowPassEffect::StaticTypeName(), &filter, [&] {
                pass.SetVersion(2);
                // The locals only give the leaves an address; the tree describes names, types and
                // sizes, and the values come from the separate byte buffer.
                float cutoff = 0.0f;
                float resonance = 0.0f;
                VisitSchemaLeaf(pass, "cutoff", kTypeNameFloat, &cutoff, 4);
                VisitSchemaLeaf(pass, "resonance", kTypeNameFloat, &resonance, 4);
                VisitCurveField(pass, filter.DistanceCurve(), "distanceCurve", 0);
            });
        },
        "LowPassEffect");
}

} // namespace

class LowPassEffectTest : public EffectFilterSoundTest {};

TEST_F(LowPassEffectTest, AnEmptyCurveGetsTheDriveOfTheCutoffAsItsKey) {
    FilterPtr filter = NewFilter(LowPassEffect::kTypeId);
    LowPassEffect* lowPass = AsLowPass(filter.get());
    // The cutoff is set before the check because the key is worked out from it.
    lowPass->SetCutoff(5500.0f);
    lowPass->CheckConsistency();
    ASSERT_EQ(lowPass->DistanceCurve().GetKeyCount(), 1u);
    const FloatKey& key = lowPass->DistanceCurve().GetKey(0);
    EXPECT_EQ(key.time, 0.0f);
    // The key divides by the base while the emitter's formula multiplies by the span, so the
    // cutoff driven from it is 5500 + key.value * (base - span). The comparison below therefore
    // allows a tolerance instead of asking for exactly 5500.
    EXPECT_FLOAT_EQ(key.value, 1.0f - 5500.0f / kEmitterCutoffBase);
    // An emitter driving the cutoff from that key keeps it close to the filter's own.
    EXPECT_NEAR(kEmitterCutoffBase - key.value * kEmitterCutoffSpan, 5500.0f, kAudioCutoffMinimum);

    SetKeys(lowPass->DistanceCurve(), {FloatKey(0.0f, 0.2f), FloatKey(1.0f, 0.9f)});
    lowPass->CheckConsistency();
    EXPECT_EQ(lowPass->DistanceCurve().GetKeyCount(), 2u) << "a curve with keys is kept";
}

TEST_F(LowPassEffectTest, ResetLeavesTheDefaultsAndTheDefaultKey) {
    FilterPtr filter = NewFilter(LowPassEffect::kTypeId);
    LowPassEffect* lowPass = AsLowPass(filter.get());
    // Cutoff, resonance and curve are all moved to other values first, so what is checked after
    // the reset must come from the reset.
    lowPass->SetCutoff(300.0f);
    lowPass->SetResonance(4.0f);
    SetKeys(lowPass->DistanceCurve(), {FloatKey(0.0f, 0.2f), FloatKey(1.0f, 0.9f)});
    lowPass->Reset();
    EXPECT_EQ(lowPass->GetCutoff(), kAudioCutoffDefault);
    EXPECT_EQ(lowPass->GetResonance(), 1.0f);
    EXPECT_FALSE(lowPass->GetRescaleFlag());
    ASSERT_EQ(lowPass->DistanceCurve().GetKeyCount(), 1u);
    // The key must follow the default cutoff, so Reset has to restore the cutoff before deriving
    // it; a key taken from the old 300 would be 1 - 300 / kEmitterCutoffBase.
    EXPECT_FLOAT_EQ(lowPass->DistanceCurve().GetKey(0).value,
                    1.0f - kAudioCutoffDefault / kEmitterCutoffBase);
}

TEST_F(LowPassEffectTest, EveryReadPassGivesBackWhatWasWritten) {
    FilterPtr written = NewFilter(LowPassEffect::kTypeId);
    LowPassEffect* source = AsLowPass(written.get());
    source->SetCutoff(1234.0f);
    source->SetResonance(2.5f);
    // These times and values are exact in binary, so they can be compared with EXPECT_EQ. The
    // middle key has a time unlike its value, which would show the two being swapped.
    SetKeys(source->DistanceCurve(), {FloatKey(0.0f, 0.25f), FloatKey(0.5f, 0.75f), FloatKey(1.0f, 1.0f)});
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& pass) { source->VisitFields(pass); });
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { source->VisitFields(pass); }, "LowPassEffect");
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        FilterPtr filter = NewFilter(LowPassEffect::kTypeId);
        LowPassEffect* read = AsLowPass(filter.get());
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_EQ(read->GetCutoff(), 1234.0f);
        EXPECT_EQ(read->GetResonance(), 2.5f);
        ASSERT_EQ(read->DistanceCurve().GetKeyCount(), 3u);
        EXPECT_EQ(read->DistanceCurve().GetKey(1).time, 0.5f);
        EXPECT_EQ(read->DistanceCurve().GetKey(1).value, 0.75f);
        EXPECT_FALSE(read->GetRescaleFlag()) << "version 3 is keyed by normalised distance already";
    }
}

TEST_F(LowPassEffectTest, ACurveStoredByDistanceIsRescaledByTheEmittersMaximumDistance) {
    SceneEntity* entity = NewEntity("emitter");
    SoundEmitter* emitter = AddComponent<SoundEmitter>(entity);
    // PostLoad takes the divisor from the emitter on the same entity, so the maximum distance must
    // be set before it runs.
    emitter->SetMaxDistance(200.0f);
    LowPassEffect* lowPass = AddComponent<LowPassEffect>(entity);
    SetKeys(lowPass->DistanceCurve(), {FloatKey(0.0f, 0.0f), FloatKey(50.0f, 0.5f), FloatKey(200.0f, 1.0f)});
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& pass) { lowPass->VisitFields(pass); });
    const TypeTree tree = VersionTwoSchema(*lowPass);
    // The curve is emptied so that the three keys found after the read can only have come from the
    // bytes.
    SetKeys(lowPass->DistanceCurve(), {});

    // Reading only marks the curve for rescaling and keeps the stored times; the division waits
    // for PostLoad.
    ASSERT_TRUE(
        ReadTolerantWith(bytes, tree, 0, [&](TolerantReadPass& pass) { lowPass->VisitFields(pass); }));
    EXPECT_TRUE(lowPass->GetRescaleFlag());
    ASSERT_EQ(lowPass->DistanceCurve().GetKeyCount(), 3u);
    EXPECT_EQ(lowPass->DistanceCurve().GetKey(1).time, 50.0f) << "read as stored";
    // Times are divided by the maximum distance of 200: 50 becomes 0.25 and 200 becomes 1.
    // Clearing the flag afterwards keeps a second PostLoad from dividing again, which would turn
    // 0.25 into 0.00125.
    lowPass->PostLoad(0);
    EXPECT_FLOAT_EQ(lowPass->DistanceCurve().GetKey(1).time, 0.25f);
    EXPECT_FLOAT_EQ(lowPass->DistanceCurve().GetKey(2).time, 1.0f);
    EXPECT_FALSE(lowPass->GetRescaleFlag());
    lowPass->PostLoad(0);
    EXPECT_FLOAT_EQ(lowPass->DistanceCurve().GetKey(1).time, 0.25f) << "scaled once only";
}

// With no emitter on the entity there is no maximum distance to divide by, so the key at 50 stays
// at 50 after PostLoad.
TEST_F(LowPassEffectTest, WithoutAnEmitterTheOldCurveIsLeftAsStored) {
    SceneEntity* entity = NewEntity("no emitter");
    LowPassEffect* lowPass = AddComponent<LowPassEffect>(entity);
    SetKeys(lowPass->DistanceCurve(), {FloatKey(0.0f, 0.0f), FloatKey(50.0f, 0.5f)});
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& pass) { lowPass->VisitFields(pass); });
    ASSERT_TRUE(ReadTolerantWith(bytes, VersionTwoSchema(*lowPass), 0,
                                 [&](TolerantReadPass& pass) { lowPass->VisitFields(pass); }));
    lowPass->PostLoad(0);
    EXPECT_EQ(lowPass->DistanceCurve().GetKey(1).time, 50.0f);
}

TEST_F(LowPassEffectTest, PostLoadSendsTheFields) {
    // The system has to be started before the filter is added, so that enabling the filter makes
    // its unit.
    Start();
    LowPassEffect* lowPass = AsLowPass(AddFilter(LowPassEffect::kTypeId));
    lowPass->SetCutoff(800.0f);
    // Taking the log empties it of the calls made by adding the filter and setting the cutoff, so
    // the next one holds only what PostLoad sends.
    AudioLibrary::TakeCallLog();
    lowPass->PostLoad(0);
    // Parameter 0 is the cutoff and parameter 1 the resonance, still at its default of 1; both are
    // sent, in that order.
    EXPECT_EQ(SentParameters(AudioLibrary::TakeCallLog()), (std::vector<std::string>{"0,800", "1,1"}));
    EXPECT_EQ(UnitParameter(lowPass->GetDsp(), 0), 800.0f);
}

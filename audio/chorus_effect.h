#pragma once
// ChorusEffect (TypeId 166): the library's chorus, three copies of the sound whose delays swing
// around a centre delay, mixed with the dry sound; the first copy can be fed back.
//
// Stored form (no version), after the EnableableComponent part, 4-byte floats: dry mix, the three
// wet mixes, delay (ms), rate (Hz), depth, feedback. Each goes to the parameter of its place in that
// order. Main thread.

#include <cstdint>

#include "audio/effect_filter_fields.h"
#include "audio/sound_effect_filter.h"

inline constexpr int kChorusEffectFactoryLine = 10;

class ChorusEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(ChorusEffect, SoundEffectFilter, 166)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ChorusEffect(MemCategory category, int32_t creationMode);

    void PushParameters() override;
    // The inherited check, then the clamps.
    void CheckConsistency() override;
    void Reset();

    // The fields in stored order with their table rows.
    template <class Visit> void ForEachField(Visit visit) {
        visit(dryMix, kDryMixField);
        visit(wetMix1, kWetMix1Field);
        visit(wetMix2, kWetMix2Field);
        visit(wetMix3, kWetMix3Field);
        visit(delay, kDelayField);
        visit(rate, kRateField);
        visit(depth, kDepthField);
        visit(feedback, kFeedbackField);
    }

    static constexpr EffectFieldRow kDryMixField =
        ClampedEffectField("dryMix", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 0);
    static constexpr EffectFieldRow kWetMix1Field =
        ClampedEffectField("wetMix1", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 1);
    static constexpr EffectFieldRow kWetMix2Field =
        ClampedEffectField("wetMix2", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 2);
    static constexpr EffectFieldRow kWetMix3Field =
        ClampedEffectField("wetMix3", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 3);
    static constexpr EffectFieldRow kDelayField =
        ClampedEffectField("delay", kAudioChorusDelayDefault, kReverbShortTime, kReverbPercentMaximum, 4);
    static constexpr EffectFieldRow kRateField =
        ClampedEffectField("rate", kAudioChorusRateDefault, 0.0f, kReverbTimeMaximum, 5);
    static constexpr EffectFieldRow kDepthField =
        ClampedEffectField("depth", kAudioChorusDepthDefault, kAudioMixMinimum, kAudioMixMaximum, 6);
    static constexpr EffectFieldRow kFeedbackField =
        ClampedEffectField("feedback", kAudioMixMinimum, kAudioMixMinimum, kAudioMixMaximum, 7);

    // Public for the inspector, the demo and tests; CheckConsistency clamps them.
    float dryMix = kDryMixField.defaultValue;
    float wetMix1 = kWetMix1Field.defaultValue;
    float wetMix2 = kWetMix2Field.defaultValue;
    float wetMix3 = kWetMix3Field.defaultValue;
    float delay = kDelayField.defaultValue;
    float rate = kRateField.defaultValue;
    float depth = kDepthField.defaultValue;
    float feedback = kFeedbackField.defaultValue;
};

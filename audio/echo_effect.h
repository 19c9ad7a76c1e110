#pragma once
// EchoEffect (TypeId 168): the library's echo, the dry sound and a copy repeating every delay, each
// repeat the decay ratio of the one before.
//
// Stored form (no version), after the EnableableComponent part, 4 bytes each: delay in milliseconds
// (unsigned, stored with the unsigned type name), decay ratio, wet mix, dry mix. Sent in parameter
// order: delay (as a float) to 0, decay to 1, dry to 3, wet to 4. Main thread.

#include <cstdint>

#include "audio/effect_filter_fields.h"
#include "audio/sound_effect_filter.h"

inline constexpr int kEchoEffectFactoryLine = 11;

class EchoEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(EchoEffect, SoundEffectFilter, 168)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    EchoEffect(MemCategory category, int32_t creationMode);

    void PushParameters() override;
    // The inherited check, then the clamps.
    void CheckConsistency() override;
    void Reset();

    // The fields in stored order with their table rows.
    template <class Visit> void ForEachField(Visit visit) {
        visit(delay, kDelayField);
        visit(decayRatio, kDecayRatioField);
        visit(wetMix, kWetMixField);
        visit(dryMix, kDryMixField);
    }

    static constexpr EffectFieldRow kDelayField = ClampedEffectField(
        "delay", kAudioEchoDelayDefault, kAudioEchoDelayMinimum, kAudioEchoDelayMaximum, 0);
    static constexpr EffectFieldRow kDecayRatioField =
        ClampedEffectField("decayRatio", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 1);
    static constexpr EffectFieldRow kWetMixField =
        ClampedEffectField("wetMix", kAudioMixMaximum, kAudioMixMinimum, kAudioMixMaximum, 4);
    static constexpr EffectFieldRow kDryMixField =
        ClampedEffectField("dryMix", kAudioMixMaximum, kAudioMixMinimum, kAudioMixMaximum, 3);

    // Public for the inspector, the demo and tests; CheckConsistency clamps them.
    uint32_t delay = static_cast<uint32_t>(kDelayField.defaultValue);
    float decayRatio = kDecayRatioField.defaultValue;
    float wetMix = kWetMixField.defaultValue;
    float dryMix = kDryMixField.defaultValue;
};

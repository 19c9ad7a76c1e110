#pragma once
// DistortionEffect (TypeId 170): the library's waveshaper; level 0 passes the sound unchanged and
// towards 1 the curve clips ever harder.
//
// Stored form (no version), after the EnableableComponent part: level (4-byte float), sent to
// parameter 0. Main thread.

#include <cstdint>

#include "audio/effect_filter_fields.h"
#include "audio/sound_effect_filter.h"

inline constexpr int kDistortionEffectFactoryLine = 9;

class DistortionEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(DistortionEffect, SoundEffectFilter, 170)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    DistortionEffect(MemCategory category, int32_t creationMode);

    void PushParameters() override;
    // The inherited check, then the clamp.
    void CheckConsistency() override;
    void Reset();

    template <class Visit> void ForEachField(Visit visit) { visit(level, kLevelField); }

    static constexpr EffectFieldRow kLevelField =
        ClampedEffectField("level", kAudioMixDefault, kAudioMixMinimum, kAudioMixMaximum, 0);

    // Public for the inspector, the demo and tests; CheckConsistency clamps it.
    float level = kLevelField.defaultValue;
};

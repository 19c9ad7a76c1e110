#pragma once
// ReverbEffect (TypeId 164): the library's reverb unit on one emitter's sound or on the whole mix.
// Its preset 0..26 selects a record of ReverbPresetTable whose values replace the room, decay,
// reflection, tail and reference fields before every push, so a preset effect always plays the
// preset; the dry level and the reflections delay stay the effect's own. Preset 27 (or any other
// value) plays the fields as they are.
//
//   reverb->SetPreset(kReverbPresetConcertHall);   // loads the hall's values and sends them
//
// Stored form (no version), after the EnableableComponent part, 4 bytes each: dry level, room, room
// HF, fourth level, decay time, decay HF ratio, reflections, reverb, reverb delay, diffusion,
// density, HF reference, room LF, LF reference, reflections delay (floats), preset (int). The
// fourth level is kept for stored data and never sent. Main thread.

#include <cstdint>

#include "audio/effect_filter_fields.h"
#include "audio/reverb_preset_table.h"
#include "audio/sound_effect_filter.h"

inline constexpr int kReverbEffectFactoryLine = 14;
// The preset value that plays the fields as they are.
inline constexpr int32_t kReverbEffectCustomPreset = kReverbPresetCount;

class ReverbEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(ReverbEffect, SoundEffectFilter, 164)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ReverbEffect(MemCategory category, int32_t creationMode);

    // The preset's values (when it selects a table record), then the fields in parameter order.
    void PushParameters() override;
    // The inherited check, then the clamps.
    void CheckConsistency() override;
    // Preset 27 and the defaults.
    void Reset();
    // The table record's values into the fields; nothing for a custom preset.
    void LoadPresetValues();
    void SetPreset(int32_t index);
    int32_t GetPreset() const { return preset; }

    // The fields in stored order with their table rows.
    template <class Visit> void ForEachField(Visit visit) {
        visit(dryLevel, kDryLevelField);
        visit(room, kRoomField);
        visit(roomHF, kRoomHFField);
        visit(fourthLevel, kFourthLevelField);
        visit(decayTime, kDecayTimeField);
        visit(decayHFRatio, kDecayHFRatioField);
        visit(reflections, kReflectionsField);
        visit(reverb, kReverbField);
        visit(reverbDelay, kReverbDelayField);
        visit(diffusion, kDiffusionField);
        visit(density, kDensityField);
        visit(hfReference, kHFReferenceField);
        visit(roomLF, kRoomLFField);
        visit(lfReference, kLFReferenceField);
        visit(reflectionsDelay, kReflectionsDelayField);
        visit(preset, kPresetField);
    }

    static constexpr float kLevelMinimum = static_cast<float>(kReverbLevelMinimum);
    static constexpr float kLevelMaximum = static_cast<float>(kReverbLevelMaximum);
    static constexpr EffectFieldRow kDryLevelField =
        ClampedEffectField("dryLevel", kLevelMaximum, kLevelMinimum, kLevelMaximum, 0);
    static constexpr EffectFieldRow kRoomField =
        ClampedEffectField("room", kLevelMaximum, kLevelMinimum, kLevelMaximum, 1);
    static constexpr EffectFieldRow kRoomHFField =
        ClampedEffectField("roomHF", kLevelMaximum, kLevelMinimum, kLevelMaximum, 2);
    static constexpr EffectFieldRow kFourthLevelField = ClampedEffectField(
        "fourthLevel", kAudioCutoffMinimum, kLevelMinimum, kLevelMaximum, kEffectFieldNotSent);
    static constexpr EffectFieldRow kDecayTimeField =
        ClampedEffectField("decayTime", kReverbDecayTimeDefault, kReverbShortTime, kReverbTimeMaximum, 3);
    static constexpr EffectFieldRow kDecayHFRatioField =
        ClampedEffectField("decayHFRatio", kAudioMixDefault, kReverbShortTime, kReverbRatioMaximum, 4);
    static constexpr EffectFieldRow kReflectionsField = ClampedEffectField(
        "reflections", kLevelMinimum, kLevelMinimum, static_cast<float>(kReverbReflectionsMaximum), 5);
    static constexpr EffectFieldRow kReflectionsDelayField =
        UnclampedEffectField("reflectionsDelay", 0.0f, 6);
    static constexpr EffectFieldRow kReverbField =
        ClampedEffectField("reverb", kLevelMaximum, kLevelMinimum, static_cast<float>(kReverbLateMaximum), 7);
    static constexpr EffectFieldRow kReverbDelayField =
        ClampedEffectField("reverbDelay", kReverbLateDelayDefault, 0.0f, kReverbShortTime, 8);
    static constexpr EffectFieldRow kDiffusionField =
        ClampedEffectField("diffusion", kReverbPercentMaximum, 0.0f, kReverbPercentMaximum, 9);
    static constexpr EffectFieldRow kDensityField =
        ClampedEffectField("density", kReverbPercentMaximum, 0.0f, kReverbPercentMaximum, 10);
    static constexpr EffectFieldRow kHFReferenceField = ClampedEffectField(
        "hfReference", kAudioCutoffDefault, kReverbTimeMaximum, kReverbFrequencyMaximum, 11);
    static constexpr EffectFieldRow kRoomLFField =
        ClampedEffectField("roomLF", kLevelMaximum, kLevelMinimum, kLevelMaximum, 12);
    static constexpr EffectFieldRow kLFReferenceField = ClampedEffectField(
        "lfReference", kReverbLfReferenceDefault, kReverbTimeMaximum, kReverbReferenceMaximum, 13);
    static constexpr EffectFieldRow kPresetField =
        UnclampedEffectField("preset", static_cast<float>(kReverbEffectCustomPreset), kEffectFieldNotSent);

    // Public for the inspector, the demo and tests; CheckConsistency clamps them. Levels in
    // millibels, times in seconds, references in Hz, diffusion and density in percent.
    float dryLevel = kDryLevelField.defaultValue;
    float room = kRoomField.defaultValue;
    float roomHF = kRoomHFField.defaultValue;
    float fourthLevel = kFourthLevelField.defaultValue;
    float decayTime = kDecayTimeField.defaultValue;
    float decayHFRatio = kDecayHFRatioField.defaultValue;
    float reflections = kReflectionsField.defaultValue;
    float reflectionsDelay = kReflectionsDelayField.defaultValue;
    float reverb = kReverbField.defaultValue;
    float reverbDelay = kReverbDelayField.defaultValue;
    float diffusion = kDiffusionField.defaultValue;
    float density = kDensityField.defaultValue;
    float hfReference = kHFReferenceField.defaultValue;
    float roomLF = kRoomLFField.defaultValue;
    float lfReference = kLFReferenceField.defaultValue;
    int32_t preset = kReverbEffectCustomPreset;
};

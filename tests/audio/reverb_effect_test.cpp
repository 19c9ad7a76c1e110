// The reverb filter's presets: a table preset replaces the room's values before every push, the
// custom preset plays the fields, and SetPreset loads and sends at once.

#include <gtest/gtest.h>

#include <vector>

#include "audio/reverb_effect.h"
#include "tests/audio/effect_filter_test_support.h"

namespace {

// The cast is unchecked, so the filter must have been made with ReverbEffect::kTypeId.
ReverbEffect* AsReverb(SoundEffectFilter* filter) {
    return static_cast<ReverbEffect*>(filter);
}

// Fields no preset holds, so that a preset's values cannot be mistaken for them.
void SetOddFields(ReverbEffect& reverb) {
    // These are plain assignments, so nothing reaches the unit until PushParameters runs. The
    // preset and fourthLevel are left alone; a test that needs a certain preset sets it itself.
    reverb.dryLevel = -500.0f;
    reverb.room = -1234.0f;
    reverb.roomHF = -321.0f;
    reverb.roomLF = -99.0f;
    reverb.decayTime = 7.0f;
    reverb.decayHFRatio = 1.9f;
    reverb.reflections = 333.0f;
    reverb.reflectionsDelay = 0.05f;
    reverb.reverb = 444.0f;
    reverb.reverbDelay = 0.09f;
    reverb.diffusion = 12.0f;
    reverb.density = 13.0f;
    reverb.hfReference = 9000.0f;
    reverb.lfReference = 111.0f;
}

} // namespace

class ReverbEffectTest : public EffectFilterSoundTest {};

TEST_F(ReverbEffectTest, ATablePresetSendsItsRoomButTheEffectsOwnDryLevelAndReflectionsDelay) {
    Start();
    ReverbEffect* reverb = AsReverb(AddFilter(ReverbEffect::kTypeId));
    SetOddFields(*reverb);
    // The preset is written directly, without SetPreset, so it is PushParameters that has to load
    // the record over the odd fields before sending.
    reverb->preset = 3;
    reverb->PushParameters();
    const AudioReverbProperties& record = ReverbPresetTable::Get(3);
    AudioDsp* dsp = reverb->GetDsp();
    // Parameters 0 and 6 expect the values from SetOddFields, because the effect keeps its own dry
    // level and reflections delay; the other twelve expect the record's. Integer members of the
    // record are converted to float, as the unit holds floats.
    const struct {
        const char* name;
        int32_t parameter;
        float expected;
    } cases[] = {
        {"dry level", 0, -500.0f},
        {"room", 1, static_cast<float>(record.room)},
        {"room HF", 2, static_cast<float>(record.roomHF)},
        {"decay time", 3, record.decayTime},
        {"decay HF ratio", 4, record.decayHFRatio},
        {"reflections", 5, static_cast<float>(record.reflections)},
        {"reflections delay", 6, 0.05f},
        {"reverb", 7, static_cast<float>(record.reverb)},
        {"reverb delay", 8, record.reverbDelay},
        {"diffusion", 9, record.diffusion},
        {"density", 10, record.density},
        {"HF reference", 11, record.hfReference},
        {"room LF", 12, static_cast<float>(record.roomLF)},
        {"LF reference", 13, record.lfReference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnitParameter(dsp, c.parameter), c.expected);
    }
    // The fields show what is heard.
    EXPECT_EQ(reverb->room, static_cast<float>(record.room));
    // The dry level field is not overwritten by the load, matching what parameter 0 was sent.
    EXPECT_EQ(reverb->dryLevel, -500.0f);
}

TEST_F(ReverbEffectTest, TheCustomPresetAndValuesOutsideTheTablePlayTheFields) {
    Start();
    // An index below the table and one beyond it must behave like the custom preset: no record is
    // loaded, and the odd fields are sent unchanged.
    for (int32_t preset : {kReverbEffectCustomPreset, -1, 40}) {
        SCOPED_TRACE(preset);
        ReverbEffect* reverb = AsReverb(AddFilter(ReverbEffect::kTypeId));
        SetOddFields(*reverb);
        reverb->preset = preset;
        reverb->PushParameters();
        // Room, decay time and LF reference are all values that a table preset would have
        // replaced, so finding the odd ones shows that no record was loaded.
        EXPECT_EQ(UnitParameter(reverb->GetDsp(), 1), -1234.0f);
        EXPECT_EQ(UnitParameter(reverb->GetDsp(), 3), 7.0f);
        EXPECT_EQ(UnitParameter(reverb->GetDsp(), 13), 111.0f);
    }
}

TEST_F(ReverbEffectTest, SetPresetLoadsTheRecordAndSendsIt) {
    Start();
    ReverbEffect* reverb = AsReverb(AddFilter(ReverbEffect::kTypeId));
    SetOddFields(*reverb);
    // Emptying the log here leaves only the calls made by SetPreset to be counted.
    AudioLibrary::TakeCallLog();
    reverb->SetPreset(kReverbPresetConcertHall);
    const AudioReverbProperties& hall = ReverbPresetTable::Get(kReverbPresetConcertHall);
    EXPECT_EQ(reverb->GetPreset(), kReverbPresetConcertHall);
    EXPECT_EQ(reverb->decayTime, hall.decayTime);
    // Fourteen sends match parameters 0 to 13; the dry level and reflections delay are sent too,
    // although the record does not supply them.
    EXPECT_EQ(SentParameters(AudioLibrary::TakeCallLog()).size(), 14u);
    EXPECT_EQ(UnitParameter(reverb->GetDsp(), 3), hall.decayTime);
    // Back to custom: the hall's values stay as the custom reverb's starting point.
    reverb->SetPreset(kReverbEffectCustomPreset);
    EXPECT_EQ(reverb->decayTime, hall.decayTime);
    // A direct change to a field lasts only under the custom preset. Were the hall still selected,
    // the push would load its record again and overwrite the 3.
    reverb->decayTime = 3.0f;
    reverb->PushParameters();
    EXPECT_EQ(UnitParameter(reverb->GetDsp(), 3), 3.0f);
}

TEST_F(ReverbEffectTest, ThePresetIsLoadedEvenWithoutAUnit) {
    // SetPreset before start-up: the fields take the preset at once, and the unit made later
    // receives it.
    ReverbEffect* reverb = AsReverb(AddFilter(ReverbEffect::kTypeId));
    // The system has not started, so there is no unit to send to and the preset can only show in
    // the fields.
    reverb->SetPreset(5);
    EXPECT_EQ(reverb->room, static_cast<float>(ReverbPresetTable::Get(5).room));
    Start();
    // The filter was enabled before start-up and so has no unit yet. Switching it off and on runs
    // the enabling again with the system started, which makes the unit and sends it the fields.
    reverb->SetEnabled(false);
    reverb->SetEnabled(true);
    ASSERT_NE(reverb->GetDsp(), nullptr);
    EXPECT_EQ(UnitParameter(reverb->GetDsp(), 3), ReverbPresetTable::Get(5).decayTime);
}

TEST_F(ReverbEffectTest, EveryPresetSurvivesTheEffectsClamps) {
    // A preset the clamps changed would play one thing and store another.
    FilterPtr filter = NewFilter(ReverbEffect::kTypeId);
    // The filter is on no entity and no system is started, so the test looks at the fields alone.
    ReverbEffect* reverb = AsReverb(filter.get());
    for (int32_t index = 0; index < kReverbPresetCount; ++index) {
        SCOPED_TRACE(index);
        reverb->SetPreset(index);
        // The fourth level is fixed at zero in every round, so the comparison does not depend on a
        // value left in it.
        reverb->fourthLevel = 0.0f;
        std::vector<float> loaded;
        // The values are copied before CheckConsistency applies the clamps. Both walks visit the
        // fields in the same order, so the k-th copy belongs to the k-th field compared below.
        reverb->ForEachField(
            [&](auto& value, const EffectFieldRow&) { loaded.push_back(static_cast<float>(value)); });
        reverb->CheckConsistency();
        size_t k = 0;
        reverb->ForEachField([&](auto& value, const EffectFieldRow& row) {
            SCOPED_TRACE(row.name);
            // The comparison is exact because a clamp returns a value within its range unchanged;
            // any difference means the preset lies outside that field's range.
            EXPECT_EQ(static_cast<float>(value), loaded[k++]);
        });
    }
}

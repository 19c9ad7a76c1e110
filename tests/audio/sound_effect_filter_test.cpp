// The six effect filters together: their classes, the clamps against the library's own ranges, the
// order in which they send their fields, the unit's life as the filter is enabled and disabled.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/chorus_effect.h"
#include "audio/distortion_effect.h"
#include "audio/echo_effect.h"
#include "audio/high_pass_effect.h"
#include "audio/low_pass_effect.h"
#include "audio/reverb_effect.h"
#include "core/entities/scene_entity.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"
#include "tests/audio/effect_filter_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Checks the six effect filters first as plain data, then as owners of library DSP units. Tests on
// the first fixture never start the sound system: they set fields, run the consistency check or a
// reset, and read the fields back. Tests on the second one start it, after which adding a filter
// makes its unit at once, and they compare the library's call log and the unit's state with the
// filter. The call log accumulates, so it is drained before a step whose calls are to be told
// apart from the setup's.
constexpr TypeId kEffectTypes[] = {ChorusEffect::kTypeId,   DistortionEffect::kTypeId, EchoEffect::kTypeId,
                                   HighPassEffect::kTypeId, LowPassEffect::kTypeId,    ReverbEffect::kTypeId};

// The cast is unchecked: the caller must pass a filter created with the type id of the same
// Effect. In the clamp table each row therefore names the type beside the lambdas that cast to it,
// and the two must be changed together.
template <class Effect> Effect& As(SoundEffectFilter& filter) {
    return static_cast<Effect&>(filter);
}

} // namespace

// Nothing in this group calls Start(), so no unit exists and the results rest on the filters'
// fields alone.
class SoundEffectFilterTest : public ScriptSceneTest {};

TEST_F(SoundEffectFilterTest, EachEffectIsAFilterClassOfItsOwnDspType) {
    const struct {
        TypeId type;
        const char* name;
        int32_t dspType;
    } cases[] = {
        {ChorusEffect::kTypeId, "ChorusEffect", kAudioDspTypeChorus},
        {DistortionEffect::kTypeId, "DistortionEffect", kAudioDspTypeDistortion},
        {EchoEffect::kTypeId, "EchoEffect", kAudioDspTypeEcho},
        {HighPassEffect::kTypeId, "HighPassEffect", kAudioDspTypeHighPass},
        {LowPassEffect::kTypeId, "LowPassEffect", kAudioDspTypeLowPass},
        {ReverbEffect::kTypeId, "ReverbEffect", kAudioDspTypeSfxReverb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPtr filter = NewFilter(c.type);
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(IsDerivedFrom(c.type, SoundEffectFilter::kTypeId));
        EXPECT_EQ(GetClassName(c.type), c.name);
        EXPECT_EQ(filter->GetDspType(), c.dspType);
        // Reading the unit must not create it; GetOrCreateDsp is the call that does.
        EXPECT_EQ(filter->GetDsp(), nullptr) << "the unit is made on first need";
    }
}

TEST_F(SoundEffectFilterTest, ValidationClampsEachFieldToItsRange) {
    // One row writes a single field, runs the check and reads that field back. Getters return
    // float so that whole-number fields, such as the echo delay and the reverb preset, fit the
    // same table; the values used are small enough to convert exactly.
    struct Case {
        const char* name;
        TypeId type;
        std::function<void(SoundEffectFilter&)> set;
        std::function<float(SoundEffectFilter&)> get;
        float expected;
    };
    // Both resonances share an unusual upper bound, the cutoff minimum, so 50 and 11 each end at
    // kAudioCutoffMinimum. The NaN row expects the lower bound 0, which takes deliberate handling
    // because every ordered comparison with NaN is false. The fourth level's row sets nothing: its
    // default alone is enough to be clamped to 0. The last two rows pin fields that validation
    // must leave alone, so adding a clamp to them breaks this test.
    const Case cases[] = {
        {"echo delay 5 ms", EchoEffect::kTypeId, [](auto& f) { As<EchoEffect>(f).delay = 5; },
         [](auto& f) { return static_cast<float>(As<EchoEffect>(f).delay); }, 10.0f},
        {"echo delay 10000 ms", EchoEffect::kTypeId, [](auto& f) { As<EchoEffect>(f).delay = 10000; },
         [](auto& f) { return static_cast<float>(As<EchoEffect>(f).delay); }, 5000.0f},
        {"echo decay", EchoEffect::kTypeId, [](auto& f) { As<EchoEffect>(f).decayRatio = 1.5f; },
         [](auto& f) { return As<EchoEffect>(f).decayRatio; }, 1.0f},
        {"high-pass resonance below 1", HighPassEffect::kTypeId,
         [](auto& f) { As<HighPassEffect>(f).resonance = 0.25f; },
         [](auto& f) { return As<HighPassEffect>(f).resonance; }, 1.0f},
        {"high-pass resonance above the cutoff minimum", HighPassEffect::kTypeId,
         [](auto& f) { As<HighPassEffect>(f).resonance = 50.0f; },
         [](auto& f) { return As<HighPassEffect>(f).resonance; }, kAudioCutoffMinimum},
        {"high-pass cutoff", HighPassEffect::kTypeId, [](auto& f) { As<HighPassEffect>(f).cutoff = 1.0f; },
         [](auto& f) { return As<HighPassEffect>(f).cutoff; }, kAudioCutoffMinimum},
        {"low-pass resonance below 1", LowPassEffect::kTypeId,
         [](auto& f) { As<LowPassEffect>(f).SetResonance(0.0f); },
         [](auto& f) { return As<LowPassEffect>(f).GetResonance(); }, 1.0f},
        {"low-pass resonance above the cutoff minimum", LowPassEffect::kTypeId,
         [](auto& f) { As<LowPassEffect>(f).SetResonance(11.0f); },
         [](auto& f) { return As<LowPassEffect>(f).GetResonance(); }, kAudioCutoffMinimum},
        {"low-pass cutoff", LowPassEffect::kTypeId, [](auto& f) { As<LowPassEffect>(f).SetCutoff(30000.0f); },
         [](auto& f) { return As<LowPassEffect>(f).GetCutoff(); }, kAudioCutoffMaximum},
        {"distortion level", DistortionEffect::kTypeId, [](auto& f) { As<DistortionEffect>(f).level = 2.0f; },
         [](auto& f) { return As<DistortionEffect>(f).level; }, 1.0f},
        {"distortion level not a number", DistortionEffect::kTypeId,
         [](auto& f) { As<DistortionEffect>(f).level = std::nanf(""); },
         [](auto& f) { return As<DistortionEffect>(f).level; }, 0.0f},
        {"chorus delay", ChorusEffect::kTypeId, [](auto& f) { As<ChorusEffect>(f).delay = 0.0f; },
         [](auto& f) { return As<ChorusEffect>(f).delay; }, kReverbShortTime},
        {"chorus rate", ChorusEffect::kTypeId, [](auto& f) { As<ChorusEffect>(f).rate = 50.0f; },
         [](auto& f) { return As<ChorusEffect>(f).rate; }, kReverbTimeMaximum},
        {"chorus feedback", ChorusEffect::kTypeId, [](auto& f) { As<ChorusEffect>(f).feedback = -1.0f; },
         [](auto& f) { return As<ChorusEffect>(f).feedback; }, 0.0f},
        {"reverb room", ReverbEffect::kTypeId, [](auto& f) { As<ReverbEffect>(f).room = -20000.0f; },
         [](auto& f) { return As<ReverbEffect>(f).room; }, -10000.0f},
        {"reverb reflections", ReverbEffect::kTypeId,
         [](auto& f) { As<ReverbEffect>(f).reflections = 5000.0f; },
         [](auto& f) { return As<ReverbEffect>(f).reflections; }, 1000.0f},
        {"reverb tail", ReverbEffect::kTypeId, [](auto& f) { As<ReverbEffect>(f).reverb = 5000.0f; },
         [](auto& f) { return As<ReverbEffect>(f).reverb; }, 2000.0f},
        {"reverb LF reference", ReverbEffect::kTypeId,
         [](auto& f) { As<ReverbEffect>(f).lfReference = 5000.0f; },
         [](auto& f) { return As<ReverbEffect>(f).lfReference; }, kReverbReferenceMaximum},
        {"reverb HF reference", ReverbEffect::kTypeId,
         [](auto& f) { As<ReverbEffect>(f).hfReference = 5.0f; },
         [](auto& f) { return As<ReverbEffect>(f).hfReference; }, kReverbTimeMaximum},
        {"reverb fourth level's default is above its range", ReverbEffect::kTypeId, [](auto&) {},
         [](auto& f) { return As<ReverbEffect>(f).fourthLevel; }, 0.0f},
        {"reverb reflections delay is not clamped", ReverbEffect::kTypeId,
         [](auto& f) { As<ReverbEffect>(f).reflectionsDelay = 5.0f; },
         [](auto& f) { return As<ReverbEffect>(f).reflectionsDelay; }, 5.0f},
        {"reverb preset is not clamped", ReverbEffect::kTypeId,
         [](auto& f) { As<ReverbEffect>(f).preset = 99; },
         [](auto& f) { return static_cast<float>(As<ReverbEffect>(f).preset); }, 99.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPtr filter = NewFilter(c.type);
        c.set(*filter);
        filter->CheckConsistency();
        // Equality is exact, since a clamped field takes the bound itself and an unclamped one
        // keeps what was written. A NaN left in place would also fail here, as it equals nothing.
        EXPECT_EQ(c.get(*filter), c.expected);
    }
}

TEST_F(SoundEffectFilterTest, ResetBringsBackEveryDefault) {
    // The pointer passed to the lambda serves only to carry the class: decltype recovers it, and
    // the pointer's value is never read.
    ForEachEffectClass([&](auto* typed) {
        using Effect = std::remove_pointer_t<decltype(typed)>;
        SCOPED_TRACE(Effect::StaticClassName());
        FilterPtr filter = NewFilter(Effect::kTypeId);
        Effect& effect = static_cast<Effect&>(*filter);
        // Moves the fields off their defaults first; otherwise a Reset that did nothing would
        // pass. The flag false pushes above the ranges, true below.
        PushBeyondRanges(effect, false);
        effect.Reset();
        effect.ForEachField([&](auto& value, const EffectFieldRow& row) {
            SCOPED_TRACE(row.name);
            // No validation runs after the reset, so a default outside its own range, like the
            // reverb's fourth level, is expected back as it stands and not clamped.
            EXPECT_EQ(static_cast<float>(value), row.defaultValue);
        });
    });
}

TEST_F(SoundEffectFilterTest, ValidationRunsTheComponentsOwnCheckFirst) {
    // A filter naming an entity that does not list it is added to it, then clamped.
    ForEachEffectClass([&](auto* typed) {
        using Effect = std::remove_pointer_t<decltype(typed)>;
        SCOPED_TRACE(Effect::StaticClassName());
        SceneEntity* entity = NewEntity("unlisted");
        auto* effect = static_cast<Effect*>(NewObject(Effect::kTypeId));
        // Sets only the filter's side of the link. The entity's component list doesn't hold the
        // filter yet, which is the mismatch the check has to repair.
        effect->SetEntity(entity);
        PushBeyondRanges(*effect, false);
        // Capturing starts after the setup, so the single error counted below comes from the check
        // itself.
        LogCapture log;
        effect->CheckConsistency();
        EXPECT_GE(entity->FindComponentIndex(effect), 0);
        EXPECT_EQ(log.CountAt(kComponentLineNotListed, kLogModeError), 1u);
        effect->ForEachField([&](auto& value, const EffectFieldRow& row) {
            SCOPED_TRACE(row.name);
            // Every field was pushed above its range, so a clamped one must now sit exactly on its
            // maximum. Fields without a clamp, such as the reverb's reflections delay, are passed
            // over.
            if (row.clamped)
                EXPECT_EQ(static_cast<float>(value), row.maximum);
        });
    });
}

// With a started sound system: the units.
class SoundEffectFilterSoundTest : public EffectFilterSoundTest {};

TEST_F(SoundEffectFilterSoundTest, EnablingSendsTheDefaultsInParameterOrderThenUnbypasses) {
    // Each string is a parameter index and the value sent for it, in sending order. The order is
    // part of the expectation: for the echo, index 3 must come before index 4.
    const struct {
        TypeId type;
        std::vector<std::string> sent;
    } cases[] = {
        {ChorusEffect::kTypeId, {"0,0.5", "1,0.5", "2,0.5", "3,0.5", "4,40", "5,0.8", "6,0.03", "7,0"}},
        {DistortionEffect::kTypeId, {"0,0.5"}},
        // The delay goes as a float; the dry mix (3) goes before the wet (4), which is stored first.
        {EchoEffect::kTypeId, {"0,500", "1,0.5", "3,1", "4,1"}},
        {HighPassEffect::kTypeId, {"0,5000", "1,1"}},
        {LowPassEffect::kTypeId, {"0,5000", "1,1"}},
        // Custom: the fields as they are, without the fourth level and the preset.
        {ReverbEffect::kTypeId,
         {"0,0", "1,0", "2,0", "3,1", "4,0.5", "5,-10000", "6,0", "7,0", "8,0.04", "9,100", "10,100",
          "11,5000", "12,0", "13,250"}},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(GetClassName(c.type).c_str());
        SoundEffectFilter* filter = AddFilter(c.type);
        ASSERT_NE(filter->GetDsp(), nullptr);
        // Adding the filter already made its unit, so it is disabled first to make the enabling
        // below a real change. The log is drained after that, leaving only the calls that enabling
        // makes.
        filter->SetEnabled(false);
        AudioLibrary::TakeCallLog();
        filter->SetEnabled(true);
        const std::vector<std::string> log = AudioLibrary::TakeCallLog();
        EXPECT_EQ(SentParameters(log), c.sent);
        // Guards back(), which is undefined on an empty vector.
        ASSERT_FALSE(log.empty());
        // The bypass must be lifted last: lifted earlier, the unit could be heard with values from
        // before it was disabled.
        EXPECT_EQ(log.back(), "FMOD_DSP_SetBypass(0)");
        EXPECT_FALSE(UnitBypassed(filter->GetDsp()));
    }
}

TEST_F(SoundEffectFilterSoundTest, EveryClampedValueReachesTheUnitUnchanged) {
    // The filter's clamps and the library's ranges are one table: a value the filter keeps is the
    // value the unit plays.
    Start();
    ForEachEffectClass([&](auto* typed) {
        using Effect = std::remove_pointer_t<decltype(typed)>;
        for (bool low : {true, false}) {
            SCOPED_TRACE(std::string(Effect::StaticClassName()) + (low ? " below" : " above"));
            // A new filter for each direction keeps the values pushed below the ranges from
            // affecting the pass above them.
            auto& effect = static_cast<Effect&>(*AddFilter(Effect::kTypeId));
            PushBeyondRanges(effect, low);
            effect.CheckConsistency();
            // Sends explicitly, so the comparison doesn't depend on validation sending anything.
            // For example, an echo delay pushed too high is kept as 5000, and parameter 0 of the
            // unit must then read 5000; a narrower range in the library would show up as a
            // difference.
            effect.PushParameters();
            effect.ForEachField([&](auto& value, const EffectFieldRow& row) {
                SCOPED_TRACE(row.name);
                // Some fields have no parameter on the unit, such as the reverb's fourth level and
                // preset, so there is nothing to read back for them.
                if (row.parameter != kEffectFieldNotSent)
                    EXPECT_EQ(UnitParameter(effect.GetDsp(), row.parameter), static_cast<float>(value));
            });
        }
    });
}

TEST_F(SoundEffectFilterSoundTest, DisablingBypassesTheUnitAndEnablingResendsIt) {
    Start();
    for (TypeId type : kEffectTypes) {
        SCOPED_TRACE(GetClassName(type).c_str());
        SoundEffectFilter* filter = AddFilter(type);
        AudioDsp* dsp = filter->GetDsp();
        ASSERT_NE(dsp, nullptr);
        // Puts the unit into a real chain, so that the checks below can show disabling leaves it
        // there. Disabling is only a bypass: the unit is neither removed, released nor sent
        // parameters, and the same pointer serves again when the filter is enabled.
        ASSERT_EQ(FMOD_ChannelGroup_AddDSP(sound_->GetMasterGroup(), dsp, nullptr), kAudioOk);
        AudioLibrary::TakeCallLog();

        filter->SetEnabled(false);
        std::vector<std::string> names = TakeCallNames();
        EXPECT_EQ(filter->GetDsp(), dsp);
        EXPECT_TRUE(UnitBypassed(dsp));
        EXPECT_FALSE(Called(names, "FMOD_DSP_Remove"));
        EXPECT_FALSE(Called(names, "FMOD_DSP_Release"));
        EXPECT_FALSE(Called(names, "FMOD_DSP_SetParameter"));

        filter->SetEnabled(true);
        EXPECT_EQ(filter->GetDsp(), dsp);
        EXPECT_FALSE(UnitBypassed(dsp));
        // The test attached the unit, so the test detaches it; the master group must be empty
        // again for the count after the loop.
        FMOD_DSP_Remove(dsp);
    }
    // Starts at -1 so that the expected 0 can only have been written by the call.
    int32_t count = -1;
    EXPECT_EQ(FMOD_ChannelGroup_GetNumDSPs(sound_->GetMasterGroup(), &count), kAudioOk);
    EXPECT_EQ(count, 0);
}

TEST_F(SoundEffectFilterSoundTest, AUnitMadeForADisabledFilterStartsBypassed) {
    Start();
    SoundEffectFilter* filter = AddFilter(EchoEffect::kTypeId);
    // Adding the filter made a unit while it was enabled. That one is dropped so the next is
    // created with the filter already disabled, and the bypass has to come from creation rather
    // than from SetEnabled.
    filter->ReleaseDsp();
    filter->SetEnabled(false);
    AudioDsp* dsp = filter->GetOrCreateDsp();
    ASSERT_NE(dsp, nullptr);
    EXPECT_TRUE(UnitBypassed(dsp)) << "an emitter attaching a disabled filter must not hear it";
    EXPECT_EQ(filter->GetOrCreateDsp(), dsp) << "one unit per filter";
}

TEST_F(SoundEffectFilterSoundTest, WithoutAUnitNothingIsSent) {
    // Before start-up there is no library system to make the unit on.
    SoundEffectFilter* early = AddFilter(ChorusEffect::kTypeId);
    EXPECT_EQ(early->GetDsp(), nullptr);
    early->PushParameters();
    early->SetEnabled(false);
    Start();
    // Only one creation fails. If a later call on this filter tried again, it could get a unit and
    // its parameter or bypass calls would appear in the log.
    AudioLibrary::InjectResult("FMOD_System_CreateDSPByType", kAudioErrMemory, 1);
    SoundEffectFilter* failed = AddFilter(ReverbEffect::kTypeId);
    EXPECT_EQ(failed->GetDsp(), nullptr);
    failed->PushParameters();
    failed->SetEnabled(false);
    // Releasing with no unit must do nothing, which the missing release call below confirms.
    failed->ReleaseDsp();
    // The log is read just once, at the end, so the three checks cover the filter added before
    // start-up as well as the one whose creation failed.
    const std::vector<std::string> names = TakeCallNames();
    EXPECT_FALSE(Called(names, "FMOD_DSP_SetParameter"));
    EXPECT_FALSE(Called(names, "FMOD_DSP_SetBypass"));
    EXPECT_FALSE(Called(names, "FMOD_DSP_Release"));
}

TEST_F(SoundEffectFilterSoundTest, ReleasingDropsTheUnitAndTheNextNeedMakesAnother) {
    Start();
    SoundEffectFilter* filter = AddFilter(HighPassEffect::kTypeId);
    ASSERT_NE(filter->GetDsp(), nullptr);
    filter->ReleaseDsp();
    EXPECT_EQ(filter->GetDsp(), nullptr);
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_DSP_Release"));
    ASSERT_NE(filter->GetOrCreateDsp(), nullptr);
    // Clears the calls of the first release and the second creation, so the release found below
    // can only belong to the destruction.
    AudioLibrary::TakeCallLog();
    // The filter pointer is invalid from here on; only the call log is examined afterwards.
    DestroyObjectLocked(filter);
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_DSP_Release")) << "the destructor releases the unit";
}

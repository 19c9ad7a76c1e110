// Sound emitters on a started sound system: refusals, the scheduled start and its DSP clock, the
// finished channel, one-shots, the group moves, the cone triple, pause and resume, the script DSP
// source, the destructor, a restart, and the per-frame placing of the channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/low_pass_effect.h"
#include "audio/script_dsp_unit.h"
#include "audio/sound_emitter.h"
#include "audio/sound_listener.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_type.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/audio_test_system.h"

namespace {

// A quarter of full scale for 16-bit samples: 8192 / 32768 = 0.25. A constant level other than
// zero makes silence and the first audible sample easy to find.
constexpr int16_t kLevel = 8192;

// An emitter sits in lists through two different nodes, one for the emitter and paused lists and
// one for the schedule. The caller passes the function that matches the list; the wrong one would
// compute a wrong owner from the node.
bool InList(const IntrusiveList& list, SoundEmitter* emitter, SoundEmitter* (*ownerOf)(IntrusiveListNode*)) {
    for (IntrusiveListNode* node = list.First(); node != nullptr; node = list.Next(node)) {
        if (ownerOf(node) == emitter)
            return true;
    }
    return false;
}

// A failed query is recorded as a test failure and answers false, so an ended channel cannot pass
// for a paused one.
bool Paused(AudioChannel* channel) {
    AudioBool paused = 0;
    EXPECT_EQ(FMOD_Channel_GetPaused(channel, &paused), kAudioOk);
    return paused != 0;
}

AudioChannelGroup* GroupOf(AudioChannel* channel) {
    AudioChannelGroup* group = nullptr;
    EXPECT_EQ(FMOD_Channel_GetChannelGroup(channel, &group), kAudioOk);
    return group;
}

AudioChannelGroup* ParentOf(AudioChannelGroup* group) {
    AudioChannelGroup* parent = nullptr;
    EXPECT_EQ(FMOD_ChannelGroup_GetParentGroup(group, &parent), kAudioOk);
    return parent;
}

// The largest magnitude from index first on, so negative samples count too. An empty or fully
// skipped buffer gives 0, which is the same answer as silence.
float Peak(const std::vector<float>& samples, size_t first = 0) {
    float peak = 0.0f;
    for (size_t i = first; i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

} // namespace

class SoundEmitterTest : public SoundClipTest {
protected:
    // The running flag and the frame clock outlive the fixture, so they are put back here.
    // Otherwise a later test could start with a running world or a changed delta time.
    void TearDown() override {
        SetWorldRunning(false);
        FrameClock::Instance().Reset();
        SoundClipTest::TearDown();
    }

    // A registered clip of frames samples at a constant level, 48 kHz mono.
    SoundClip* LevelClip(int32_t frames, bool is3D = false) {
        return WavClip(std::vector<int16_t>(static_cast<size_t>(frames), kLevel), 1, is3D);
    }
    // An emitter with the clip on a new active entity with a transform at position.
    SoundEmitter* AddEmitter(SoundClip* clip, const Vector3& position = Vector3()) {
        // A new entity for each call, so that emitters do not share groups, filters or script
        // units. The transform is added before the emitter. The clip may be null, which the script
        // DSP tests use.
        SceneEntity* entity = NewEntity("emitter");
        AddComponent<TransformComponent>(entity)->SetLocalPosition(position);
        SoundEmitter* emitter = AddComponent<SoundEmitter>(entity);
        emitter->SetClip(clip);
        return emitter;
    }
    // An emitter whose main channel was started by a component update.
    SoundEmitter* PlayingEmitter(int32_t frames = 48000) {
        // With the default 48000 frames, the clip lasts one second at 48 kHz, longer than the
        // blocks of 1024 frames that the tests render.
        SoundEmitter* emitter = AddEmitter(LevelClip(frames));
        emitter->Play(0, 0);
        // Play leaves the channel paused on the schedule, and this update lets it run.
        sound_->UpdateComponents();
        EXPECT_NE(emitter->GetMainChannel(), nullptr);
        return emitter;
    }
    AudioSystem* Library() { return sound_->GetLibrarySystem(); }
    // Its main channel runs, unpaused, from the emitter list, and is heard.
    void ExpectHeardFromTheEmitterList(SoundEmitter* emitter) {
        EXPECT_FALSE(Paused(emitter->GetMainChannel()));
        EXPECT_TRUE(emitter->IsPlaying());
        EXPECT_TRUE(InList(sound_->emitters, emitter, &SoundEmitter::FromListNode));
        EXPECT_GT(Peak(Render(1024)), 0.0f);
    }
};

// Both kinds of play have to refuse: no channel, and one logged line apiece that carries the
// emitter's id.
TEST_F(SoundEmitterTest, ADisabledEmitterOrAnInactiveEntityRefusesToPlay) {
    struct Case {
        const char* name;
        std::function<void(SoundEmitter*)> prepare;
    };
    const Case cases[] = {
        {"disabled", [](SoundEmitter* e) { e->SetEnabled(false); }},
        {"inactive entity", [](SoundEmitter* e) { e->GetEntity()->SetActive(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundEmitter* emitter = AddEmitter(LevelClip(4800));
        c.prepare(emitter);
        // Clears what the preparation may have logged, so that the counts below belong to the two
        // refused calls.
        log_.Clear();
        emitter->Play(0, 0);
        emitter->PlayDetached(emitter->GetClip(), 1.0f);
        EXPECT_EQ(emitter->GetMainChannel(), nullptr);
        EXPECT_TRUE(emitter->GetDetachedChannels().empty());
        ASSERT_EQ(log_.CountAt(kSoundEmitterPlayRefusedLine, kLogModeRefusal, kSoundEmitterSourceName), 1u);
        ASSERT_EQ(
            log_.CountAt(kSoundEmitterPlayDetachedRefusedLine, kLogModeRefusal, kSoundEmitterSourceName), 1u);
        for (const CapturedLog& entry : log_.Entries())
            EXPECT_EQ(entry.objectId, static_cast<int>(emitter->GetId()));
    }
}

// Play makes the channel at once but holds it paused on the schedule list. The component update
// then unpauses it and moves the emitter to the list of playing ones.
TEST_F(SoundEmitterTest, PlayStartsTheChannelAtTheNextComponentUpdate) {
    SoundEmitter* emitter = AddEmitter(LevelClip(48000));
    emitter->Play(0, 0);
    AudioChannel* channel = emitter->GetMainChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(SoundEmitter::FromChannel(channel), emitter);
    EXPECT_TRUE(Paused(channel));
    // The flag stands for a pause asked for from outside, not for the hold before a scheduled
    // start. The two have to stay apart, though the channel itself is paused in both cases.
    EXPECT_FALSE(emitter->GetPausedFlag());
    EXPECT_TRUE(InList(sound_->scheduledEmitters, emitter, &SoundEmitter::FromScheduleNode));
    EXPECT_EQ(GroupOf(channel), emitter->GetEffectsGroup());
    EXPECT_EQ(ParentOf(emitter->GetEffectsGroup()), sound_->GetMainGroup());
    EXPECT_EQ(Peak(Render(1024)), 0.0f) << "heard before the component update";

    sound_->UpdateComponents();
    // The schedule must be empty after the update, or the next one would start the same channel
    // again.
    EXPECT_TRUE(sound_->scheduledEmitters.IsEmpty());
    ExpectHeardFromTheEmitterList(emitter);
}

TEST_F(SoundEmitterTest, ADelayedStartBeginsOnTheExactDspClock) {
    // A known clock other than zero makes the sum visible: a delay of 300 has to give the start
    // clock 1000 + 300 = 1300. With a clock at 0, a missing base would go unnoticed.
    ASSERT_EQ(AudioLibrary::SetDspClock(Library(), 0, 1000), kAudioOk);
    SoundEmitter* emitter = AddEmitter(LevelClip(48000));
    emitter->Play(300, 0);
    sound_->UpdateComponents();
    uint32_t high = 0;
    uint32_t low = 0;
    ASSERT_EQ(FMOD_Channel_GetDelay(emitter->GetMainChannel(), kAudioDelayDspClockStart, &high, &low),
              kAudioOk);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 1300u);

    const std::vector<float> samples = Render(1024);
    ASSERT_FALSE(samples.empty());
    // The rendered samples are interleaved, so the length divided by the 1024 frames gives the
    // number of output channels.
    const size_t channels = samples.size() / 1024;
    // Starts at the length as the mark for "nothing heard", which gives 1024 below and fails the
    // comparison.
    size_t first = samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            first = i;
            break;
        }
    }
    // Turns a sample index into a frame: with two output channels, the first audible index 600 is
    // frame 300. The rendered block begins at clock 1000, so frame 300 is clock 1300.
    EXPECT_EQ(first / channels, 300u);
}

TEST_F(SoundEmitterTest, AFinishedChannelIsForgottenAtTheNextUpdate) {
    SoundEmitter* emitter = PlayingEmitter(480);
    // Renders 4800 frames for a clip of 480, so the channel ends well inside the block. The
    // emitter still holds its pointer until the next update.
    Render(4800);
    EXPECT_FALSE(emitter->IsPlaying()) << "the paused query of a finished channel fails";
    log_.Clear();
    // The update has to treat the dead handle as the normal end of a sound: it drops the pointer
    // and logs nothing.
    sound_->UpdateComponentsSecondPhase();
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(log_.Count(), 0u);
    // Playing again makes a new channel.
    emitter->Play(0, 0);
    EXPECT_NE(emitter->GetMainChannel(), nullptr);
}

TEST_F(SoundEmitterTest, AOneShotPlaysAtItsScaleNeverLoopsAndIsFreedWhenEnded) {
    SoundEmitter* emitter = AddEmitter(LevelClip(48000));
    emitter->SetVolume(0.8f);
    // The emitter loops on purpose, to show that the one-shot does not take this setting over.
    emitter->SetLoop(true);
    emitter->PlayDetached(emitter->GetClip(), 0.5f);
    ASSERT_EQ(emitter->GetDetachedChannels().size(), 1u);
    DetachedChannelRecord* record = emitter->GetDetachedChannels()[0];
    EXPECT_EQ(record->emitter, emitter);
    EXPECT_FLOAT_EQ(record->volumeScale, 0.5f);
    void* userData = nullptr;
    ASSERT_EQ(FMOD_Channel_GetUserData(record->channel, &userData), kAudioOk);
    // The lowest bit marks user data that points to a one-shot record, while a main channel stores
    // the plain emitter pointer. The bit is free because the record's alignment leaves it zero; it
    // must be cleared before the pointer is used, as FromChannel has to do.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(userData), reinterpret_cast<uintptr_t>(record) | 1u);
    EXPECT_EQ(SoundEmitter::FromChannel(record->channel), emitter);
    EXPECT_FALSE(Paused(record->channel)) << "a one-shot starts at once";
    EXPECT_TRUE(InList(sound_->emitters, emitter, &SoundEmitter::FromListNode));

    float volume = 0.0f;
    ASSERT_EQ(FMOD_Channel_GetVolume(record->channel, &volume), kAudioOk);
    // The emitter's volume times the scale: 0.8 * 0.5 = 0.4. The later SetVolume(0.5f) has to
    // reach the running one-shot too, giving 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(volume, 0.4f);
    emitter->SetVolume(0.5f);
    ASSERT_EQ(FMOD_Channel_GetVolume(record->channel, &volume), kAudioOk);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    AudioMode mode = 0;
    ASSERT_EQ(FMOD_Channel_GetMode(record->channel, &mode), kAudioOk);
    // The mask picks out the two loop bits, as the mode also carries bits that do not matter here.
    EXPECT_EQ(mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_OFF), FMOD_LOOP_OFF);

    // Three one-shots, the first two short: both ended ones go in one update, the long one stays.
    emitter->Stop();
    // The Stop above has cleared the first one-shot, so these three take the indexes 0, 1 and 2.
    emitter->PlayDetached(LevelClip(100), 1.0f);
    emitter->PlayDetached(LevelClip(100), 1.0f);
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    AudioChannel* kept = emitter->GetDetachedChannels()[2]->channel;
    // 1024 frames outlast the two clips of 100 frames but not the one of 48000. The two ended
    // records lie side by side, so a removal loop that steps on after erasing would leave the
    // second one behind.
    Render(1024);
    sound_->UpdateComponentsSecondPhase();
    ASSERT_EQ(emitter->GetDetachedChannels().size(), 1u);
    EXPECT_EQ(emitter->GetDetachedChannels()[0]->channel, kept);
}

// A missing clip is passed over in silence, unlike a disabled emitter, which logs a refusal.
TEST_F(SoundEmitterTest, AOneShotWithoutAClipMakesNoChannel) {
    SoundEmitter* emitter = AddEmitter(LevelClip(4800));
    emitter->PlayDetached(nullptr, 1.0f);
    EXPECT_TRUE(emitter->GetDetachedChannels().empty());
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundEmitterTest, BypassAndGroupChoiceMoveEveryChannel) {
    SoundEmitter* emitter = PlayingEmitter();
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    // Gathers the main channel and both one-shots, since a move of the main channel alone would
    // leave the one-shots in the old group.
    std::vector<AudioChannel*> channels = {emitter->GetMainChannel()};
    for (DetachedChannelRecord* record : emitter->GetDetachedChannels())
        channels.push_back(record->channel);
    for (AudioChannel* channel : channels)
        EXPECT_EQ(GroupOf(channel), emitter->GetEffectsGroup());

    // The bypass flag chooses between the emitter's own two groups, while the group choice below
    // changes the parent of both. The channels therefore stay in the bypass group when the choice
    // changes.
    emitter->SetBypassEffects(true);
    for (AudioChannel* channel : channels)
        EXPECT_EQ(GroupOf(channel), emitter->GetBypassGroup());

    emitter->SetGroupChoice(true);
    EXPECT_EQ(ParentOf(emitter->GetBypassGroup()), sound_->GetSecondGroup());
    EXPECT_EQ(ParentOf(emitter->GetEffectsGroup()), sound_->GetSecondGroup());
    for (AudioChannel* channel : channels)
        EXPECT_EQ(GroupOf(channel), emitter->GetBypassGroup());
    AudioLibrary::EnableCallLog(true);
    // Empties the log, so that the check below sees just the calls made by the repeated choice.
    AudioLibrary::TakeCallLog();
    emitter->SetGroupChoice(true);
    EXPECT_TRUE(AudioLibrary::TakeCallLog().empty()) << "an unchanged choice does nothing";
    // The call log is a switch of the library and not of this fixture, so it is turned off again
    // before going on.
    AudioLibrary::EnableCallLog(false);

    emitter->SetBypassEffects(false);
    emitter->SetGroupChoice(false);
    EXPECT_EQ(ParentOf(emitter->GetEffectsGroup()), sound_->GetMainGroup());
    for (AudioChannel* channel : channels)
        EXPECT_EQ(GroupOf(channel), emitter->GetEffectsGroup());
    EXPECT_EQ(log_.Count(), 0u);
}

// The library takes the cone's two angles and its outside volume in one call. A setter therefore
// has to send the members it did not change as well, to the main channel and to the one-shots.
TEST_F(SoundEmitterTest, EachConeSetterSendsTheWholeTriple) {
    SoundEmitter* emitter = PlayingEmitter();
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    struct Case {
        const char* name;
        std::function<void(SoundEmitter*)> set;
        float inside, outside, volume;
    };
    // The cases build on each other, as one emitter runs through them all: the inside angle 30
    // from the first case is still expected in the fourth, and the outside angle 90 from the
    // second up to the last.
    const Case cases[] = {
        {"inside angle", [](SoundEmitter* e) { e->SetConeInsideAngle(30.0f); }, 30.0f, 360.0f, 1.0f},
        {"outside angle", [](SoundEmitter* e) { e->SetConeOutsideAngle(90.0f); }, 30.0f, 90.0f, 1.0f},
        {"outside volume", [](SoundEmitter* e) { e->SetConeOutsideVolume(0.25f); }, 30.0f, 90.0f, 0.25f},
        {"outside volume clamped", [](SoundEmitter* e) { e->SetConeOutsideVolume(2.0f); }, 30.0f, 90.0f,
         1.0f},
        {"inside angle again", [](SoundEmitter* e) { e->SetConeInsideAngle(10.0f); }, 10.0f, 90.0f, 1.0f},
    };
    AudioChannel* channels[] = {emitter->GetMainChannel(), emitter->GetDetachedChannels()[0]->channel};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another value behind the library's back shows which members each setter sends.
        for (AudioChannel* channel : channels)
            FMOD_Channel_Set3DConeSettings(channel, -1.0f, -1.0f, -1.0f);
        c.set(emitter);
        for (AudioChannel* channel : channels) {
            float inside = 0.0f;
            float outside = 0.0f;
            float volume = 0.0f;
            ASSERT_EQ(FMOD_Channel_Get3DConeSettings(channel, &inside, &outside, &volume), kAudioOk);
            EXPECT_EQ(inside, c.inside);
            EXPECT_EQ(outside, c.outside);
            EXPECT_EQ(volume, c.volume);
        }
    }
}

TEST_F(SoundEmitterTest, PauseAndResumeKeepTheSameChannel) {
    SoundEmitter* emitter = PlayingEmitter();
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    AudioChannel* channel = emitter->GetMainChannel();
    AudioChannel* oneShot = emitter->GetDetachedChannels()[0]->channel;

    // Pausing the system has to reach both kinds of channel and move the emitter to the paused
    // list, without giving up the channels.
    sound_->SetPaused(true);
    EXPECT_TRUE(Paused(channel));
    EXPECT_TRUE(Paused(oneShot));
    EXPECT_TRUE(emitter->GetPausedFlag());
    EXPECT_FALSE(emitter->IsPlaying());
    EXPECT_TRUE(InList(sound_->pausedEmitters, emitter, &SoundEmitter::FromListNode));
    EXPECT_EQ(Peak(Render(1024)), 0.0f);

    sound_->SetPaused(false);
    // The same pointer shows that the sound was resumed and not started again on a new channel.
    EXPECT_EQ(emitter->GetMainChannel(), channel);
    EXPECT_FALSE(Paused(oneShot));
    EXPECT_TRUE(sound_->pausedEmitters.IsEmpty());
    ExpectHeardFromTheEmitterList(emitter);
}

TEST_F(SoundEmitterTest, TheDestructorStopsEveryChannelAndLeavesTheLists) {
    SoundEmitter* emitter = PlayingEmitter();
    emitter->PlayDetached(LevelClip(48000), 1.0f);
    // The pointers are copied out first, because the emitter and its one-shot records are gone
    // after the destruction.
    AudioChannel* channel = emitter->GetMainChannel();
    AudioChannel* oneShot = emitter->GetDetachedChannels()[0]->channel;
    DestroyObjectLocked(emitter);
    AudioBool playing = 0;
    // A stopped channel's handle is no longer valid in the library, so this error is the sign that
    // the channel was stopped.
    EXPECT_EQ(FMOD_Channel_IsPlaying(channel, &playing), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_Channel_IsPlaying(oneShot, &playing), kAudioErrInvalidHandle);
    EXPECT_TRUE(sound_->emitters.IsEmpty());
    // No channel's rolloff reaches the freed emitter or record.
    Render(1024);
    // The update walks the emitter lists, so a node left behind would lead it into freed memory.
    sound_->UpdateComponents();
}

// The emitter's group exists before the filter does, so adding the filter has to attach its DSP to
// the group in place: the count goes from 0 to 1.
TEST_F(SoundEmitterTest, AFilterOnTheEntityRunsOnTheEffectsGroupEvenWhenAddedLater) {
    SoundEmitter* emitter = PlayingEmitter();
    // Starts at -1, so that a query that wrote nothing could not pass for a count of 0.
    int32_t count = -1;
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(emitter->GetEffectsGroup(), &count), kAudioOk);
    EXPECT_EQ(count, 0);
    LowPassEffect* filter = AddComponent<LowPassEffect>(emitter->GetEntity());
    ASSERT_NE(filter->GetDsp(), nullptr);
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(emitter->GetEffectsGroup(), &count), kAudioOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundEmitterTest, AClipWithoutFrequencyHasNoPlayTime) {
    // This clip has no frequency yet. Time is position divided by frequency, so the getter has to
    // answer 0 instead of dividing by zero.
    SoundEmitter* emitter = AddEmitter(NewClip());
    emitter->SetPlayPositionSamples(24000);
    EXPECT_EQ(emitter->GetPlayTimeSeconds(), 0.0f);

    emitter->SetClip(LevelClip(48000));
    // At 48000 samples a second, 24000 samples are 0.5 seconds. In the other direction, 0.25
    // seconds give sample 12000.
    emitter->SetPlayPositionSamples(24000);
    EXPECT_FLOAT_EQ(emitter->GetPlayTimeSeconds(), 0.5f);
    emitter->SetPlayTimeSeconds(0.25f);
    EXPECT_EQ(emitter->GetPlayPositionSamples(), 12000);
    // The kept position is where the channel starts.
    emitter->Play(0, 0);
    EXPECT_EQ(emitter->GetPlayPositionSamples(), 12000);
    EXPECT_FLOAT_EQ(emitter->GetPlayTimeSeconds(), 0.25f);
}

TEST_F(SoundEmitterTest, OutputSamplesAndTheSpectrumComeFromTheMainChannel) {
    SoundEmitter* emitter = AddEmitter(LevelClip(48000));
    // The value -5 lies outside what this signal can produce, so an untouched buffer can be told
    // from one filled with silence.
    std::vector<float> wave(64, -5.0f);
    std::vector<float> spectrum(64, -5.0f);
    emitter->ReadOutputSamples(wave.data(), 64, 0);
    emitter->ReadSpectrum(spectrum.data(), 64, 0, 0);
    EXPECT_EQ(wave, std::vector<float>(64, -5.0f)) << "no channel, nothing written";
    EXPECT_EQ(spectrum, std::vector<float>(64, -5.0f));

    emitter->Play(0, 0);
    sound_->UpdateComponents();
    // The library has output to report just after something was mixed, so a block is rendered
    // before the two reads.
    Render(1024);
    emitter->ReadOutputSamples(wave.data(), 64, 0);
    emitter->ReadSpectrum(spectrum.data(), 64, 0, 0);
    EXPECT_GT(Peak(wave), 0.0f);
    // The level is 8192 / 32768 = 0.25, with a small margin for the mixer's rounding.
    EXPECT_LE(Peak(wave), kLevel / 32768.0f + 1e-3f);
    // A constant level is all in the lowest bin.
    EXPECT_GT(spectrum[0], 0.0f);
    EXPECT_NEAR(spectrum[10], 0.0f, 1e-3f);
}

TEST_F(SoundEmitterTest, EnablingPlaysOnlyWhileTheWorldRunsAndDisablingStops) {
    // The emitter has a clip and starts when enabled by default, so the world not running is the
    // one thing that keeps it silent in this first part.
    SoundEmitter* idle = AddEmitter(LevelClip(48000));
    idle->SetEnabled(false);
    idle->SetEnabled(true);
    EXPECT_EQ(idle->GetMainChannel(), nullptr) << "the world is not running";

    SetWorldRunning(true);
    idle->SetEnabled(false);
    idle->SetEnabled(true);
    EXPECT_NE(idle->GetMainChannel(), nullptr);
    // No component update has run since the start, so the emitter is still on the schedule.
    // Disabling has to take it off there too, or the next update would handle a start without a
    // channel.
    idle->SetEnabled(false);
    EXPECT_EQ(idle->GetMainChannel(), nullptr);
    EXPECT_FALSE(InList(sound_->scheduledEmitters, idle, &SoundEmitter::FromScheduleNode));

    // With this flag off, enabling starts nothing even though the world is still running.
    idle->SetStartWhenEnabled(false);
    idle->SetEnabled(true);
    EXPECT_EQ(idle->GetMainChannel(), nullptr);
}

TEST_F(SoundEmitterTest, DeactivatingTheEntityStopsAndReleasesTheGroups) {
    SoundEmitter* emitter = PlayingEmitter();
    ASSERT_NE(emitter->GetEffectsGroup(), nullptr);
    // Deactivation gives up the two channel groups along with the channel, while SetActive(true)
    // makes the groups again. The sound itself does not come back without a new Play, as the world
    // is not running here.
    emitter->GetEntity()->SetActive(false);
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(emitter->GetBypassGroup(), nullptr);
    EXPECT_EQ(emitter->GetEffectsGroup(), nullptr);
    emitter->GetEntity()->SetActive(true);
    EXPECT_NE(emitter->GetEffectsGroup(), nullptr);
    emitter->Play(0, 0);
    EXPECT_NE(emitter->GetMainChannel(), nullptr);
}

TEST_F(SoundEmitterTest, ASpeakerModeRestartLeavesAnEmitterThatPlaysAgain) {
    SoundEmitter* emitter = AddEmitter(StreamedOggClip());
    emitter->Play(0, 0);
    sound_->UpdateComponents();
    ASSERT_TRUE(emitter->IsPlaying());
    // Makes sure the mode really changes below, since the test depends on the restart that the
    // change brings.
    ASSERT_NE(sound_->appliedSpeakerMode, kAudioSpeakerMode5Point1);
    sound_->SetSpeakerMode(kAudioSpeakerMode5Point1);
    EXPECT_EQ(sound_->appliedSpeakerMode, kAudioSpeakerMode5Point1);
    // The restart invalidates the library's channels and groups. The emitter must have dropped its
    // channel and taken new groups, as the old pointers belong to the system that was closed.
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    ASSERT_NE(emitter->GetEffectsGroup(), nullptr) << "the restart's post-load makes the groups again";
    EXPECT_EQ(ParentOf(emitter->GetEffectsGroup()), sound_->GetMainGroup());

    emitter->Play(0, 0);
    sound_->UpdateComponents();
    EXPECT_TRUE(emitter->IsPlaying());
    EXPECT_GT(PeakOnceStreamed(), 0.0f);
    EXPECT_EQ(log_.CountAt(kSoundEmitterBypassGroupLine, kLogModeError), 0u);
}

TEST_F(SoundEmitterTest, AReusedStreamChannelIsLetGoByItsEmitter) {
    SoundClip* clip = StreamedOggClip();
    SoundEmitter* first = AddEmitter(clip);
    first->Play(0, 0);
    sound_->UpdateComponents();
    // Remembered to end the channel directly in the library, so that the emitter is not told and
    // keeps its pointer.
    AudioChannel* ended = first->GetMainChannel();
    ASSERT_NE(ended, nullptr);
    // The channel ends under the emitter's hands, as a finished stream would.
    FMOD_Channel_Stop(ended);
    // The second emitter plays the same streamed clip, whose ended channel is taken over. The
    // first emitter has to let go of it and leave the emitter list; otherwise two emitters would
    // control one channel.
    SoundEmitter* second = AddEmitter(clip);
    second->Play(0, 0);
    EXPECT_NE(second->GetMainChannel(), nullptr);
    EXPECT_EQ(first->GetMainChannel(), nullptr);
    EXPECT_FALSE(InList(sound_->emitters, first, &SoundEmitter::FromListNode));
}

TEST_F(SoundEmitterTest, AReusedStreamChannelOfAGoneOrMovedOnEmitterIsLeftAlone) {
    SoundClip* clip = StreamedOggClip();
    // One emitter is destroyed after its channel ended; another forgot its ended channel and plays
    // a different clip. The ended channels still name them as their user data.
    SoundEmitter* destroyed = AddEmitter(clip);
    // This emitter is destroyed after its channel ended, so the channel's user data holds a
    // pointer to freed memory. The reuse must not follow it without finding out first whether the
    // emitter still has the channel.
    destroyed->Play(0, 0);
    FMOD_Channel_Stop(destroyed->GetMainChannel());
    DestroyObjectLocked(destroyed);
    SoundEmitter* movedOn = AddEmitter(clip);
    movedOn->Play(0, 0);
    sound_->UpdateComponents();
    FMOD_Channel_Stop(movedOn->GetMainChannel());
    // The emitter notices here that its stream channel has ended and forgets it. It then starts
    // another clip on another channel, while the old one still carries its pointer.
    sound_->UpdateComponentsSecondPhase();
    ASSERT_EQ(movedOn->GetMainChannel(), nullptr);
    movedOn->SetClip(LevelClip(48000));
    movedOn->Play(0, 0);
    AudioChannel* other = movedOn->GetMainChannel();
    ASSERT_NE(other, nullptr);

    SoundEmitter* third = AddEmitter(clip);
    third->Play(0, 0);
    EXPECT_NE(third->GetMainChannel(), nullptr);
    // The emitter named by the old user data now plays something else. Letting go of the reused
    // channel must not clear or stop its current one.
    EXPECT_EQ(movedOn->GetMainChannel(), other);
}

// --- The per-frame placing ---

TEST_F(SoundEmitterTest, TheChannelIsPlacedWithTheVelocityOfItsMotionOrOfItsBody) {
    SoundEmitter* emitter = AddEmitter(LevelClip(48000, true), Vector3(1.0f, 2.0f, 3.0f));
    emitter->Play(0, 0);
    sound_->UpdateComponents();
    // Velocity is distance over delta time: the move from x = 1 to x = 4 within 0.5 seconds gives
    // 3 / 0.5 = 6.
    FrameClock::Instance().SetDeltaTime(0.5f);
    TransformComponent* transform = emitter->GetEntity()->GetTransform();
    transform->SetLocalPosition(Vector3(4.0f, 2.0f, 3.0f));
    // A quarter turn about +y turns the forward axis onto +x.
    transform->SetLocalRotation(Float4(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
    sound_->UpdateComponentsSecondPhase();
    AudioVector position{};
    AudioVector velocity{};
    ASSERT_EQ(FMOD_Channel_Get3DAttributes(emitter->GetMainChannel(), &position, &velocity), kAudioOk);
    EXPECT_FLOAT_EQ(position.x, 4.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_FLOAT_EQ(velocity.x, 6.0f);
    EXPECT_FLOAT_EQ(velocity.y, 0.0f);
    AudioVector direction{};
    // The cone points along the transform's forward axis, so the turned entity has to send +x. The
    // tolerance covers the rounding of the square roots.
    ASSERT_EQ(FMOD_Channel_Get3DConeOrientation(emitter->GetMainChannel(), &direction), kAudioOk);
    EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-5f);
    EXPECT_EQ(emitter->GetUpdatePhase(), kSoundSystemOtherPhase);

    // Standing still: no motion, no velocity.
    sound_->UpdateComponentsSecondPhase();
    // The position was the same in two updates running, so the difference and with it the velocity
    // is 0. This also shows that the last position is renewed in each pass.
    ASSERT_EQ(FMOD_Channel_Get3DAttributes(emitter->GetMainChannel(), &position, &velocity), kAudioOk);
    EXPECT_FLOAT_EQ(velocity.x, 0.0f);
}

TEST_F(SoundEmitterTest, ABodysEmitterIsPlacedInTheFirstPassWithTheBodysVelocity) {
    SceneEntity* entity = NewEntity("body");
    AddComponent<TransformComponent>(entity);
    // The body is on the entity before the emitter is added. It decides the emitter's phase and
    // supplies the velocity in place of the motion of the transform.
    AddComponent<RigidBodyComponent>(entity)->SetVelocity(Vector3(7.0f, 8.0f, 9.0f));
    SoundEmitter* emitter = AddComponent<SoundEmitter>(entity);
    emitter->SetClip(LevelClip(48000, true));
    emitter->Play(0, 0);
    TransformComponent* transform = entity->GetTransform();
    // Moved before the first update. The velocity expected below is still the body's 7, 8, 9 and
    // not one worked out from this jump.
    transform->SetLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
    sound_->UpdateComponents();
    EXPECT_EQ(emitter->GetUpdatePhase(), kSoundSystemRigidBodyPhase);
    AudioVector position{};
    AudioVector velocity{};
    ASSERT_EQ(FMOD_Channel_Get3DAttributes(emitter->GetMainChannel(), &position, &velocity), kAudioOk);
    EXPECT_FLOAT_EQ(position.x, 5.0f) << "placed in the first pass";
    EXPECT_FLOAT_EQ(velocity.x, 7.0f);
    EXPECT_FLOAT_EQ(velocity.z, 9.0f);
    // The second pass leaves a body's emitter alone.
    transform->SetLocalPosition(Vector3(6.0f, 0.0f, 0.0f));
    sound_->UpdateComponentsSecondPhase();
    ASSERT_EQ(FMOD_Channel_Get3DAttributes(emitter->GetMainChannel(), &position, nullptr), kAudioOk);
    // Still 5 although the transform is at 6: a body's emitter is placed in the first pass, and a
    // second placing in the same frame would mix the two phases.
    EXPECT_FLOAT_EQ(position.x, 5.0f);
}

TEST_F(SoundEmitterTest, TheListenerDistanceDrivesPanLevelSpreadAndTheLowPassCutoff) {
    SceneEntity* ear = NewEntity("ear");
    AddComponent<TransformComponent>(ear);
    AddComponent<SoundListener>(ear);
    // The listener sits at the origin, so the distance is 50. With the maximum distance of 100 set
    // next, the curves are read at the normalised distance 50 / 100 = 0.5.
    SoundEmitter* emitter = AddEmitter(LevelClip(48000, true), Vector3(0.0f, 0.0f, 50.0f));
    emitter->SetMaxDistance(100.0f);
    FloatKeyCurve& pan = emitter->PanLevelCurve();
    pan.EraseKeys(0, pan.GetKeyCount());
    pan.InsertKey(FloatKey(0.0f, 1.0f));
    // From 1 down to 0 with flat slopes, the middle of the curve gives the pan level 0.5.
    pan.InsertKey(FloatKey(1.0f, 0.0f));
    FloatKeyCurve& spread = emitter->SpreadCurve();
    spread.EraseKeys(0, spread.GetKeyCount());
    spread.InsertKey(FloatKey(0.0f, 0.25f));
    LowPassEffect* lowPass = AddComponent<LowPassEffect>(emitter->GetEntity());
    FloatKeyCurve& drive = lowPass->DistanceCurve();
    drive.EraseKeys(0, drive.GetKeyCount());
    drive.InsertKey(FloatKey(0.0f, 0.0f));
    // The drive curve rises from 0 to 1, so at half the distance it gives 0.5 and takes half of
    // the span off the base cutoff.
    drive.InsertKey(FloatKey(1.0f, 1.0f));

    emitter->Play(0, 0);
    sound_->UpdateComponents();
    AudioChannel* channel = emitter->GetMainChannel();
    float level = 0.0f;
    ASSERT_EQ(FMOD_Channel_Get3DPanLevel(channel, &level), kAudioOk);
    EXPECT_NEAR(level, 0.5f, 1e-5f);
    float angle = 0.0f;
    ASSERT_EQ(FMOD_Channel_Get3DSpread(channel, &angle), kAudioOk);
    EXPECT_FLOAT_EQ(angle, 0.25f * kEmitterSpreadScale);
    EXPECT_NEAR(lowPass->GetCutoff(), kEmitterCutoffBase - 0.5f * kEmitterCutoffSpan, 1e-2f);
    // Reads the value back from the DSP as well, because the component could hold the new cutoff
    // without having sent it.
    float sent = 0.0f;
    ASSERT_EQ(FMOD_DSP_GetParameter(lowPass->GetDsp(), 0, &sent, nullptr, 0), kAudioOk);
    EXPECT_NEAR(sent, lowPass->GetCutoff(), 1e-2f);

    // A one-key drive curve leaves the cutoff alone.
    drive.EraseKeys(1, 2);
    // A value that the drive curve would not give, so that an unwanted update of the cutoff shows.
    lowPass->SetCutoff(1234.0f);
    sound_->UpdateComponentsSecondPhase();
    EXPECT_EQ(lowPass->GetCutoff(), 1234.0f);
}

// --- A script DSP unit as the source ---

namespace {

// Its body does not matter, since the sound comes from the tone's callbacks. It exists so that the
// script type has an OnAudioProcess method to find.
void* ProcessAudio(void*, void**, void**) {
    return nullptr;
}

// The unit a script component gets through the audio hook: a tone the library plays, its user
// data the unit, as the real unit's.
class ToneScriptUnit : public ScriptDspUnit {
public:
    explicit ToneScriptUnit(ScriptComponent* owner) : ScriptDspUnit(owner) {}
    // The qualified call makes plain that this class's own Release runs: virtual dispatch does not
    // reach further down during destruction. Calling it after an earlier Release does no harm,
    // because a null DSP ends it at once.
    ~ToneScriptUnit() override { ToneScriptUnit::Release(); }
    // Makes the DSP on first use and returns the same one afterwards. Without a sound system or an
    // open library it returns null, and a later call tries again.
    AudioDsp* GetOrCreateDsp() override {
        SoundSystem* sound = GetSoundSystem();
        if (dsp_ == nullptr && sound != nullptr && sound->GetLibrarySystem() != nullptr) {
            AudioDspDescription description = {};
            std::strcpy(description.name, "script tone");
            description.channels = 1;
            description.create = &AudioTestTone::Create;
            description.read = &AudioTestTone::Read;
            description.userData = &tone_;
            FMOD_System_CreateDSP(sound->GetLibrarySystem(), &description, &dsp_);
            // The cast to the base comes before the conversion to void*, since whoever takes the
            // pointer back out has to use the very type that was put in.
            FMOD_DSP_SetUserData(dsp_, static_cast<ScriptDspUnit*>(this));
        }
        return dsp_;
    }
    AudioDsp* GetDsp() const override { return dsp_; }
    // The playing emitter is stopped before the DSP is released; the other way round, its channel
    // would go on pulling from a released DSP. Setting the pointer to null lets GetOrCreateDsp
    // build a new one later.
    void Release() override {
        if (dsp_ == nullptr)
            return;
        if (GetPlayingEmitter() != nullptr)
            GetPlayingEmitter()->Stop();
        FMOD_DSP_Release(dsp_);
        dsp_ = nullptr;
    }

private:
    // The DSP's description points at this member, so the DSP has to be released before the unit
    // goes away, which the destructor sees to.
    AudioTestTone tone_;
    AudioDsp* dsp_ = nullptr;
};

ScriptAudioUnit* CreateToneUnit(ScriptComponent* owner) {
    return new ToneScriptUnit(owner);
}
void DestroyToneUnit(ScriptAudioUnit* unit) {
    delete unit;
}
// Kept at namespace scope because the installer is given a pointer to it, which has to stay good
// through the tear-down.
const ScriptAudioUnitHooks kToneHooks = {&CreateToneUnit, &DestroyToneUnit};

} // namespace

class SoundEmitterDspTest : public SoundEmitterTest {
protected:
    // The hooks are in place before a script component is made, so that the units of these tests
    // are tone units. The type needs its OnAudioProcess method registered before the script code
    // is made from it.
    void SetUp() override {
        SoundEmitterTest::SetUp();
        SetScriptAudioUnitHooks(&kToneHooks);
        const ScriptType type = ScriptType::Register("Game", "Synth", ScriptType(), 0);
        ASSERT_TRUE(type);
        ASSERT_TRUE(ScriptMethod::Register(type, "OnAudioProcess", &ProcessAudio, 0, nullptr));
        code_ = NewScriptCode("Game", "Synth");
    }
    // The base tear-down comes first, so that the units still alive are destroyed through the
    // hooks that made them. After that the test hooks are removed and the regular unit factory is
    // put back.
    void TearDown() override {
        SoundEmitterTest::TearDown();
        SetScriptAudioUnitHooks(nullptr);
        InstallScriptDspUnitFactory();
    }
    ScriptCode* code_ = nullptr;
};

TEST_F(SoundEmitterDspTest, AClipFreeEmitterPlaysItsEntitysScriptUnitAndStopUnbindsIt) {
    SoundEmitter* emitter = AddEmitter(nullptr);
    ScriptComponent* script = AddScriptComponent(emitter->GetEntity(), code_);
    // Makes sure the unit and its DSP exist before Play looks for a source on the entity.
    ASSERT_NE(script->GetOrCreateDsp(), nullptr);
    // The cast holds because the installed hooks create nothing but ToneScriptUnit objects.
    auto* unit = static_cast<ToneScriptUnit*>(script->GetAudioUnit());

    emitter->Play(0, 0);
    ASSERT_NE(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(emitter->GetDspSource(), unit->GetDsp());
    // The link runs both ways: the emitter knows its DSP source, and the unit knows its emitter so
    // that its Release can stop it. Stop has to clear both ends, as checked at the close of the
    // test.
    EXPECT_EQ(unit->GetPlayingEmitter(), emitter);
    AudioMode mode = 0;
    ASSERT_EQ(FMOD_Channel_GetMode(emitter->GetMainChannel(), &mode), kAudioOk);
    EXPECT_NE(mode & FMOD_3D, 0u);
    int32_t count = -1;
    // Script units on an entity otherwise serve as filters of the group. The unit in use as the
    // source must be left out, or it would run twice.
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(emitter->GetEffectsGroup(), &count), kAudioOk);
    EXPECT_EQ(count, 0) << "the source is not also a filter";
    sound_->UpdateComponents();
    EXPECT_TRUE(emitter->IsPlaying());
    EXPECT_GT(Peak(Render(1024)), 0.0f) << "the unit is heard as the emitter's sound";

    emitter->Stop();
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(emitter->GetDspSource(), nullptr);
    EXPECT_EQ(unit->GetPlayingEmitter(), nullptr);
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundEmitterDspTest, ShutdownStopsAndReleasesTheEntitysUnits) {
    SoundEmitter* emitter = AddEmitter(nullptr);
    ScriptComponent* script = AddScriptComponent(emitter->GetEntity(), code_);
    // With a filter beside the script unit, the shutdown has both kinds of DSP to release, as well
    // as the emitter's channel and groups.
    LowPassEffect* filter = AddComponent<LowPassEffect>(emitter->GetEntity());
    emitter->Play(0, 0);
    ASSERT_NE(emitter->GetMainChannel(), nullptr);
    ASSERT_NE(filter->GetDsp(), nullptr);
    sound_->Shutdown();
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(script->GetDsp(), nullptr);
    EXPECT_EQ(filter->GetDsp(), nullptr);
    EXPECT_EQ(emitter->GetEffectsGroup(), nullptr);
}

TEST_F(SoundEmitterDspTest, AFirstUnitWithoutAScriptIsReportedWithTheEntitysName) {
    SoundEmitter* emitter = AddEmitter(nullptr);
    emitter->GetEntity()->SetName("radio");
    // Added before the script component, so the filter is the first unit on the entity. An emitter
    // without a clip takes the first unit as its source, and a filter has no script behind it.
    AddComponent<LowPassEffect>(emitter->GetEntity());
    AddScriptComponent(emitter->GetEntity(), code_);
    log_.Clear();
    emitter->Play(0, 0);
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    ASSERT_EQ(log_.CountAt(kSoundEmitterDspOwnerLine, kLogModeRefusal, kSoundEmitterSourceName), 1u);
    // The name set above has to appear in the logged text, so that a reader of the log can find
    // the entity.
    EXPECT_EQ(log_.CountContaining("radio"), 1u);

    SoundEmitter* silent = AddEmitter(nullptr);
    log_.Clear();
    silent->Play(0, 0);
    EXPECT_EQ(silent->GetMainChannel(), nullptr);
    EXPECT_EQ(log_.Count(), 0u) << "no unit at all plays nothing, silently";
}

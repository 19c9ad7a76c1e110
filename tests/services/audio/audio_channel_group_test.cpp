/*
 * Exercises the mixing tree in which channels feed groups, groups feed parent groups and
 * everything ends in the master group. The level tests build a small tree, play a constant tone
 * into it and compare the first rendered left sample with a value worked out by hand. Custom units
 * are watched through probe structs: the create callback puts the probe's address into pluginData,
 * and the static callbacks record there what they were given. A probe therefore has to outlive the
 * rendering or parameter calls made on its unit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "tests/support/audio_test_system.h"

namespace {

class AudioChannelGroupTest : public AudioTestSystem {};

// Each side gets sqrt(0.5) of the level, so this is about 0.354.
const float kCentre = 0.5f * std::sqrt(0.5f); // a constant tone of 0.5 panned to the middle

TEST_F(AudioChannelGroupTest, GroupsSumTheirChannelsAndChildrenThroughTheirVolume) {
    AudioChannelGroup* music = nullptr;
    AudioChannelGroup* strings = nullptr;
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "music", &music), kAudioOk);
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "strings", &strings), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddGroup(music, strings), kAudioOk);
    AudioTestTone tone;
    AudioChannel* inMusic = PlayTone(&tone);
    AudioChannel* inStrings = PlayTone(&tone);
    ASSERT_EQ(FMOD_Channel_SetChannelGroup(inMusic, music), kAudioOk);
    ASSERT_EQ(FMOD_Channel_SetChannelGroup(inStrings, strings), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_SetVolume(music, 0.5f), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_SetVolume(strings, 0.5f), kAudioOk);
    // The strings channel passes through both volumes, 0.5 * 0.5 = 0.25, the music one through 0.5
    // alone: 0.354 * 0.75 is about 0.265.
    EXPECT_NEAR(Render(4)[0], kCentre * 0.5f + kCentre * 0.25f, 1e-6f);

    ASSERT_EQ(FMOD_ChannelGroup_SetMute(strings, true), kAudioOk);
    EXPECT_NEAR(Render(4)[0], kCentre * 0.5f, 1e-6f);
    ASSERT_EQ(FMOD_ChannelGroup_SetMute(strings, false), kAudioOk);

    // Pausing a group pauses everything under it; the channels' own flags stay as they were.
    ASSERT_EQ(FMOD_ChannelGroup_SetPaused(music, true), kAudioOk);
    // Both channels play this one tone and share its counter, so an unchanged count shows that
    // neither source was read while the group was paused.
    uint32_t reads = tone.reads;
    EXPECT_EQ(Render(4)[0], 0.0f);
    EXPECT_EQ(tone.reads, reads);
    // Starts as true so that the false expected below must have been written by the call.
    AudioBool paused = true;
    ASSERT_EQ(FMOD_Channel_GetPaused(inStrings, &paused), kAudioOk);
    EXPECT_FALSE(paused);
    ASSERT_EQ(FMOD_ChannelGroup_SetPaused(music, false), kAudioOk);

    int32_t count = 0;
    ASSERT_EQ(FMOD_ChannelGroup_GetNumChannels(strings, &count), kAudioOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(FMOD_ChannelGroup_GetNumGroups(music, &count), kAudioOk);
    EXPECT_EQ(count, 1);
    // music is already the parent of strings, so hanging it below strings would make each the
    // ancestor of the other and cut both off from the master.
    EXPECT_EQ(FMOD_ChannelGroup_AddGroup(strings, music), kAudioErrInvalidParam); // a loop
}

TEST_F(AudioChannelGroupTest, ReleasingAGroupHandsItsMembersToMaster) {
    AudioChannelGroup* master = nullptr;
    AudioChannelGroup* effects = nullptr;
    AudioChannelGroup* child = nullptr;
    ASSERT_EQ(FMOD_System_GetMasterChannelGroup(system_, &master), kAudioOk);
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "effects", &effects), kAudioOk);
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "child", &child), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddGroup(effects, child), kAudioOk);
    // A volume of zero makes the release audible: the channel can only be heard again once it no
    // longer runs through effects.
    ASSERT_EQ(FMOD_ChannelGroup_SetVolume(effects, 0.0f), kAudioOk);
    AudioTestTone tone;
    AudioChannel* channel = PlayTone(&tone);
    ASSERT_EQ(FMOD_Channel_SetChannelGroup(channel, effects), kAudioOk);
    EXPECT_EQ(Render(4)[0], 0.0f);

    ASSERT_EQ(FMOD_ChannelGroup_Release(effects), kAudioOk);
    AudioChannelGroup* group = nullptr;
    ASSERT_EQ(FMOD_Channel_GetChannelGroup(channel, &group), kAudioOk);
    EXPECT_EQ(group, master);
    ASSERT_EQ(FMOD_ChannelGroup_GetParentGroup(child, &group), kAudioOk);
    EXPECT_EQ(group, master);
    EXPECT_NEAR(Render(4)[0], kCentre, 1e-6f);
    float volume = 0.0f;
    // The released handle is refused, whereas the master's still answers after the same call.
    EXPECT_EQ(FMOD_ChannelGroup_GetVolume(effects, &volume), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_ChannelGroup_Release(master), kAudioOk); // kept until Close
    EXPECT_EQ(FMOD_ChannelGroup_GetVolume(master, &volume), kAudioOk);
    char name[8] = {};
    ASSERT_EQ(FMOD_ChannelGroup_GetName(child, name, sizeof(name)), kAudioOk);
    EXPECT_STREQ(name, "child");
}

// What a custom unit in a chain is given, call by call.
struct ChainProbe {
    // Applied before scale: a sample x leaves as (x + add) * scale, and the defaults of 0 and 1
    // pass it on unchanged.
    float add = 0.0f;
    float scale = 1.0f;
    // Both flags start true and can only be cleared, so one bad call among many still shows at the
    // end.
    bool sameChannels = true;
    bool prefilled = true;
    uint32_t longest = 0;
    uint32_t calls = 0;

    static AudioResult Read(AudioDspState* state, float* input, float* output, uint32_t length,
                            int32_t inChannels, int32_t outChannels) {
        auto* probe = static_cast<ChainProbe*>(state->pluginData);
        ++probe->calls;
        probe->longest = std::max(probe->longest, length);
        probe->sameChannels = probe->sameChannels && inChannels == outChannels && inChannels == 2;
        for (uint32_t i = 0; i < length * static_cast<uint32_t>(outChannels); ++i) {
            // Has to come before the write to output[i], which destroys the evidence. The loop
            // counts samples, not frames: 1024 stereo frames are 2048 values.
            probe->prefilled = probe->prefilled && output[i] == input[i];
            output[i] = (input[i] + probe->add) * probe->scale;
        }
        return kAudioOk;
    }
};

AudioDsp* MakeProbe(AudioSystem* system, ChainProbe* probe) {
    AudioDspDescription description = {};
    description.create = &AudioTestTone::Create; // takes the user data into pluginData
    description.read = &ChainProbe::Read;
    description.userData = probe;
    AudioDsp* dsp = nullptr;
    // An ASSERT would return from the function without a value, which does not compile in one that
    // returns the unit.
    EXPECT_EQ(FMOD_System_CreateDSP(system, &description, &dsp), kAudioOk);
    return dsp;
}

TEST_F(AudioChannelGroupTest, CustomUnitsGetMatchingChannelsPrefilledOutputAndAtMostOneBlock) {
    ChainProbe probe;
    AudioDsp* dsp = MakeProbe(system_, &probe);
    AudioChannelGroup* master = nullptr;
    ASSERT_EQ(FMOD_System_GetMasterChannelGroup(system_, &master), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(master, dsp, nullptr), kAudioOk);
    AudioTestTone tone;
    PlayTone(&tone);
    // 3000 frames split into 1024 + 1024 + 952, hence three calls and a longest one of 1024.
    Render(3000);
    EXPECT_EQ(probe.calls, 3u);
    EXPECT_EQ(probe.longest, 1024u);
    EXPECT_TRUE(probe.sameChannels);
    EXPECT_TRUE(probe.prefilled);
}

// Units run first added first; a bypassed one is skipped.
TEST_F(AudioChannelGroupTest, ChainRunsInOrderAddedAndSkipsBypassed) {
    ChainProbe plusOne;
    plusOne.add = 1.0f;
    ChainProbe twice;
    twice.scale = 2.0f;
    AudioDsp* first = MakeProbe(system_, &plusOne);
    AudioDsp* second = MakeProbe(system_, &twice);
    AudioChannelGroup* group = nullptr;
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "chain", &group), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(group, first, nullptr), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(group, second, nullptr), kAudioOk);
    int32_t count = 0;
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(group, &count), kAudioOk);
    EXPECT_EQ(count, 2);
    AudioTestTone tone;
    ASSERT_EQ(FMOD_Channel_SetChannelGroup(PlayTone(&tone), group), kAudioOk);
    struct Case {
        bool bypassFirst;
        bool bypassSecond;
        float expected;
    };
    // The first row also proves the order: adding and then doubling gives (0.354 + 1) * 2 = 2.707,
    // while doubling first would give 1.707.
    const Case cases[] = {
        {false, false, (kCentre + 1.0f) * 2.0f},
        {true, false, kCentre * 2.0f},
        {false, true, kCentre + 1.0f},
        {true, true, kCentre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bypassFirst << c.bypassSecond);
        ASSERT_EQ(FMOD_DSP_SetBypass(first, c.bypassFirst), kAudioOk);
        ASSERT_EQ(FMOD_DSP_SetBypass(second, c.bypassSecond), kAudioOk);
        EXPECT_NEAR(Render(2)[0], c.expected, 1e-5f);
    }
    ASSERT_EQ(FMOD_DSP_Remove(first), kAudioOk);
    // The last case left both units bypassed, so the remaining one is switched on again; the
    // doubled level below then comes from it alone.
    ASSERT_EQ(FMOD_DSP_SetBypass(second, false), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(group, &count), kAudioOk);
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(Render(2)[0], kCentre * 2.0f, 1e-5f);
}

// Parameters of a custom unit: the description's range bounds what reaches the callback.
struct ParameterProbe {
    // No parameter has index -1, so this value left in place would mean that Set was never
    // reached.
    int32_t index = -1;
    float value = 0.0f;
    static AudioResult Set(AudioDspState* state, int32_t index, float value) {
        auto* probe = static_cast<ParameterProbe*>(state->pluginData);
        probe->index = index;
        probe->value = value;
        return kAudioOk;
    }
};

TEST_F(AudioChannelGroupTest, CustomParametersAreClampedToTheirRange) {
    ParameterProbe probe;
    // The numbers are minimum, maximum and default: 25 is cut to 10 before the callback sees it,
    // and 3 is what a read gives back.
    AudioDspParameterDescription parameters[1] = {{0.0f, 10.0f, 3.0f, "gain", "dB", "a gain"}};
    AudioDspDescription description = {};
    description.create = &AudioTestTone::Create;
    description.parameterCount = 1;
    description.parameters = parameters;
    description.setParameter = &ParameterProbe::Set;
    description.userData = &probe;
    AudioDsp* dsp = nullptr;
    ASSERT_EQ(FMOD_System_CreateDSP(system_, &description, &dsp), kAudioOk);
    ASSERT_EQ(FMOD_DSP_SetParameter(dsp, 0, 25.0f), kAudioOk);
    EXPECT_EQ(probe.index, 0);
    EXPECT_EQ(probe.value, 10.0f);
    // Only values are clamped. With one parameter, index 1 is already out of range and is refused.
    EXPECT_EQ(FMOD_DSP_SetParameter(dsp, 1, 1.0f), kAudioErrInvalidParam);
    float value = 0.0f;
    ASSERT_EQ(FMOD_DSP_GetParameter(dsp, 0, &value, nullptr, 0), kAudioOk);
    EXPECT_EQ(value, 3.0f); // no getter: the default
    int32_t count = 0;
    ASSERT_EQ(FMOD_DSP_GetNumParameters(dsp, &count), kAudioOk);
    EXPECT_EQ(count, 1);
}

} // namespace

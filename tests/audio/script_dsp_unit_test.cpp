// Script DSP units: blocks of samples through a script component's audio method, on whichever
// library thread mixes.

#include "audio/script_dsp_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_result_text.h"
#include "audio/script_sample_buffers.h"
#include "audio/sound_emitter.h"
#include "audio/sound_listener.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_array.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/audio_test_system.h"

namespace {

// What the script saw of each call, and how it answers: every sample times gain, or an exception.
struct AudioScript {
    // ProcessAudio adds one entry to each of the five vectors per call, so the same index in each
    // describes the same call.
    std::vector<uint32_t> lengths;
    std::vector<int32_t> channels;
    std::vector<bool> attached;
    std::vector<float> firstSamples;
    std::vector<bool> busy; // the unit's busy flag during each call
    // May stay null; the busy entries are then recorded as false.
    const ScriptDspUnit* unit = nullptr;
    float gain = 2.0f;
    bool raise = false;
};
// ProcessAudio is registered as a plain function and cannot carry a fixture, so it reaches the
// current test's script through this pointer. It must be set before any block is processed.
AudioScript* gScript = nullptr;

// Asks the run time for the calling thread's own record, so the answer holds only for the thread
// that makes the call.
bool ThreadAttached() {
    return ScriptEntry<ScriptThreadCurrentEntry>(kScriptSlotThreadCurrent)() != nullptr;
}

// Stands in for the compiled script method. The array arrives as the object itself, while the
// channel count arrives as a pointer to its value. The samples are changed in place, which is how
// the script gives its answer; the return value is null.
void* ProcessAudio(void*, void** arguments, void** exception) {
    void* array = arguments[0];
    const uint32_t length = ScriptArrayLength(array);
    auto* samples = static_cast<float*>(ScriptArrayElements(array));
    gScript->lengths.push_back(length);
    gScript->channels.push_back(*static_cast<int32_t*>(arguments[1]));
    gScript->attached.push_back(ThreadAttached());
    // Taken before the gain is applied, so it can be compared with the input. An empty array has
    // no first sample to read.
    gScript->firstSamples.push_back(length != 0 ? samples[0] : 0.0f);
    gScript->busy.push_back(gScript->unit != nullptr && gScript->unit->IsBusy());
    for (uint32_t i = 0; i < length; ++i)
        samples[i] *= gScript->gain;
    // The exception goes back through the out pointer instead of being thrown. The samples have
    // been scaled by this point, so a unit that copied the array back after an exception would
    // show it in the output.
    if (gScript->raise)
        *exception = ScriptEntry<ScriptExceptionNewEntry>(kScriptSlotExceptionNew)(ScriptRuntimeMainContext(),
                                                                                   "the filter broke");
    return nullptr;
}

// An interleaved ramp, so every sample tells where it came from.
std::vector<float> Ramp(size_t count) {
    std::vector<float> samples(count);
    // Dividing by a power of two keeps these values exact in float (sample 4096 is 0.5), and so
    // are they after a gain of 2. That is why whole blocks can be compared with ==.
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(i) / 8192.0f;
    return samples;
}

// Takes its samples by value, so the caller's input stays as it was and can be compared again.
std::vector<float> Scaled(std::vector<float> samples, float gain) {
    for (float& sample : samples)
        sample *= gain;
    return samples;
}

bool Bypassed(AudioDsp* dsp) {
    // Starts at 0, so a failed query reads as not bypassed, with the failure recorded by the
    // EXPECT.
    AudioBool bypass = 0;
    EXPECT_EQ(FMOD_DSP_GetBypass(dsp, &bypass), kAudioOk);
    return bypass != 0;
}

} // namespace

class ScriptDspUnitTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // Set before the types are registered and the component is made, so there is no moment
        // when the script could run with a null pointer.
        gScript = &script_;
        InstallScriptDspUnitFactory();
        const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
        const ScriptType filter = ScriptType::Register("Game", "Filter", ScriptType(), 8);
        ASSERT_TRUE(filter);
        // Registered without an audio method, for the case where a component must get no unit.
        ASSERT_TRUE(ScriptType::Register("Game", "Silent", ScriptType(), 8));
        // The parameter types are a one-dimensional float array and an int, matching the two
        // arguments ProcessAudio reads.
        const ScriptType parameters[2] = {ScriptType(ScriptEntry<ScriptArrayTypeOfEntry>(
                                              kScriptSlotArrayTypeOf)(builtin.floatType.Handle(), 1)),
                                          builtin.intType};
        ASSERT_TRUE(ScriptMethod::Register(filter, "OnAudioProcess", &ProcessAudio, 2, parameters));
        Start();
        entity_ = NewEntity("filter");
        component_ = AddScriptComponent(entity_, NewScriptCode("Game", "Filter"));
        ASSERT_TRUE(component_->HasInstance());
    }
    void TearDown() override {
        // The base tears down first, so a block processed while it does so still finds its script.
        SoundSystemTest::TearDown();
        gScript = nullptr;
    }

    ScriptDspUnit* Unit() {
        // GetOrCreateDsp comes first because it is what makes the unit. It also makes a released
        // DSP again, so a test that wants to see the DSP missing must keep the unit pointer and
        // not call this a second time.
        EXPECT_NE(component_->GetOrCreateDsp(), nullptr);
        return static_cast<ScriptDspUnit*>(component_->GetAudioUnit());
    }
    // One block through the unit's callback: output starts as handed (a copy of a marker), and is
    // answered as the callback left it.
    std::vector<float> Read(const std::vector<float>& input, int32_t channels, float marker = -1.0f) {
        // ReadCallback is static and receives only this state, so the DSP handle is what leads it
        // to the unit.
        AudioDspState state{Unit()->GetDsp(), nullptr};
        // The ramp and its scaled copies are never negative, so a marker of -1 left in the output
        // can only mean that the callback did not write there.
        std::vector<float> output(input.size(), marker);
        // The callback counts in frames: 128 samples on 2 channels are 64 frames.
        const uint32_t frames = static_cast<uint32_t>(input.size() / static_cast<size_t>(channels));
        EXPECT_EQ(ScriptDspUnit::ReadCallback(&state, const_cast<float*>(input.data()), output.data(), frames,
                                              channels, channels),
                  kAudioOk);
        return output;
    }

    // Lives in the fixture, so each test starts with empty records, a gain of 2 and no exception.
    AudioScript script_;
    SceneEntity* entity_ = nullptr;
    ScriptComponent* component_ = nullptr;
};

TEST_F(ScriptDspUnitTest, TheUnitIsMadeBypassedForAScriptWithTheAudioMethodOnly) {
    // The component is enabled and its entity active here, so the unit it makes is expected to run
    // at once.
    ScriptDspUnit* unit = Unit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetOwner(), component_);
    EXPECT_FALSE(Bypassed(unit->GetDsp())) << "made while the component runs";
    EXPECT_EQ(component_->GetDsp(), unit->GetDsp());
    EXPECT_EQ(unit->GetOrCreateDsp(), unit->GetDsp()) << "one unit for the component";

    ScriptComponent* silent = AddScriptComponent(NewEntity("silent"), NewScriptCode("Game", "Silent"));
    // Having no audio method gives null and not an error, and no unit object is left behind on the
    // component.
    EXPECT_EQ(silent->GetOrCreateDsp(), nullptr);
    EXPECT_EQ(silent->GetAudioUnit(), nullptr) << "nothing made for a script that does not process audio";

    // A unit of its own starts bypassed: only its component lets it run.
    ScriptDspUnit own(component_);
    ASSERT_NE(own.GetDsp(), nullptr);
    EXPECT_TRUE(Bypassed(own.GetDsp()));
}

TEST_F(ScriptDspUnitTest, EnablingTheComponentLetsTheUnitRunAndDisablingBypassesIt) {
    AudioDsp* dsp = Unit()->GetDsp();
    struct Step {
        const char* what;
        bool enabled;
        bool active;
        bool bypassed;
    };
    // The steps build on each other. The unit runs only when both flags are true: with the
    // component enabled but the entity inactive, it is bypassed.
    const Step steps[] = {
        {"disabled", false, true, true},
        {"enabled again", true, true, false},
        {"entity deactivated", true, false, true},
        {"entity active again", true, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        component_->SetEnabled(step.enabled);
        entity_->SetActive(step.active);
        EXPECT_EQ(Bypassed(dsp), step.bypassed);
    }

    // A DSP made again while the component is disabled stays bypassed.
    component_->SetEnabled(false);
    // Release drops the DSP but the unit can make another, and the new one has to take its bypass
    // from the component, not from the one before it.
    Unit()->Release();
    EXPECT_EQ(component_->GetDsp(), nullptr);
    EXPECT_TRUE(Bypassed(component_->GetOrCreateDsp()));
}

TEST_F(ScriptDspUnitTest, EachBlockPassesThroughTheScriptUnlessDisabledOrRaising) {
    const std::vector<float> input = Ramp(64 * 2);
    struct Case {
        const char* what;
        bool enabled;
        bool raise;
        size_t calls;
        std::vector<float> output;
    };
    // Read calls the callback directly, so the library's bypass plays no part: in the disabled
    // case the callback itself has to leave the script uncalled and the output alone.
    const Case cases[] = {
        {"enabled", true, false, 1, Scaled(input, 2.0f)},
        {"disabled: the output as the library handed it", false, false, 0,
         std::vector<float>(input.size(), -1.0f)},
        {"raising: the output unwritten", true, true, 1, std::vector<float>(input.size(), -1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        component_->SetEnabled(c.enabled);
        script_.raise = c.raise;
        // Cleared for each case, as is the log, so the counts below belong to this case alone.
        script_.lengths.clear();
        log_.Clear();
        EXPECT_EQ(Read(input, 2), c.output);
        EXPECT_EQ(script_.lengths.size(), c.calls);
        EXPECT_EQ(log_.CountContaining("the filter broke"), c.raise ? 1u : 0u);
        // The busy flag must be down again on every way out, the raising one included.
        EXPECT_FALSE(Unit()->IsBusy());
    }
}

TEST_F(ScriptDspUnitTest, TheScriptGetsFramesTimesChannelsSamples) {
    ScriptSampleBuffers* buffers = sound_->GetScriptSampleBuffers();
    ASSERT_NE(buffers, nullptr);
    // The shared array must hold the whole block, or the 2048 samples would arrive in pieces and
    // the single-call checks below would fail.
    ASSERT_GE(buffers->SecondSize(), 2048);
    // Gives ProcessAudio the unit whose busy flag it records.
    script_.unit = Unit();
    EXPECT_EQ(Read(Ramp(1024 * 2), 2), Scaled(Ramp(1024 * 2), 2.0f));
    // The length counts samples, not frames: 1024 frames on 2 channels make 2048.
    EXPECT_EQ(script_.lengths, std::vector<uint32_t>{2048});
    EXPECT_EQ(script_.channels, std::vector<int32_t>{2});
    EXPECT_EQ(script_.busy, std::vector<bool>{true}) << "busy while the script runs";
    EXPECT_FALSE(script_.unit->IsBusy());
}

TEST_F(ScriptDspUnitTest, ABlockLongerThanTheSharedArrayGoesInPiecesOfItsSize) {
    ScriptSampleBuffers* buffers = sound_->GetScriptSampleBuffers();
    ASSERT_NE(buffers, nullptr);
    const uint32_t size = static_cast<uint32_t>(buffers->SecondSize());
    // An even size means that each piece ends on a whole stereo frame.
    ASSERT_EQ(size % 2u, 0u);
    // Two whole arrays and three frames more.
    const std::vector<float> input = Ramp(size * 2 + 6);
    EXPECT_EQ(Read(input, 2), Scaled(input, 2.0f)) << "every piece is written back at its place";
    // With a size of 2048 the input has 4102 samples and goes as 2048, 2048 and 6. The last call
    // must see a length of 6, or the script would also process samples left from the piece before.
    EXPECT_EQ(script_.lengths, (std::vector<uint32_t>{size, size, 6}));
    EXPECT_EQ(script_.firstSamples, (std::vector<float>{input[0], input[size], input[size * 2]}));
}

TEST_F(ScriptDspUnitTest, WithoutTheSharedArraysTheOutputIsLeftAlone) {
    // Makes the unit while the sound manager is still in the table, so that Read below only has to
    // find it.
    Unit();
    GetManagerTable().Set(kManagerSlotSound, nullptr);
    const std::vector<float> output = Read(Ramp(32), 2);
    // Put back before the checks, so the table is whole again for them and for the teardown.
    GetManagerTable().Set(kManagerSlotSound, sound_);
    EXPECT_EQ(output, std::vector<float>(32, -1.0f));
    EXPECT_TRUE(script_.lengths.empty());
}

TEST_F(ScriptDspUnitTest, TheMixingThreadIsAttachedForTheBlockAndDetachedAfter) {
    AudioSystem* system = sound_->GetLibrarySystem();
    AudioTestTone tone;
    ASSERT_EQ(FMOD_System_PlayDSP(system, -1, MakeAudioTestTone(system, &tone), 0, nullptr), kAudioOk);
    // Places the unit in the mix, so that rendering calls its callback on the rendering thread.
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(sound_->GetMasterGroup(), Unit()->GetDsp(), nullptr), kAudioOk);
    // Starts true, so the test fails unless the thread really reports itself detached.
    bool attachedAfter = true;
    // A fresh thread is unknown to the script run time, so the callback has to attach it before
    // calling the script. The check after rendering runs on this same thread because attachment
    // belongs to the thread.
    std::thread mixer([&] {
        EXPECT_EQ(AudioLibrary::RenderFrames(system, 512), kAudioOk);
        attachedAfter = ThreadAttached();
    });
    // The join must come before the records are read, as the other thread has been writing them.
    mixer.join();
    // Needed before all_of, which is true for an empty vector.
    ASSERT_FALSE(script_.attached.empty()) << "a thread that is not attached cannot call the script";
    EXPECT_TRUE(std::all_of(script_.attached.begin(), script_.attached.end(), [](bool a) { return a; }));
    EXPECT_FALSE(attachedAfter);

    // The main thread is the run time's own: it is used as it is and stays attached.
    script_.attached.clear();
    Read(Ramp(8), 2);
    EXPECT_EQ(script_.attached, std::vector<bool>{true});
    EXPECT_TRUE(ThreadAttached());
}

TEST_F(ScriptDspUnitTest, OnTheMasterGroupOrAListenersEntityTheScriptProcessesTheRenderedMix) {
    AudioSystem* system = sound_->GetLibrarySystem();
    AudioTestTone tone;
    tone.amplitude = 0.25f;
    ASSERT_EQ(FMOD_System_PlayDSP(system, -1, MakeAudioTestTone(system, &tone), 0, nullptr), kAudioOk);
    // Returns the samples with their channel count, so the layout can be compared as well as the
    // content.
    auto render = [&] {
        std::vector<float> samples;
        int32_t channels = 0;
        EXPECT_EQ(AudioLibrary::RenderFrames(system, 1024), kAudioOk);
        EXPECT_EQ(AudioLibrary::TakeRenderedOutput(system, &samples, &channels), kAudioOk);
        return std::make_pair(samples, channels);
    };
    for (bool onListener : {false, true}) {
        SCOPED_TRACE(onListener ? "on a listener's entity" : "added to the master group");
        SceneEntity* entity = NewEntity("mix");
        ScriptComponent* component = AddScriptComponent(entity, NewScriptCode("Game", "Filter"));
        // Disabled first, so the first render gives the mix without the script while everything
        // else is already in place.
        component->SetEnabled(false);
        if (onListener) {
            // In this case nothing adds the DSP to a group by hand: the listener on the same
            // entity is what brings the script into the mix.
            AddComponent<TransformComponent>(entity);
            AddComponent<SoundListener>(entity);
        } else {
            ASSERT_EQ(
                FMOD_ChannelGroup_AddDSP(sound_->GetMasterGroup(), component->GetOrCreateDsp(), nullptr),
                kAudioOk);
        }
        const auto [plain, channels] = render();
        component->SetEnabled(true);
        script_.gain = 0.5f;
        script_.channels.clear();
        // The two successive renders are compared sample by sample, which holds only while the
        // tone yields the same samples in both blocks of 1024 frames. Halving is exact in float,
        // so == can be used.
        const auto [processed, processedChannels] = render();
        ASSERT_EQ(processed.size(), plain.size());
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(processedChannels, channels);
        EXPECT_GT(*std::max_element(plain.begin(), plain.end()), 0.0f) << "the tone is heard";
        EXPECT_EQ(processed, Scaled(plain, 0.5f)) << "the whole mix, every channel";
        ASSERT_FALSE(script_.channels.empty());
        EXPECT_EQ(script_.channels.front(), channels);
        // Its unit leaves the master group with it.
        DestroyObject(component);
    }
}

TEST_F(ScriptDspUnitTest, ARestartAppliesBypassFromEachComponentsEnabledFlag) {
    AudioDsp* dsp = Unit()->GetDsp();
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        component_->SetEnabled(enabled);
        // The unit's state is made wrong behind the component's back; the restart sets it again.
        FMOD_DSP_SetBypass(dsp, enabled ? 1 : 0);
        // Picks whichever mode is not applied now, so each turn of the loop is a real change that
        // leads to a restart.
        sound_->SetSpeakerMode(sound_->appliedSpeakerMode == kAudioSpeakerModeStereo
                                   ? kAudioSpeakerModeQuad
                                   : kAudioSpeakerModeStereo);
        ASSERT_NE(sound_->GetMainGroup(), nullptr);
        // The restart must keep the same DSP; otherwise the check below would read the bypass of
        // an old handle.
        ASSERT_EQ(component_->GetDsp(), dsp);
        EXPECT_EQ(Bypassed(dsp), !enabled);
    }
}

TEST_F(ScriptDspUnitTest, LibraryFailuresAreLoggedAndLeaveNoUnit) {
    // Kept as a pointer because calling Unit() again would make the DSP anew and spoil the checks
    // for null.
    ScriptDspUnit* unit = Unit();
    // The final argument limits the failure to one call, so a later call of the same function
    // succeeds again.
    AudioLibrary::InjectResult("FMOD_DSP_Release", kAudioErrMemory, 1);
    unit->Release();
    EXPECT_EQ(unit->GetDsp(), nullptr) << "a failed release lets the handle go all the same";
    EXPECT_EQ(log_.CountAt(kScriptDspUnitReleaseLine, kLogModeError, kScriptDspUnitSourceName), 1u);

    AudioLibrary::InjectResult("FMOD_System_CreateDSP", kAudioErrMemory, 1);
    EXPECT_EQ(unit->GetOrCreateDsp(), nullptr);
    EXPECT_EQ(log_.CountAt(kScriptDspUnitCreateLine, kLogModeError, kScriptDspUnitSourceName), 1u);
    // Two lines in total, one for the release and one for the creation, each naming the library's
    // result.
    EXPECT_EQ(log_.CountContaining(AudioResultText(kAudioErrMemory)), 2u);
    EXPECT_NE(unit->GetOrCreateDsp(), nullptr) << "made again on the next request";
}

TEST_F(ScriptDspUnitTest, ReleasingAUnitAnEmitterPlaysStopsTheEmitterFirst) {
    ScriptDspUnit* unit = Unit();
    // Without a clip the emitter plays its entity's script unit.
    auto* emitter = AddComponent<SoundEmitter>(entity_);
    emitter->Play(0, 0);
    ASSERT_NE(emitter->GetMainChannel(), nullptr);
    ASSERT_EQ(unit->GetPlayingEmitter(), emitter);
    // Drops the calls made so far, so the list taken after Release holds only what Release caused.
    TakeCallNames();
    unit->Release();
    const std::vector<std::string> calls = TakeCallNames();
    // The emitter must keep nothing that leads to the released DSP: no channel, no source, and no
    // link in the playing or schedule lists.
    EXPECT_EQ(emitter->GetMainChannel(), nullptr);
    EXPECT_EQ(emitter->GetDspSource(), nullptr);
    EXPECT_EQ(unit->GetPlayingEmitter(), nullptr);
    EXPECT_FALSE(emitter->GetListNode()->IsLinked());
    EXPECT_FALSE(emitter->GetScheduleNode()->IsLinked());
    const auto stop = std::find(calls.begin(), calls.end(), "FMOD_Channel_Stop");
    const auto release = std::find(calls.begin(), calls.end(), "FMOD_DSP_Release");
    ASSERT_NE(release, calls.end());
    // If no stop was called, stop is the end iterator and this check fails too, so it needs no
    // check of its own.
    EXPECT_LT(stop, release) << "the channel stops before its source goes";
}

TEST_F(ScriptDspUnitTest, TheUnitGoesWithItsComponent) {
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(sound_->GetMasterGroup(), Unit()->GetDsp(), nullptr), kAudioOk);
    TakeCallNames();
    DestroyObject(component_);
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_DSP_Release"));
    // Starts at -1, so the 0 expected below has to come from the query. It also shows that the
    // unit was the only DSP on the master group.
    int32_t count = -1;
    ASSERT_EQ(FMOD_ChannelGroup_GetNumDSPs(sound_->GetMasterGroup(), &count), kAudioOk);
    EXPECT_EQ(count, 0);
}

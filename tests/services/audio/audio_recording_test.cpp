// Recording: the record drivers and a recording filling a user sample as the DSP clock runs.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/audio/sound_store_test.h"
#include "tests/services/audio/tone_measurement.h"

namespace {

constexpr int32_t kRate = 8000;
// At 8000 Hz and two bytes a mono frame, the target sound is 8000 bytes long.
constexpr uint32_t kFrames = 4000; // half a second
// Six mix frames pass for one frame of the recorded sound: 48000 / 8000.
constexpr uint32_t kMixRate = 48000;

// Shares the steps of a recording test: add an input, make a target, start recording, then advance
// the clock. Nothing is recorded by waiting; time moves only as Advance mixes frames, so positions
// can be compared exactly.
class Recording : public SoundStoreTest {
protected:
    // The id of a tone input added after whatever the system has.
    int32_t AddTone(float frequency, float amplitude, AudioLibrary::RecordInput::Kind kind) {
        AudioLibrary::RecordInput input;
        input.name = "test tone";
        input.caps = kAudioCapsFormatPcm16;
        input.kind = kind;
        input.frequency = frequency;
        input.amplitude = amplitude;
        AudioLibrary::AddRecordInput(input);
        int32_t count = 0;
        // EXPECT, because a fatal ASSERT can't be used in a function that returns a value. The new
        // input is the last driver, so its id is the count less one, whatever devices the machine
        // has.
        EXPECT_EQ(FMOD_System_GetRecordNumDrivers(system_, &count), kAudioOk);
        return count - 1;
    }
    // A user sound without a read callback: an empty buffer of 4000 frames for the recording to
    // fill.
    AudioSound* Target() {
        AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, kRate, kFrames * 2);
        return CreateNamed(nullptr, FMOD_OPENUSER, &info);
    }
    // Runs the DSP clock by mixing.
    void Advance(uint32_t mixFrames) { ASSERT_EQ(AudioLibrary::RenderFrames(system_, mixFrames), kAudioOk); }
    bool IsRecording(int32_t id) {
        // Neither 0 nor 1, so a call that leaves it unwritten reads as still recording and fails
        // the checks for a stopped one.
        AudioBool recording = -1;
        EXPECT_EQ(FMOD_System_IsRecording(system_, id, &recording), kAudioOk);
        return recording != 0;
    }
    uint32_t Position(int32_t id) {
        uint32_t position = 0;
        EXPECT_EQ(FMOD_System_GetRecordPosition(system_, id, &position), kAudioOk);
        return position;
    }
};

TEST_F(Recording, AnInputIsADriverWithItsNameAndCaps) {
    const int32_t id = AddTone(440.0f, 0.5f, AudioLibrary::RecordInput::kTone);
    // Room for four characters and the terminator, so "test tone" must come back as "test".
    char name[5] = {};
    AudioGuid guid = {};
    ASSERT_EQ(FMOD_System_GetRecordDriverInfo(system_, id, name, sizeof(name), &guid), kAudioOk);
    EXPECT_STREQ(name, "test"); // cut to the buffer, terminated
    EXPECT_NE(guid.data1, 0u);
    int32_t caps = 0, low = 0, high = 0;
    ASSERT_EQ(FMOD_System_GetRecordDriverCaps(system_, id, &caps, &low, &high), kAudioOk);
    EXPECT_EQ(caps, kAudioCapsFormatPcm16);
    EXPECT_EQ(low, 8000);
    EXPECT_EQ(high, 48000);
    // The tone was added last, so id + 1 is the first index past the list.
    EXPECT_EQ(FMOD_System_GetRecordDriverCaps(system_, id + 1, &caps, &low, &high), kAudioErrInvalidParam);
    AudioSound* target = Target();
    EXPECT_EQ(FMOD_System_RecordStart(system_, id + 1, target, 0), kAudioErrInvalidParam);
    int32_t count = -1;
    EXPECT_EQ(FMOD_System_GetRecordNumDrivers(nullptr, &count), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_System_GetRecordDriverCaps(nullptr, id, &caps, &low, &high), kAudioErrInvalidParam);
}

TEST_F(Recording, AUserSampleStartsSilentAndFillsWithTheInputAsTheClockRuns) {
    const int32_t id = AddTone(440.0f, 0.5f, AudioLibrary::RecordInput::kTone);
    AudioSound* target = Target();
    ASSERT_NE(target, nullptr);
    const std::vector<float> silent = ReadFrames(target, kFrames);
    ASSERT_EQ(silent.size(), kFrames);
    // Exactly zero, so the signal measured later can have come only from the recording.
    EXPECT_EQ(MeasureTone(silent, 1, 0, kRate, 1).peak, 0.0);

    ASSERT_EQ(FMOD_System_RecordStart(system_, id, target, 0), kAudioOk);
    EXPECT_TRUE(IsRecording(id));
    // 12000 mix frames are a quarter second, or 2000 frames at the sound's 8000 Hz.
    Advance(kMixRate / 4);
    EXPECT_EQ(Position(id), kFrames / 2) << "a quarter second at the sound's rate";
    // Worth 8000 sound frames where only 2000 are left, so the position must stop at 4000 and not
    // run on to 10000.
    Advance(kMixRate); // past the end: a recording without loop stops there
    EXPECT_FALSE(IsRecording(id));
    EXPECT_EQ(Position(id), kFrames);
    const std::vector<float> recorded = ReadFrames(target, kFrames);
    const ToneMeasure measure = MeasureTone(recorded, 1, 0, kRate, 16);
    // Within 1% of the pitch. A sine of amplitude 0.5 has an rms of 0.5 / sqrt(2), about 0.354, so
    // the next check catches a wrong level as well.
    EXPECT_NEAR(measure.frequency, 440.0, 4.4);
    EXPECT_NEAR(measure.rms, 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(Recording, ALoopingRecordingWrapsToTheStartOfTheSound) {
    // At 8000 Hz a 2 Hz ramp takes 4000 frames a cycle, and its value tells the place in the
    // cycle, which a sine's value does not.
    const int32_t id = AddTone(2.0f, 1.0f, AudioLibrary::RecordInput::kRamp);
    AudioSound* target = Target();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(FMOD_System_RecordStart(system_, id, target, 1), kAudioOk);
    Advance(kMixRate * 3 / 4); // 6000 sound frames: round once, then 2000 more
    EXPECT_TRUE(IsRecording(id));
    EXPECT_EQ(Position(id), 2000u);
    const std::vector<float> recorded = ReadFrames(target, kFrames);
    ASSERT_EQ(recorded.size(), kFrames);
    // A 2 Hz ramp from -1: frame n of the input is -1 + 2 x frac(n / 4000).
    auto ramp = [](uint32_t n) { return -1.0f + 2.0f * static_cast<float>(n % 4000) / 4000.0f; };
    // For f = 1000 the ramp gives -1 + 2 x 1000 / 4000 = -0.5. The margin of 1 / 16384 is two
    // steps of a 16-bit sample.
    for (uint32_t f : {0u, 1000u, 1999u})
        EXPECT_NEAR(recorded[f], ramp(kFrames + f), 1.0f / 16384) << "frame " << f << ", written on the wrap";
    for (uint32_t f : {2000u, 3999u})
        EXPECT_NEAR(recorded[f], ramp(f), 1.0f / 16384) << "frame " << f << ", from the first round";
    ASSERT_EQ(FMOD_System_RecordStop(system_, id), kAudioOk);
    EXPECT_FALSE(IsRecording(id));
    // Another second of clock, which would move a recording that was still running.
    Advance(kMixRate);
    EXPECT_EQ(Position(id), 2000u) << "a stopped recording stays where it stopped";
}

TEST_F(Recording, OnlySamplesOfTheSystemAreRecordedInto) {
    const int32_t id = AddTone(440.0f, 0.5f, AudioLibrary::RecordInput::kTone);
    AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, kRate, kFrames * 2);
    // A user stream without a read callback is refused at creation. With one the stream is valid,
    // so the recording can be turned down for being a stream.
    info.pcmReadCallback = [](AudioSound*, void* data, uint32_t bytes) {
        std::memset(data, 0, bytes);
        return kAudioOk;
    };
    AudioSound* stream = CreateNamed(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM, &info);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FMOD_System_RecordStart(system_, id, stream, 0), kAudioErrNeedsSample);
    EXPECT_EQ(FMOD_System_RecordStart(system_, id, nullptr, 0), kAudioErrInvalidParam);
    // A target that goes away ends its recording.
    AudioSound* target = Target();
    // Looping, so the recording can't end by filling the sound; the release has to end it.
    ASSERT_EQ(FMOD_System_RecordStart(system_, id, target, 1), kAudioOk);
    ASSERT_EQ(FMOD_Sound_Release(target), kAudioOk);
    EXPECT_FALSE(IsRecording(id));
    // Runs the clock on after the release, when a recording that still held the target would write
    // into a sound that is gone.
    Advance(kMixRate);
}

} // namespace

// Recording: capture devices by unique name, the sample format a device's capabilities choose, the
// sound recorded into (its length, the refusals and library failures), and a library input's
// samples read back from the new clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "tests/audio/sound_system_fixture.h"

namespace {

// Reports counts a message only if it was logged from this source file.
constexpr const char* kRecordingSource = "sound_system_recording.cpp";

} // namespace

class SoundRecordingTest : public SoundSystemTest {
protected:
    // The inputs are static state of the library, so they are removed here, ahead of the shared
    // teardown.
    void TearDown() override {
        AudioLibrary::ClearRecordInputs();
        SoundSystemTest::TearDown();
    }

    static void AddInput(const char* name, int32_t caps = kAudioCapsFormatPcm16) {
        AudioLibrary::RecordInput input;
        input.name = name;
        input.caps = caps;
        AudioLibrary::AddRecordInput(input);
    }
    // The device of a new input, found by a name no other device has.
    int32_t AddDevice(int32_t caps) {
        // The counter keeps names apart within a test: the first call gives "recording test input
        // 1", the next ends in 2. The map is rebuilt explicitly so that the lookup does not depend
        // on one built before this input was added.
        const std::string name = "recording test input " + std::to_string(++inputs_);
        AddInput(name.c_str(), caps);
        sound_->BuildRecordDeviceMap();
        return sound_->FindRecordDevice(name.c_str());
    }
    // Line, error mode and source file must all match, so a message from elsewhere is not mistaken
    // for the expected one.
    size_t Reports(int line) const { return log_.CountAt(line, kLogModeError, kRecordingSource); }
    // The cast is unchecked: the id must be a SoundClip's.
    static SoundClip* ClipOf(ObjectId id) { return static_cast<SoundClip*>(ObjectIdToObject(id)); }

    int inputs_ = 0;
};

// The machine's capture devices, if any, come first: the inputs are found at the end of the list.
TEST_F(SoundRecordingTest, LaterDevicesOfANameGetACounterAndEveryNameFindsItsOwnDevice) {
    Start();
    for (const char* name : {"test mic", "test mic", "test line", "test mic"})
        AddInput(name);
    const CoreVector<CoreString> names = sound_->BuildRecordDeviceMap();
    ASSERT_GE(names.size(), 4u);
    // With two capture devices on the machine there are 6 names, first is 2, and the four inputs
    // sit at 2 to 5.
    const int32_t first = static_cast<int32_t>(names.size()) - 4;
    const char* expected[] = {"test mic", "test mic 1", "test line", "test mic 2"};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(names[first + i], expected[i]);
        EXPECT_EQ(sound_->FindRecordDevice(expected[i]), first + i);
    }
    // Three devices share the name, so the counters end at 2. An unknown name gives 0, which is
    // also the index of the first device, so the result alone does not tell a miss from a hit.
    EXPECT_EQ(sound_->FindRecordDevice("test mic 3"), 0);
    EXPECT_EQ(sound_->FindRecordDevice("no such device"), 0);
}

TEST_F(SoundRecordingTest, TheMapIsBuiltOnFirstUse) {
    Start();
    AddInput("test mic");
    AddInput("test line");
    // No BuildRecordDeviceMap call comes before this lookup. The line input follows the mic, so
    // its index is at least 1 even on a machine without devices, which tells it from the 0 of an
    // unknown name.
    const int32_t line = sound_->FindRecordDevice("test line");
    EXPECT_GT(line, 0);
    EXPECT_EQ(sound_->FindRecordDevice("test mic"), line - 1);
}

TEST_F(SoundRecordingTest, ALibraryFailureListingTheDevicesGivesNoneAndEmptiesTheMap) {
    Start();
    AddInput("test mic");
    // The map has to be filled first, or its being empty after the failure would prove nothing.
    ASSERT_FALSE(sound_->BuildRecordDeviceMap().empty());
    AudioLibrary::InjectResult("FMOD_System_GetRecordNumDrivers", kAudioErrInternal, 1);
    EXPECT_TRUE(sound_->BuildRecordDeviceMap().empty());
    EXPECT_TRUE(sound_->recordDevices.empty());
}

// The name's call is not checked: a failing one must give an empty name, not what the buffer held.
TEST_F(SoundRecordingTest, ADeviceWhoseNameCannotBeReadIsListedWithAnEmptyName) {
    Start();
    AddInput("test mic");
    AddInput("test line");
    // Injected with -1, not the 1 that serves for a single failure, and cleared after the build:
    // the name call has to fail for each device in the list, the machine's own included.
    AudioLibrary::InjectResult("FMOD_System_GetRecordDriverInfo", kAudioErrInternal, -1);
    const CoreVector<CoreString> names = sound_->BuildRecordDeviceMap();
    AudioLibrary::ClearInjectedResults();
    ASSERT_GE(names.size(), 2u);
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(k);
        // The empty names are duplicates of each other, so they get the counter alone: the first
        // stays empty, the second is " 1", the third " 2".
        EXPECT_EQ(names[k], k == 0 ? CoreString() : CoreString(" ") + std::to_string(k).c_str());
    }
}

namespace {

// What a device's capability bits choose, and the bytes of a 2-second recording at 44100 Hz in it.
struct FormatCase {
    const char* label;
    int32_t caps;
    int32_t format;
    int32_t bytesPerSample;
    // Frames times bytes per sample on one channel: 44100 * 2 = 88200 frames, so 176400 bytes in
    // 16-bit and 264600 in 24-bit.
    uint32_t twoSecondBytes;
};
// The rows fix the preferences: 16 bits wins over 8, 8 over 24, and both 24 and 32 over float.
// Without a format bit the choice falls back to 16 bits. No row sets 24 against 32 alone.
const FormatCase kFormatCases[] = {
    {"8 and 16 bits", kAudioCapsFormatPcm8 | kAudioCapsFormatPcm16, kAudioFormatPcm16, 2, 176400},
    {"everything", 0xf8, kAudioFormatPcm16, 2, 176400},
    {"8 bits", kAudioCapsFormatPcm8, kAudioFormatPcm8, 1, 88200},
    {"8 and 24 bits", kAudioCapsFormatPcm8 | kAudioCapsFormatPcm24, kAudioFormatPcm8, 1, 88200},
    {"24 bits and float", kAudioCapsFormatPcm24 | kAudioCapsFormatFloat, kAudioFormatPcm24, 3, 264600},
    {"32 bits and float", kAudioCapsFormatPcm32 | kAudioCapsFormatFloat, kAudioFormatPcm32, 4, 352800},
    {"float only", kAudioCapsFormatFloat, kAudioFormatFloat, 4, 352800},
    {"no format bit", kAudioCapsMultichannel | kAudioCapsReverb, kAudioFormatPcm16, 2, 176400},
    {"nothing", 0, kAudioFormatPcm16, 2, 176400},
};

} // namespace

// A plain TEST without the fixture, since the choice depends on the bits alone and needs no sound
// system.
TEST(RecordFormatFromCaps, TheBestFormatOfTheCapabilityBitsIsChosen) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.label);
        const RecordFormat format = RecordFormatFromCaps(c.caps);
        EXPECT_EQ(format.format, c.format);
        EXPECT_EQ(format.bytesPerSample, c.bytesPerSample);
    }
}

TEST_F(SoundRecordingTest, TheSoundHoldsTheLengthInTheDevicesFormatOnOneChannel) {
    Start();
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own device, because the capabilities are given when the input is
        // added.
        const int32_t device = AddDevice(c.caps);
        const ObjectId id = sound_->StartRecordingToClip(device, false, 2.0f, 44100);
        ASSERT_NE(id, 0);
        SoundClip* clip = ClipOf(id);
        ASSERT_NE(clip, nullptr);
        ASSERT_NE(clip->GetSound(), nullptr);
        EXPECT_STREQ(clip->GetName(), "Recording");
        uint32_t bytes = 0;
        // The length is asked for in bytes because the frame count, 88200, is the same in each
        // case and would not show a wrong sample size.
        ASSERT_EQ(FMOD_Sound_GetLength(clip->GetSound(), &bytes, kAudioTimeUnitPcmBytes), kAudioOk);
        EXPECT_EQ(bytes, c.twoSecondBytes);
        int32_t format = 0;
        int32_t channels = 0;
        ASSERT_EQ(FMOD_Sound_GetFormat(clip->GetSound(), nullptr, &format, &channels, nullptr), kAudioOk);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(clip->GetFrequency(), 44100);
        // The library's sound must lead back to its clip through the user data pointer.
        void* owner = nullptr;
        ASSERT_EQ(FMOD_Sound_GetUserData(clip->GetSound(), &owner), kAudioOk);
        EXPECT_EQ(owner, clip);
        EXPECT_TRUE(sound_->IsRecording(device));
        EXPECT_TRUE(sound_->StopRecording(device));
        EXPECT_FALSE(sound_->IsRecording(device));
    }
}

TEST_F(SoundRecordingTest, ALengthOrFrequencyNotAboveZeroIsRefused) {
    struct Case {
        const char* label;
        float seconds;
        int32_t frequency;
        // The source line that the refusal is expected to be logged from; length and frequency
        // have one each.
        int line;
    };
    const Case cases[] = {
        {"no length", 0.0f, 44100, kSoundSystemRecordLengthLine},
        {"a negative length", -1.0f, 44100, kSoundSystemRecordLengthLine},
        {"no frequency", 2.0f, 0, kSoundSystemRecordFrequencyLine},
        {"a negative frequency", 2.0f, -8000, kSoundSystemRecordFrequencyLine},
    };
    Start();
    const int32_t device = AddDevice(kAudioCapsFormatPcm16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so that the two counts of 1 below together mean that the refusal
        // is the only message.
        log_.Clear();
        EXPECT_EQ(sound_->StartRecordingToClip(device, false, c.seconds, c.frequency), 0);
        EXPECT_EQ(Reports(c.line), 1u);
        EXPECT_EQ(log_.Count(), 1u);
        EXPECT_FALSE(sound_->IsRecording(device));
    }
    // Counts all live clips, so zero holds only because this test makes none itself.
    EXPECT_EQ(CountObjectsOfClass(SoundClip::kTypeId), 0);
}

TEST_F(SoundRecordingTest, LibraryFailuresAreReportedAndMakeNoClip) {
    struct Case {
        const char* label;
        const char* failing; // null: none injected
        // False adds 1000 to the device index, to point past the end of the list.
        bool knownDevice;
        float seconds;
        int32_t frequency;
    };
    const Case cases[] = {
        {"an unknown device", nullptr, false, 1.0f, 8000},
        {"the sound", "FMOD_System_CreateSound", true, 1.0f, 8000},
        {"the start", "FMOD_System_RecordStart", true, 1.0f, 8000},
        // 2^32 + 16704 bytes in 16-bit: more than the sound's byte count can say, and cut to 32
        // bits it would be a sound of a fraction of a second.
        {"a sound too long to make", nullptr, true, 268436.5f, 8000},
    };
    Start();
    const int32_t device = AddDevice(kAudioCapsFormatPcm16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Clear();
        // The failure is injected for one call, so it is used up by its own case and does not
        // reach the next.
        if (c.failing != nullptr)
            AudioLibrary::InjectResult(c.failing, kAudioErrRecord, 1);
        EXPECT_EQ(sound_->StartRecordingToClip(c.knownDevice ? device : device + 1000, false, c.seconds,
                                               c.frequency),
                  0);
        // These four failures share one report line, unlike the refusals of a bad length or
        // frequency, which have lines of their own.
        EXPECT_EQ(Reports(kSoundSystemReportErrorLine), 1u);
        EXPECT_FALSE(sound_->IsRecording(device));
    }
    EXPECT_EQ(CountObjectsOfClass(SoundClip::kTypeId), 0);
    int32_t low = -1;
    int32_t high = -1;
    log_.Clear();
    // The same unknown device also makes the capability query report, once.
    sound_->GetRecordDriverCaps(device + 1000, &low, &high);
    EXPECT_EQ(Reports(kSoundSystemReportErrorLine), 1u);
    sound_->GetRecordDriverCaps(device, &low, &high);
    // AddInput sets only a name and capability bits, so this range is the one the library gives an
    // input by default.
    EXPECT_EQ(low, 8000);
    EXPECT_EQ(high, 48000);
}

TEST_F(SoundRecordingTest, WithoutALibrarySystemEverythingIsInert) {
    // Start is not called, so no Update has run and the sound system has no library system yet.
    AddInput("test mic");
    EXPECT_TRUE(sound_->BuildRecordDeviceMap().empty());
    EXPECT_EQ(sound_->FindRecordDevice("test mic"), 0);
    int32_t low = -1;
    int32_t high = -1;
    sound_->GetRecordDriverCaps(0, &low, &high);
    // Still the starting value: the query leaves its output alone when there is no system.
    EXPECT_EQ(low, -1);
    EXPECT_EQ(sound_->CreateRecordSound(0, 1.0f, 8000), nullptr);
    EXPECT_EQ(sound_->StartRecordingToClip(0, false, 1.0f, 8000), 0);
    EXPECT_FALSE(sound_->StopRecording(0));
    EXPECT_FALSE(sound_->IsRecording(0));
    EXPECT_EQ(sound_->GetRecordPosition(0), 0);
    // SetUp turned the call log on, so an empty one shows that none of the methods above reached
    // the library.
    EXPECT_TRUE(AudioLibrary::TakeCallLog().empty());
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundRecordingTest, AnInputsSamplesAreReadBackFromTheClip) {
    constexpr int32_t kRate = 8000;
    // Half a second at 8000 Hz, so 4000 frames: the length asked for below.
    constexpr int32_t kFrames = kRate / 2;
    // With no frames stepped by an update, progress is left to the RenderFrames calls below, so
    // that exact positions can be checked. It is set before Start because Start runs an Update.
    AudioLibrary::SetSteppedFramesPerUpdate(0);
    Start();
    AudioLibrary::RecordInput input;
    input.name = "test tone";
    input.caps = kAudioCapsFormatPcm16;
    input.frequency = 500.0f;
    input.amplitude = 0.5f;
    AudioLibrary::AddRecordInput(input);
    const int32_t device = sound_->FindRecordDevice("test tone");
    const ObjectId id = sound_->StartRecordingToClip(device, false, 0.5f, kRate);
    ASSERT_NE(id, 0);
    // RenderFrames counts frames at the mixer's rate, not the recording's. Dividing mixRate turns
    // time into frames: mixRate / 4 is a quarter second at either rate, which records 8000 / 4 =
    // 2000 frames, half of kFrames.
    int32_t mixRate = 0;
    FMOD_System_GetSoftwareFormat(sound_->GetLibrarySystem(), &mixRate, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_GT(mixRate, 0);

    // A quarter second of mixing records half of it.
    ASSERT_EQ(AudioLibrary::RenderFrames(sound_->GetLibrarySystem(), mixRate / 4), kAudioOk);
    EXPECT_EQ(sound_->GetRecordPosition(device), kFrames / 2);
    EXPECT_TRUE(sound_->IsRecording(device));
    // This brings the total to three quarters of a second, well past the half second that the clip
    // holds.
    ASSERT_EQ(AudioLibrary::RenderFrames(sound_->GetLibrarySystem(), mixRate / 2), kAudioOk);
    EXPECT_FALSE(sound_->IsRecording(device)) << "a recording that does not loop stops at the end";

    // The fill value lies far outside the tone's range of -0.5 to 0.5, so a frame that ReadSamples
    // leaves unwritten is off by at least 1.5 and fails the check.
    std::vector<float> samples(kFrames, 2.0f);
    ClipOf(id)->ReadSamples(samples.data(), kFrames, 0);
    double worst = 0.0;
    for (int32_t f = 0; f < kFrames; ++f) {
        // The tone starts at phase zero with the first recorded frame. At 500 Hz and 8000 frames a
        // second a period takes 16 frames, so f = 4 expects the peak, 0.5.
        const double expected = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 500.0 * f / kRate);
        worst = std::max(worst, std::fabs(samples[f] - expected));
    }
    // One 16-bit step is about 0.00003, so the limit leaves room for rounding but not for a shift
    // by a frame.
    EXPECT_LT(worst, 1e-3);
}

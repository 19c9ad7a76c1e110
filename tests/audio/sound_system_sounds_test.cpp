// The sound system's sound-creation and sound-playing services.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_result_text.h"
#include "audio/audio_stream_source.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/objects/object_registry.h"
#include "services/os/os_shims.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

// 480 frames are 10 ms at 48000 Hz, or 960 bytes of mono 16-bit samples.
constexpr uint32_t kToneFrames = 480;
// The test's file name, written by the test in UTF-16 and asked for by the sound system in UTF-8.
constexpr const char16_t* kWidePath = u"sound system t\u00f6n \u266a.wav";

// A mono 16-bit WAV of kToneFrames frames.
std::vector<uint8_t> ToneWav() {
    std::vector<uint8_t> samples(kToneFrames * 2);
    // Samples are little-endian and only the high byte is set, so they alternate between 0x2000
    // (8192) and 0xe000 (-8192).
    for (uint32_t i = 0; i < kToneFrames; ++i)
        samples[i * 2 + 1] = static_cast<uint8_t>(i % 2 == 0 ? 0x20 : 0xe0);
    return WavBytesBuilder().Format(1, 1, 48000, 16).Data(samples).Finish();
}

// A function that returns a value cannot use ASSERT, so a failed call is recorded as a test
// failure and the result is 0.
uint32_t LengthFrames(AudioSound* sound) {
    uint32_t frames = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sound, &frames, kAudioTimeUnitPcm), kAudioOk);
    return frames;
}

AudioMode ModeOf(AudioSound* sound) {
    AudioMode mode = 0;
    EXPECT_EQ(FMOD_Sound_GetMode(sound, &mode), kAudioOk);
    return mode;
}

// The mode the last FMOD_System_CreateSound of the call log was given (its line ends "...,0x<mode>)").
AudioMode LoggedCreateMode() {
    AudioMode mode = 0;
    for (const std::string& line : AudioLibrary::TakeCallLog()) {
        // The search runs from the end because an earlier argument may be in hexadecimal too. The
        // 24 is the length of "FMOD_System_CreateSound(", and hex + 3 skips the comma and the 0x.
        const size_t hex = line.rfind(",0x");
        if (line.compare(0, 24, "FMOD_System_CreateSound(") == 0 && hex != std::string::npos)
            mode = static_cast<AudioMode>(std::stoul(line.substr(hex + 3), nullptr, 16));
    }
    return mode;
}

class SoundSystemSoundsTest : public SoundSystemTest {
protected:
    // Each test here begins with the library running and both logs empty.
    void SetUp() override {
        SoundSystemTest::SetUp();
        Start();
    }
    void TearDown() override {
        // Sounds kept by a test are released here, while the sound system they were made on still
        // exists.
        for (AudioSound* sound : made_)
            FMOD_Sound_Release(sound);
        // Only a test that writes a file sets path_.
        if (!path_.empty()) {
#ifdef _WIN32
            // On Windows a narrow remove would read the UTF-8 name in the system's code page and
            // miss the file. The cast works because wchar_t has 16 bits there.
            _wremove(reinterpret_cast<const wchar_t*>(kWidePath));
#else
            std::remove(path_.c_str());
#endif
        }
        SoundSystemTest::TearDown();
    }
    // Passes null through, so the caller can check the result of the creation itself.
    AudioSound* Keep(AudioSound* sound) {
        if (sound != nullptr)
            made_.push_back(sound);
        return sound;
    }

    std::vector<AudioSound*> made_;
    std::string path_;
};

// A UTF-8 path reaches the library as UTF-16 with the unicode mode; a made sound never loops.
TEST_F(SoundSystemSoundsTest, APathIsOpenedAsUtf16AndTheSoundDoesNotLoop) {
    // The same name as kWidePath, spelled in UTF-8 bytes. It is set before the file is written, so
    // TearDown removes the file even if a check below ends the test.
    path_ = "sound system t\xc3\xb6n \xe2\x99\xaa.wav";
    const std::vector<uint8_t> wav = ToneWav();
    std::FILE* file = OsOpenFileUtf16(kWidePath, "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(wav.data(), 1, wav.size(), file), wav.size());
    std::fclose(file);

    // Looping is asked for on purpose: the checks below show that it is replaced by FMOD_LOOP_OFF.
    AudioSound* sound =
        Keep(sound_->CreateSound(path_.c_str(), nullptr, FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL));
    ASSERT_NE(sound, nullptr) << sound_->GetLastErrorText();
    EXPECT_EQ(LengthFrames(sound), kToneFrames);
    EXPECT_NE(ModeOf(sound) & FMOD_LOOP_OFF, 0u);
    EXPECT_EQ(ModeOf(sound) & FMOD_LOOP_NORMAL, 0u);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioOk);
}

TEST_F(SoundSystemSoundsTest, MemoryIsHandedOnAsItIs) {
    const std::vector<uint8_t> wav = ToneWav();
    AudioCreateSoundInfo info = {};
    info.size = sizeof(info);
    // The data has no terminator, so this length is what tells the library how many bytes the
    // pointer covers.
    info.length = static_cast<uint32_t>(wav.size());
    AudioSound* sound = Keep(sound_->CreateSound(reinterpret_cast<const char*>(wav.data()), &info,
                                                 FMOD_OPENMEMORY | FMOD_CREATESAMPLE));
    ASSERT_NE(sound, nullptr) << sound_->GetLastErrorText();
    // The mode must match exactly: for memory neither the unicode bit nor a loop bit is added,
    // unlike for a path.
    EXPECT_EQ(LoggedCreateMode(), FMOD_OPENMEMORY | FMOD_CREATESAMPLE);
    EXPECT_EQ(LengthFrames(sound), kToneFrames);
}

TEST_F(SoundSystemSoundsTest, AFailedCreationKeepsTheResultWithoutAReport) {
    // A failure comes back as null, with its code and text kept for the caller. Nothing is logged,
    // so reporting is up to the caller.
    EXPECT_EQ(sound_->CreateSound("no such sound.wav", nullptr, FMOD_CREATESAMPLE), nullptr);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioErrFileNotFound);
    EXPECT_EQ(sound_->GetLastErrorText(), AudioResultText(kAudioErrFileNotFound));
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundSystemSoundsTest, PlayingGivesAChannelPausedAsAskedOrKeepsTheFailure) {
    const std::vector<uint8_t> wav = ToneWav();
    AudioCreateSoundInfo info = {};
    info.size = sizeof(info);
    info.length = static_cast<uint32_t>(wav.size());
    AudioSound* sound = Keep(sound_->CreateSound(reinterpret_cast<const char*>(wav.data()), &info,
                                                 FMOD_OPENMEMORY | FMOD_CREATESAMPLE));
    ASSERT_NE(sound, nullptr);
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        AudioChannel* channel = sound_->PlaySound(sound, paused);
        ASSERT_NE(channel, nullptr);
        AudioBool isPaused = -1;
        ASSERT_EQ(FMOD_Channel_GetPaused(channel, &isPaused), kAudioOk);
        EXPECT_EQ(isPaused != 0, paused);
    }
    // A null sound is refused by the library, and its result is kept just as for a failed
    // creation.
    EXPECT_EQ(sound_->PlaySound(nullptr, false), nullptr);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioErrInvalidParam);
    EXPECT_EQ(log_.Count(), 0u);
}

// A restart releases every live clip's sound with the old start-up and makes it again on the new one.
TEST_F(SoundSystemSoundsTest, ARestartRemakesEveryClipsSound) {
    const std::vector<uint8_t> wav = ToneWav();
    // The clips free their bytes once their sounds hold them: the restart reads them back.
    StoredClip stored;
    stored.sampleFormat = kAudioFormatPcm16;
    stored.is3D = 0;
    stored.bytes = wav;
    // The store is declared outside the loop so that it is still there when the restart needs the
    // bytes again.
    ReloadingStore store(stored.Build());
    SoundClip* clips[2];
    for (SoundClip*& clip : clips) {
        clip = static_cast<SoundClip*>(NewObject(SoundClip::kTypeId));
        ASSERT_TRUE(clip->SetEncodedData(wav.data(), static_cast<uint32_t>(wav.size()), false, false,
                                         kSoundClipDecompressOnLoad, false, kAudioSoundTypeWav,
                                         kAudioFormatPcm16));
        ASSERT_NE(clip->GetSound(), nullptr);
    }
    // Drops the calls that made the clips' first sounds, so the order below begins with the
    // restart.
    TakeCallNames();
    // A change of speaker mode is what makes the sound system restart the library.
    sound_->SetSpeakerMode(kAudioSpeakerModeQuad);
    // Released before the library closes, made again once it runs.
    std::vector<std::string> order;
    // Only the four calls whose order matters are kept. Two clips give two releases before the
    // close and two creations after the start-up; a release after the close would act on a sound
    // of a closed system.
    for (const std::string& name : TakeCallNames()) {
        if (name == "FMOD_Sound_Release" || name == "FMOD_System_Close" || name == "FMOD_System_Init" ||
            name == "FMOD_System_CreateSound")
            order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"FMOD_Sound_Release", "FMOD_Sound_Release",
                                               "FMOD_System_Close", "FMOD_System_Init",
                                               "FMOD_System_CreateSound", "FMOD_System_CreateSound"}));
    for (SoundClip* clip : clips) {
        ASSERT_NE(clip->GetSound(), nullptr);
        EXPECT_EQ(LengthFrames(clip->GetSound()), kToneFrames);
        AudioSystem* owner = nullptr;
        // A sound belongs to the system that made it, so this tells a remade sound from one left
        // over from before the restart.
        ASSERT_EQ(FMOD_Sound_GetSystemObject(clip->GetSound(), &owner), kAudioOk);
        EXPECT_EQ(owner, sound_->GetLibrarySystem());
    }
    // A shutdown with no new start-up: the clip objects live on, but without sounds.
    sound_->Shutdown();
    for (SoundClip* clip : clips)
        EXPECT_EQ(clip->GetSound(), nullptr) << "released with the library's start-up";
}

// A decoder of a known or unknown duration that never pushes anything.
class SilentDecoder : public AudioDecoderSource {
public:
    // The seconds are handed on unchecked, so a case can give zero or a negative duration.
    explicit SilentDecoder(float seconds) : seconds_(seconds) {}
    float DurationSeconds() override { return seconds_; }
    int32_t ChannelCount() override { return 2; }
    int32_t Frequency() override { return 22050; }
    void AttachChannel(AudioChannel*) override {}

private:
    float seconds_;
};

// A decoder's stream declares the 16-bit bytes of its duration, or no length when it has none.
TEST_F(SoundSystemSoundsTest, ADecoderStreamIsAUserStreamOfItsDuration) {
    struct Case {
        const char* label;
        float seconds;
        uint32_t frames;
    };
    // Half a second at 22050 Hz is 11025 frames; in stereo 16-bit that is 44100 bytes. The largest
    // 32-bit value stands for a stream without a known length.
    const Case cases[] = {
        {"half a second", 0.5f, 11025},
        {"no duration", 0.0f, 0xffffffffu},
        {"a negative duration", -1.0f, 0xffffffffu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SilentDecoder decoder(c.seconds);
        SoundClip* clip = static_cast<SoundClip*>(NewObject(SoundClip::kTypeId));
        clip->SetStreamSource(&decoder);
        AudioSound* sound = sound_->CreateDecoderStream(clip, false);
        ASSERT_NE(sound, nullptr) << sound_->GetLastErrorText();
        EXPECT_EQ(LengthFrames(sound), c.frames);
        void* userData = nullptr;
        ASSERT_EQ(FMOD_Sound_GetUserData(sound, &userData), kAudioOk);
        // The stream's user data is the clip, not the decoder.
        EXPECT_EQ(userData, clip);
        int32_t format = 0;
        int32_t channels = 0;
        ASSERT_EQ(FMOD_Sound_GetFormat(sound, nullptr, &format, &channels, nullptr), kAudioOk);
        EXPECT_EQ(format, kAudioFormatPcm16);
        EXPECT_EQ(channels, 2);
        // Compares just these four bits, so other bits in the mode do not matter.
        EXPECT_EQ(ModeOf(sound) & (FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENUSER),
                  FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENUSER);
        // The sound goes before the clip, since its user data points there, and the clip before
        // the decoder, which lives on this pass's stack.
        FMOD_Sound_Release(sound);
        DestroyObjectLocked(clip);
    }
}

// Every byte of a WAV file already there.
class ArrivedSource : public AudioStreamSource {
public:
    explicit ArrivedSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void AddReference() override {}
    void Release() override {}
    const uint8_t* Data() override { return bytes_.data(); }
    uint32_t AvailableBytes() override { return static_cast<uint32_t>(bytes_.size()); }
    void Lock() override {}
    void Unlock() override {}
    float Progress() override { return 1.0f; }
    const char* SourceText() override { return "arrived.wav"; }

private:
    std::vector<uint8_t> bytes_;
};

// The source stands for the file: the clips' file callbacks read it, as a sample or as a stream.
TEST_F(SoundSystemSoundsTest, ASourceIsOpenedThroughTheFileCallbacks) {
    ArrivedSource source(ToneWav());
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "sample");
        // The true argument asks for a 3D sound, which the mode check below confirms.
        AudioSound* sound = Keep(sound_->CreateStreamFromSource(&source, true, kAudioSoundTypeWav,
                                                                kAudioFormatPcm16, 48000, 1, stream));
        ASSERT_NE(sound, nullptr) << sound_->GetLastErrorText();
        EXPECT_EQ(LengthFrames(sound), kToneFrames);
        void* userData = nullptr;
        ASSERT_EQ(FMOD_Sound_GetUserData(sound, &userData), kAudioOk);
        // No clip takes part here, so the user data is the source itself, unlike in a decoder's
        // stream.
        EXPECT_EQ(userData, &source);
        // The mask includes FMOD_CREATESTREAM in both passes, so the sample case also proves that
        // the bit is not set.
        const AudioMode expected = FMOD_LOOP_OFF | FMOD_3D | (stream ? FMOD_CREATESTREAM : 0u);
        EXPECT_EQ(ModeOf(sound) & (FMOD_LOOP_OFF | FMOD_3D | FMOD_CREATESTREAM), expected);
    }
}

} // namespace

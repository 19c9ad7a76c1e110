// Making sounds of every kind, and what they decode to.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/audio/sound_store_test.h"
#include "tests/services/audio/tone_measurement.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
    // The fixture folder is a macro that the build has to define. A missing file fails by name
    // here, and the empty bytes still go back to the caller.
    const std::vector<uint8_t> bytes = ReadFileBytes(std::string(LODESTAR_AUDIO_FIXTURES) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// A user sound's read callback: counts up from the sound's user data.
AudioResult CountingRead(AudioSound* sound, void* data, uint32_t bytes) {
    // The user data is a pointer to the next value, advanced in place, so successive calls
    // continue one sequence however the library splits its reads. A skipped or repeated read shows
    // up as a wrong number later on.
    void* user = nullptr;
    EXPECT_EQ(FMOD_Sound_GetUserData(sound, &user), kAudioOk);
    auto* next = static_cast<int16_t*>(user);
    auto* out = static_cast<int16_t*>(data);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        out[i] = (*next)++;
    return kAudioOk;
}

// Counting from 100, the last frame holds 3099, well inside a 16-bit sample.
constexpr uint32_t kFrames = 3000;
constexpr int32_t kRate = 8000;

// Adds nothing to the shared fixture but a suite name for these tests.
class SoundCreation : public SoundStoreTest {};

TEST_F(SoundCreation, EveryKindOfSoundOpensWithItsFormatLengthAndFrames) {
    // Sounds opened with FMOD_OPENMEMORY_POINT use the caller's bytes in place, so these buffers
    // have to stay alive while such a sound is read.
    const std::vector<uint8_t> pcm = CountingPcm16(kFrames, 100);
    const std::vector<uint8_t> wav = WavFile(pcm, kAudioFormatPcm16, 1, kRate);
    const std::vector<uint8_t> ogg = ReadFixture("tone_440_mono.ogg");
    const TemporaryFile file("sound_creation_counting.wav", wav);
    // Declared outside the case that uses it, because a stream goes on calling back for data after
    // its creation has returned.
    SteeredFile source;
    source.bytes = wav;
    int16_t counter = 100;
    // Makes a user sound whose callback shares the counter. Both the sample and the stream use it,
    // so it must outlive them and be set back to 100 before each creation; otherwise the second
    // sound would carry on counting where the first stopped.
    auto counting = [&](AudioMode mode) {
        AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, kRate, kFrames * 2);
        info.pcmReadCallback = CountingRead;
        info.userData = &counter;
        counter = 100;
        return CreateNamed(nullptr, FMOD_OPENUSER | mode, &info);
    };

    struct Case {
        const char* name;
        // A function and not a finished sound, so creation happens inside the loop, under the
        // trace with the case's name, and the counter is reset just before its sound is read.
        std::function<AudioSound*()> make;
        int32_t type;
        bool stream;
        uint32_t frames;
        bool counts; // the frames count up from 100
    };
    // The same 3000 counted frames go in by memory, path, file callbacks and user callback, so one
    // check serves for these. The Ogg fixture has 5512 frames at 22050 Hz, a quarter second, and
    // is checked here for format and length but not for content.
    const Case cases[] = {
        {"WAV copied", [&] { return Create(wav, FMOD_OPENMEMORY); }, kAudioSoundTypeWav, false, kFrames,
         true},
        {"WAV borrowed", [&] { return Create(wav, FMOD_OPENMEMORY_POINT); }, kAudioSoundTypeWav, false,
         kFrames, true},
        {"WAV compressed sample", [&] { return Create(wav, FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE); },
         kAudioSoundTypeWav, false, kFrames, true},
        {"WAV stream", [&] { return Create(wav, FMOD_OPENMEMORY | FMOD_CREATESTREAM); }, kAudioSoundTypeWav,
         true, kFrames, true},
        {"raw PCM",
         [&] { return Create(pcm, FMOD_OPENMEMORY | FMOD_OPENRAW, PcmInfo(kAudioFormatPcm16, 1, kRate, 0)); },
         kAudioSoundTypeRaw, false, kFrames, true},
        {"path", [&] { return CreateNamed(file.Path().c_str(), FMOD_DEFAULT); }, kAudioSoundTypeWav, false,
         kFrames, true},
        {"path stream", [&] { return CreateNamed(file.Path().c_str(), FMOD_CREATESTREAM); },
         kAudioSoundTypeWav, true, kFrames, true},
        {"file callbacks",
         [&] {
             // The name goes to the callbacks of source and not to the file system, so no file of
             // that name is needed.
             AudioCreateSoundInfo info = Info();
             source.SetCallbacks(&info);
             return CreateNamed(source.Name(), FMOD_CREATESTREAM, &info);
         },
         kAudioSoundTypeWav, true, kFrames, true},
        {"user sample filled once", [&] { return counting(FMOD_DEFAULT); }, kAudioSoundTypeUser, false,
         kFrames, true},
        {"user stream", [&] { return counting(FMOD_CREATESTREAM); }, kAudioSoundTypeUser, true, kFrames,
         true},
        {"Ogg decoded", [&] { return Create(ogg, FMOD_OPENMEMORY); }, kAudioSoundTypeOggVorbis, false, 5512,
         false},
        {"Ogg compressed", [&] { return Create(ogg, FMOD_OPENMEMORY_POINT | FMOD_CREATECOMPRESSEDSAMPLE); },
         kAudioSoundTypeOggVorbis, false, 5512, false},
        {"Ogg stream", [&] { return Create(ogg, FMOD_OPENMEMORY | FMOD_CREATESTREAM); },
         kAudioSoundTypeOggVorbis, true, 5512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSound* sound = c.make();
        ASSERT_NE(sound, nullptr);
        int32_t type = -1, format = -1, channels = -1, bits = -1;
        ASSERT_EQ(FMOD_Sound_GetFormat(sound, &type, &format, &channels, &bits), kAudioOk);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(format, kAudioFormatPcm16);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(AudioSoundIsStream(sound), c.stream);
        EXPECT_EQ(Length(sound, kAudioTimeUnitPcm), c.frames);
        float frequency = 0.0f;
        ASSERT_EQ(FMOD_Sound_GetDefaults(sound, &frequency, nullptr, nullptr, nullptr), kAudioOk);
        EXPECT_EQ(frequency, c.counts ? static_cast<float>(kRate) : 22050.0f);
        // Asks for 100 frames more than there are: 3100 requested must give 3000. The user stream
        // depends on this most, since its callback would count on without end.
        const std::vector<float> frames = ReadFrames(sound, c.frames + 100);
        ASSERT_EQ(frames.size(), c.frames);
        // Compared exactly, because a 16-bit value over 32768 has an exact float. Steps of 499
        // reach frame 2994, near the end, and frame 499 must hold 599 / 32768.
        if (c.counts)
            for (uint32_t f = 0; f < c.frames; f += 499)
                EXPECT_EQ(frames[f], static_cast<float>(100 + f) / 32768.0f) << "frame " << f;
    }
}

TEST_F(SoundCreation, WavInEveryFormatAndOggDecodeAtTheirPitchAndLevel) {
    constexpr int32_t kToneRate = 22050;
    constexpr uint32_t kToneFrames = 5512;
    // At 22050 Hz a 441 Hz tone has a period of exactly 50 frames, so the quarter second holds
    // about 110 periods.
    const std::vector<float> tone = ToneSamples(1, kToneRate, kToneFrames, 441.0, 0.5);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t format;
        int32_t channels;
        // One entry per channel. Mono cases give one value, the second is then zero and isn't
        // read, as the check loop stops at the channel count.
        double frequency[2];
        double amplitude[2];
    };
    // The stereo file has a different pitch and level in each channel, so swapped or mixed
    // channels fail. WAV cases must keep the sample format of their file, while Ogg decodes to 16
    // bits.
    const Case cases[] = {
        {"8-bit",
         WavFile(EncodeSamples(tone, kAudioFormatPcm8, true), kAudioFormatPcm8, 1, kToneRate),
         kAudioFormatPcm8,
         1,
         {441.0},
         {0.5}},
        {"16-bit",
         WavFile(EncodeSamples(tone, kAudioFormatPcm16, false), kAudioFormatPcm16, 1, kToneRate),
         kAudioFormatPcm16,
         1,
         {441.0},
         {0.5}},
        {"24-bit",
         WavFile(EncodeSamples(tone, kAudioFormatPcm24, false), kAudioFormatPcm24, 1, kToneRate),
         kAudioFormatPcm24,
         1,
         {441.0},
         {0.5}},
        {"32-bit",
         WavFile(EncodeSamples(tone, kAudioFormatPcm32, false), kAudioFormatPcm32, 1, kToneRate),
         kAudioFormatPcm32,
         1,
         {441.0},
         {0.5}},
        {"float",
         WavFile(EncodeSamples(tone, kAudioFormatFloat, false), kAudioFormatFloat, 1, kToneRate),
         kAudioFormatFloat,
         1,
         {441.0},
         {0.5}},
        {"Ogg mono", ReadFixture("tone_440_mono.ogg"), kAudioFormatPcm16, 1, {440.0}, {0.5}},
        {"Ogg stereo",
         ReadFixture("tone_440_660_stereo.ogg"),
         kAudioFormatPcm16,
         2,
         {440.0, 660.0},
         {0.5, 0.25}},
    };
    // Every kind of sound decodes alike.
    const AudioMode modes[] = {FMOD_OPENMEMORY, FMOD_OPENMEMORY_POINT | FMOD_CREATECOMPRESSEDSAMPLE,
                               FMOD_OPENMEMORY | FMOD_CREATESTREAM};
    for (const Case& c : cases) {
        for (AudioMode mode : modes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            AudioSound* sound = Create(c.bytes, mode);
            ASSERT_NE(sound, nullptr);
            int32_t format = 0;
            ASSERT_EQ(FMOD_Sound_GetFormat(sound, nullptr, &format, nullptr, nullptr), kAudioOk);
            EXPECT_EQ(format, c.format);
            // Whole milliseconds, rounded down: 5512 x 1000 / 22050 is 249.98, so the length is
            // 249.
            EXPECT_EQ(Length(sound, kAudioTimeUnitMs), kToneFrames * 1000 / kToneRate);
            const std::vector<float> frames = ReadFrames(sound, kToneFrames);
            // The samples are interleaved, so the stereo case must return 11024 of them for 5512
            // frames.
            ASSERT_EQ(frames.size(), static_cast<size_t>(kToneFrames) * c.channels);
            for (int32_t channel = 0; channel < c.channels; ++channel) {
                const ToneMeasure measure = MeasureTone(frames, c.channels, channel, kToneRate, 512);
                EXPECT_NEAR(measure.frequency, c.frequency[channel], c.frequency[channel] * 0.01);
                // A sine's rms is its amplitude over sqrt(2), so 0.5 gives about 0.354. The rms
                // averages over many samples and is held to 5% of the amplitude; the peak rests on
                // single samples and gets 10%.
                EXPECT_NEAR(measure.rms, c.amplitude[channel] / std::sqrt(2.0), c.amplitude[channel] * 0.05);
                EXPECT_NEAR(measure.peak, c.amplitude[channel], c.amplitude[channel] * 0.1);
            }
        }
    }
}

TEST_F(SoundCreation, DataThatIsNotWavOrOggIsAFormatError) {
    const std::vector<uint8_t> ogg = ReadFixture("tone_440_mono.ogg");
    // A ProTracker module keeps its mark at byte 1080, so 1084 bytes is the shortest buffer that
    // holds it.
    std::vector<uint8_t> tracker(1084, 0);
    std::memcpy(&tracker[1080], "M.K.", 4);
    std::vector<uint8_t> xm(64, 0);
    // Copies the 17 characters of the mark without the terminator.
    std::memcpy(xm.data(), "Extended Module: ", 17);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Several of these carry a genuine mark of another format, or a RIFF container around data
    // that isn't PCM, and must fail just as garbage does. The cut Ogg file starts out valid, so a
    // good beginning is not enough to be accepted.
    const Case cases[] = {
        {"garbage", std::vector<uint8_t>(256, 0x5A)},
        {"MPEG frames", {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x0F, 0xF0, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x08}},
        {"ID3 tag", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"protracker module", tracker},
        {"extended module", xm},
        {"MPEG inside RIFF",
         WavBytesBuilder().Format(0x55, 2, 44100, 0).Data(std::vector<uint8_t>(64, 1)).Finish()},
        {"RIFF without format", WavBytesBuilder().Data(std::vector<uint8_t>(64, 1)).Finish()},
        {"Ogg cut short", std::vector<uint8_t>(ogg.begin(), ogg.begin() + ogg.size() / 2)},
    };
    for (const Case& c : cases) {
        // A stream must be refused on creation too, and not leave the error to its first read.
        for (AudioMode mode : {FMOD_OPENMEMORY, FMOD_OPENMEMORY | FMOD_CREATESTREAM}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            // Starts as success, so the expected error must have been written by the call.
            AudioResult result = kAudioOk;
            EXPECT_EQ(Create(c.bytes, mode, Info(), &result), nullptr);
            EXPECT_EQ(result, kAudioErrFormat);
        }
    }
}

TEST_F(SoundCreation, BadArgumentsAndMissingFilesAreRefused) {
    const std::vector<uint8_t> wav = WavFile(CountingPcm16(10), kAudioFormatPcm16, 1, kRate);
    // Not null and never dereferenced: it lets the check after the first failed call see that the
    // library wrote null.
    AudioSound* sound = reinterpret_cast<AudioSound*>(1);
    AudioCreateSoundInfo info = Info();
    // A memory address carries no size, so the length has to come from the info. This is why the
    // call without an info, below, is refused.
    info.length = static_cast<uint32_t>(wav.size());
    const char* data = reinterpret_cast<const char*>(wav.data());
    EXPECT_EQ(FMOD_System_CreateSound(nullptr, data, FMOD_OPENMEMORY, &info, &sound), kAudioErrInvalidParam);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(FMOD_System_CreateSound(system_, data, FMOD_OPENMEMORY, &info, nullptr), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_System_CreateSound(system_, data, FMOD_OPENMEMORY, nullptr, &sound),
              kAudioErrInvalidParam);
    AudioCreateSoundInfo wrongSize = info;
    // The other fields stay as they were, so the struct's size field is what gets refused.
    wrongSize.size = 100;
    EXPECT_EQ(FMOD_System_CreateSound(system_, data, FMOD_OPENMEMORY, &wrongSize, &sound),
              kAudioErrInvalidParam);

    struct Case {
        const char* name;
        AudioMode mode;
        AudioCreateSoundInfo info;
    };
    // PcmInfo takes format, channels, rate and length in bytes, so 20 bytes are ten mono 16-bit
    // frames. The first five rows spoil one of these values; the last has good values but no read
    // callback, which a user stream needs and a user sample can do without.
    const Case cases[] = {
        {"raw without a format", FMOD_OPENMEMORY | FMOD_OPENRAW, PcmInfo(0, 1, kRate, 20)},
        {"raw with nine channels", FMOD_OPENMEMORY | FMOD_OPENRAW, PcmInfo(kAudioFormatPcm16, 9, kRate, 20)},
        {"user without a rate", FMOD_OPENUSER, PcmInfo(kAudioFormatPcm16, 1, 0, 20)},
        {"user of no bytes", FMOD_OPENUSER, PcmInfo(kAudioFormatPcm16, 1, kRate, 0)},
        {"endless user sample", FMOD_OPENUSER, PcmInfo(kAudioFormatPcm16, 1, kRate, 0xffffffffu)},
        {"user stream without a callback", FMOD_OPENUSER | FMOD_CREATESTREAM,
         PcmInfo(kAudioFormatPcm16, 1, kRate, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCreateSoundInfo caseInfo = c.info;
        AudioResult result = kAudioOk;
        EXPECT_EQ(CreateNamed(data, c.mode, &caseInfo, &result), nullptr);
        EXPECT_EQ(result, kAudioErrInvalidParam);
    }
    // A file that isn't there has its own error, apart from the bad arguments above.
    AudioResult result = kAudioOk;
    EXPECT_EQ(CreateNamed("no_such_sound_file.wav", FMOD_DEFAULT, nullptr, &result), nullptr);
    EXPECT_EQ(result, kAudioErrFileNotFound);
}

TEST_F(SoundCreation, APathReadsItsRangeAndTakesUtf16Names) {
    const std::vector<uint8_t> wav = WavFile(CountingPcm16(500, 7), kAudioFormatPcm16, 1, kRate);
    // The file holds 300 bytes, then the sound, then 200 more. The filler isn't zero, so a read
    // that starts at the wrong place meets bytes that are no WAV header.
    std::vector<uint8_t> store(300, 0xEE); // another asset before the sound, and one after
    store.insert(store.end(), wav.begin(), wav.end());
    store.insert(store.end(), 200, 0xDD);
    // "sound_ränge.bin": one character outside ASCII in the name.
    const TemporaryFile file("sound_r\xC3\xA4nge.bin", store);
    // The same letter is one 16-bit unit, 00E4, here and the two bytes C3 A4 in the UTF-8 name.
    const std::u16string wide = u"sound_r\u00E4nge.bin";
    for (AudioMode mode : {FMOD_DEFAULT, FMOD_CREATESTREAM}) {
        for (bool unicode : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (unicode ? " UTF-16" : " UTF-8"));
            AudioCreateSoundInfo info = Info();
            info.fileOffset = 300;
            info.length = static_cast<uint32_t>(wav.size());
            // The UTF-16 text travels through a char pointer, so FMOD_UNICODE has to go with it.
            // Read as bytes on a little-endian machine, the name would end after its first letter,
            // whose high byte is zero.
            const char* name = unicode ? reinterpret_cast<const char*>(wide.c_str()) : file.Path().c_str();
            AudioSound* sound = CreateNamed(name, mode | (unicode ? FMOD_UNICODE : 0), &info);
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(Length(sound, kAudioTimeUnitPcm), 500u);
            // 600 frames asked for, 500 given: reading must end with the sound and not run into
            // the bytes stored after it.
            const std::vector<float> frames = ReadFrames(sound, 600);
            ASSERT_EQ(frames.size(), 500u);
            EXPECT_EQ(frames[0], 7.0f / 32768.0f);
            // The count starts at 7, so the last of 500 frames holds 7 + 499 = 506.
            EXPECT_EQ(frames[499], 506.0f / 32768.0f);
        }
    }
    // Without the offset the range is the store file, which is not a sound.
    AudioResult result = kAudioOk;
    EXPECT_EQ(CreateNamed(file.Path().c_str(), FMOD_DEFAULT, nullptr, &result), nullptr);
    EXPECT_EQ(result, kAudioErrFormat);
    AudioCreateSoundInfo past = Info();
    // One byte past the end of the file. This is reported as a bad file and not as a format error,
    // since there are no bytes there to judge.
    past.fileOffset = static_cast<uint32_t>(store.size() + 1);
    EXPECT_EQ(CreateNamed(file.Path().c_str(), FMOD_DEFAULT, &past, &result), nullptr);
    EXPECT_EQ(result, kAudioErrFileBad);
}

} // namespace

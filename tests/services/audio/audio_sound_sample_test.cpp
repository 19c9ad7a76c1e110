// Sample data of a sound: locking it (wrapped), reading it, its lengths and memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/audio/sound_store_test.h"
#include "tests/support/file_bytes.h"

namespace {

class SoundSample : public SoundStoreTest {};

// Frame n holds the value n, so with 100 frames each low byte equals its frame index and each high
// byte is 0.
constexpr uint32_t kFrames = 100; // 16-bit mono: 200 bytes

// Offsets and lengths are bytes. The lock answers with up to two parts, the first from the offset
// towards the end and the second from the start, and together they stay within both the request
// and the sound.
TEST_F(SoundSample, LockWrapsPastTheEndAndNeverGivesMoreThanAsked) {
    AudioSound* sound = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW,
                               PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    ASSERT_NE(sound, nullptr);
    struct Case {
        uint32_t offset, length, length1, length2;
    };
    // For offset 180 and length 40, 20 bytes remain before the end at 200, so the other 20 come
    // from byte 0. For 150 and 400, 50 remain and the second part stops after 150, where the first
    // began.
    const Case cases[] = {
        {0, 50, 50, 0},      // inside
        {180, 40, 20, 20},   // past the end: the rest from the start
        {150, 400, 50, 150}, // more than the sound: the sound once, from the offset round
        {199, 1, 1, 0},      // the last byte
        {0, 200, 200, 0},    // exactly all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t length1 = 0, length2 = 0;
        ASSERT_EQ(FMOD_Sound_Lock(sound, c.offset, c.length, &part1, &part2, &length1, &length2), kAudioOk);
        EXPECT_EQ(length1, c.length1);
        EXPECT_EQ(length2, c.length2);
        EXPECT_LE(length1 + length2, c.length);
        // Byte 180 is the low byte of frame 90 and holds 90; byte 199 is the high byte of frame 99
        // and holds 0.
        EXPECT_EQ(static_cast<uint8_t*>(part1)[0], CountingPcm16(kFrames)[c.offset]);
        if (c.length2 != 0)
            EXPECT_EQ(static_cast<uint8_t*>(part2)[0], 0); // frame 0's low byte
        else
            EXPECT_EQ(part2, nullptr);
        // Takes the very pointers and lengths the lock returned, including null and 0 where there
        // was no second part.
        EXPECT_EQ(FMOD_Sound_Unlock(sound, part1, part2, length1, length2), kAudioOk);
    }
}

TEST_F(SoundSample, FramesWrittenAcrossAWrappedLockAreTheFramesPlayed) {
    AudioSound* sound = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW,
                               PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    ASSERT_NE(sound, nullptr);
    // Ten frames from frame 95: five at the end, five at the start.
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    // Byte 190 leaves 10 bytes before the end, so the request for 20 splits in the middle of the
    // ten frames.
    ASSERT_EQ(FMOD_Sound_Lock(sound, 95 * 2, 10 * 2, &part1, &part2, &length1, &length2), kAudioOk);
    ASSERT_EQ(length1, 10u);
    ASSERT_EQ(length2, 10u);
    const int16_t written[10] = {-1000, -2000, -3000, -4000, -5000, 1000, 2000, 3000, 4000, 5000};
    std::memcpy(part1, written, length1);
    // The pointer moves by five samples, which are the 10 bytes already copied into the first
    // part.
    std::memcpy(part2, written + 5, length2);
    ASSERT_EQ(FMOD_Sound_Unlock(sound, part1, part2, length1, length2), kAudioOk);
    const std::vector<float> frames = ReadFrames(sound, kFrames);
    ASSERT_EQ(frames.size(), kFrames);
    for (int i = 0; i < 5; ++i) {
        // Exact comparison works here: a 16-bit value divided by a power of two has an exact float
        // form.
        EXPECT_EQ(frames[95 + i], written[i] / 32768.0f);
        EXPECT_EQ(frames[i], written[5 + i] / 32768.0f);
    }
    EXPECT_EQ(frames[5], 5 / 32768.0f); // untouched
}

TEST_F(SoundSample, LockRefusesWhatIsNotSampleData) {
    AudioSound* sample = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW,
                                PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    AudioSound* stream = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_CREATESTREAM,
                                PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    AudioSound* compressed =
        Create(ReadFileBytes(std::string(LODESTAR_AUDIO_FIXTURES) + "/tone_440_mono.ogg"),
               FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE);
    // A failed open would otherwise stand in the table as null and be taken for the last case.
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(compressed, nullptr);
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    struct Case {
        const char* name;
        AudioSound* sound;
        uint32_t offset, length;
        AudioResult result;
    };
    // 200 is the first offset outside the sound, since the last byte is at 199. The length is
    // checked as well: asking for nothing is an error, not an empty lock.
    const Case cases[] = {
        {"offset at the end", sample, 200, 10, kAudioErrInvalidPosition},
        {"nothing asked", sample, 0, 0, kAudioErrInvalidParam},
        {"a stream", stream, 0, 10, kAudioErrNeedsSample},
        {"a compressed sample", compressed, 0, 10, kAudioErrNeedsSample},
        {"no sound", nullptr, 0, 10, kAudioErrInvalidParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FMOD_Sound_Lock(c.sound, c.offset, c.length, &part1, &part2, &length1, &length2), c.result);
        EXPECT_EQ(part1, nullptr);
        EXPECT_EQ(length1, 0u);
    }
    // An unlock gives back only what a lock of the sound handed out.
    int16_t elsewhere[4] = {};
    // The length matches the array's 8 bytes, so the foreign address is what gets refused.
    EXPECT_EQ(FMOD_Sound_Unlock(sample, elsewhere, nullptr, 8, 0), kAudioErrInvalidParam);
}

TEST_F(SoundSample, LengthsInEveryUnitAndTheMemoryASoundHolds) {
    // 2205 stereo 16-bit frames at 22050 Hz: 100 ms, 8820 bytes.
    const std::vector<uint8_t> data(2205 * 4, 0);
    const std::vector<uint8_t> wav = WavFile(data, kAudioFormatPcm16, 2, 22050);
    struct Case {
        const char* name;
        AudioMode mode;
        uint32_t memory; // 0xffffffff: more than the data (a stream's ring)
    };
    // A copy holds the 8820 data bytes without the WAV header. A borrowed sound plays from the
    // caller's buffer and counts nothing, so that buffer must outlive it.
    const Case cases[] = {
        {"copied", FMOD_OPENMEMORY, 8820},
        {"borrowed", FMOD_OPENMEMORY_POINT, 0},
        {"stream", FMOD_OPENMEMORY | FMOD_CREATESTREAM, 0xffffffffu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSound* sound = Create(wav, c.mode);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(Length(sound, kAudioTimeUnitMs), 100u);
        EXPECT_EQ(Length(sound, kAudioTimeUnitPcm), 2205u);
        EXPECT_EQ(Length(sound, kAudioTimeUnitPcmBytes), 8820u);
        // Raw and decoded sizes agree because the data is already plain PCM.
        EXPECT_EQ(Length(sound, kAudioTimeUnitRawBytes), 8820u);
        uint32_t length = 0;
        EXPECT_EQ(FMOD_Sound_GetLength(sound, &length, 3), kAudioErrInvalidParam);
        // Starts at 1, so the borrowed sound's 0 has to come from the call.
        uint32_t used = 1;
        ASSERT_EQ(FMOD_Sound_GetMemoryInfo(sound, kAudioMemoryAll, 0, &used, nullptr), kAudioOk);
        if (c.memory == 0xffffffffu)
            EXPECT_GT(used, wav.size());
        else
            EXPECT_EQ(used, c.memory);
    }
    // An endless user stream knows no length.
    AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, 8000, 0xffffffffu);
    info.pcmReadCallback = [](AudioSound*, void* data, uint32_t bytes) {
        std::memset(data, 0, bytes);
        return kAudioOk;
    };
    AudioSound* endless = CreateNamed(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM, &info);
    ASSERT_NE(endless, nullptr);
    // The endless mark passes through unconverted: halved from bytes to frames it would be
    // 2147483647.
    EXPECT_EQ(Length(endless, kAudioTimeUnitPcm), 0xffffffffu);
    EXPECT_EQ(Length(endless, kAudioTimeUnitMs), 0xffffffffu);
}

TEST_F(SoundSample, ReadDataGivesTheSoundsBytesFromItsPosition) {
    AudioSound* sound = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW,
                               PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    ASSERT_NE(sound, nullptr);
    int16_t buffer[64] = {};
    uint32_t read = 0;
    // Seeks count frames, reads count bytes. From frame 90 there are 10 frames, 20 bytes, for a
    // 128-byte buffer: the read delivers them and reports the end in the same call.
    ASSERT_EQ(FMOD_Sound_SeekData(sound, 90), kAudioOk);
    EXPECT_EQ(FMOD_Sound_ReadData(sound, buffer, sizeof(buffer), &read), kAudioErrFileEof);
    EXPECT_EQ(read, 20u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    // One frame past the length is out of range. The valid seek after it makes the sound readable
    // again from the start.
    EXPECT_EQ(FMOD_Sound_SeekData(sound, kFrames + 1), kAudioErrInvalidPosition);
    ASSERT_EQ(FMOD_Sound_SeekData(sound, 0), kAudioOk);
    ASSERT_EQ(FMOD_Sound_ReadData(sound, buffer, 8, &read), kAudioOk);
    EXPECT_EQ(buffer[3], 3);
}

TEST_F(SoundSample, ModeDefaultsAndUserDataAreKeptAndAReleasedSoundIsGone) {
    AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, 8000, 0);
    int marker = 0;
    info.userData = &marker;
    AudioSound* sound =
        Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_3D | FMOD_LOOP_NORMAL, info);
    ASSERT_NE(sound, nullptr);
    void* user = nullptr;
    ASSERT_EQ(FMOD_Sound_GetUserData(sound, &user), kAudioOk);
    EXPECT_EQ(user, &marker);
    // Setting the loop mode alone must not drop the 3D flag given at creation.
    ASSERT_EQ(FMOD_Sound_SetMode(sound, FMOD_LOOP_OFF), kAudioOk);
    AudioMode mode = 0;
    ASSERT_EQ(FMOD_Sound_GetMode(sound, &mode), kAudioOk);
    EXPECT_EQ(mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_3D), FMOD_LOOP_OFF | FMOD_3D);
    ASSERT_EQ(FMOD_Sound_SetDefaults(sound, 11025.0f, 0.5f, -0.25f, 7), kAudioOk);
    // Priority 257 is out of range and the whole call is refused: pan stays at -0.25 below, not
    // the 0.0 passed here.
    EXPECT_EQ(FMOD_Sound_SetDefaults(sound, 11025.0f, 0.5f, 0.0f, 257), kAudioErrInvalidParam);
    float frequency = 0, volume = 0, pan = 0;
    int32_t priority = 0;
    ASSERT_EQ(FMOD_Sound_GetDefaults(sound, &frequency, &volume, &pan, &priority), kAudioOk);
    EXPECT_EQ(frequency, 11025.0f);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(pan, -0.25f);
    EXPECT_EQ(priority, 7);
    AudioSystem* owner = nullptr;
    ASSERT_EQ(FMOD_Sound_GetSystemObject(sound, &owner), kAudioOk);
    EXPECT_EQ(owner, system_);

    AudioSound* doomed = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW, info);
    ASSERT_EQ(FMOD_Sound_Release(doomed), kAudioOk);
    // Once released, the pointer no longer counts as live, so a late call or a second release is
    // answered with an error.
    EXPECT_FALSE(AudioSoundIsLive(doomed));
    EXPECT_EQ(FMOD_Sound_GetMode(doomed, &mode), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_Sound_Release(doomed), kAudioErrInvalidParam);
}

TEST_F(SoundSample, CallsOnASoundAreLoggedAndAnswerAnInjectedResultUntouched) {
    AudioSound* sound = Create(CountingPcm16(kFrames), FMOD_OPENMEMORY | FMOD_OPENRAW,
                               PcmInfo(kAudioFormatPcm16, 1, 8000, 0));
    ASSERT_NE(sound, nullptr);
    AudioLibrary::EnableCallLog(true);
    // One injected result: the first lock fails with it and the second goes through to the real
    // code.
    AudioLibrary::InjectResult("FMOD_Sound_Lock", kAudioErrMemory, 1);
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t length1 = 7, length2 = 7;
    EXPECT_EQ(FMOD_Sound_Lock(sound, 10, 20, &part1, &part2, &length1, &length2), kAudioErrMemory);
    EXPECT_EQ(FMOD_Sound_Lock(sound, 10, 20, &part1, &part2, &length1, &length2), kAudioOk);
    EXPECT_EQ(length1, 20u);
    const std::vector<std::string> log = AudioLibrary::TakeCallLog();
    // Logging is a library-wide switch, so it goes back off before the test ends.
    AudioLibrary::EnableCallLog(false);
    // The log line carries the handle's name and the inputs, not the out pointers.
    const std::string line = "FMOD_Sound_Lock(" + AudioLibraryHandleName(sound) + ",10,20)";
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 2) << "the injected call is logged too";
}

} // namespace

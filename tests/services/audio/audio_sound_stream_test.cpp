// Streams: refilled by the stream thread outside the lock, and what the callbacks' results mean.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/sync/sync_lock.h"
#include "tests/services/audio/sound_store_test.h"
#include "tests/services/audio/tone_measurement.h"

namespace {

using Clock = std::chrono::steady_clock;

// Opens streams over a steered file whose behaviour a test changes while the stream thread is
// reading, so the file is taken by reference and kept by the test.
class SoundStream : public SoundStoreTest {
protected:
    AudioSound* OpenSteered(SteeredFile& file, AudioMode mode, AudioResult* result = nullptr) {
        AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, 8000, 0);
        file.SetCallbacks(&info);
        return CreateNamed(file.Name(), mode | FMOD_CREATESTREAM, &info, result);
    }
    // A raw stream of frames counting up from 0.
    AudioSound* OpenCounting(SteeredFile& file, uint32_t frames) {
        file.bytes = CountingPcm16(frames);
        return OpenSteered(file, FMOD_OPENRAW);
    }
};

// Reads through a cursor with the lock held only while reading, the way the mixer does, until
// count frames moved it or the time is up. Real frames are kept; silence is not.
struct Reader {
    AudioSound* sound;
    std::unique_ptr<AudioSoundCursor> cursor;
    std::vector<int16_t> frames; // as their 16-bit values

    // Opening a cursor on a stream also restarts the stream and leaves an earlier cursor dry, so a
    // second Reader on one sound replaces the first.
    explicit Reader(AudioSound* s) : sound(s) {
        SyncLockScope lock(AudioLibraryLock());
        cursor = AudioSoundOpenCursor(sound);
    }
    // Answers whether the cursor ended.
    bool Read(uint32_t count, bool loop, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + patience;
        // Counts on from the frames already kept, so a later call continues where the last one
        // stopped.
        const size_t goal = frames.size() + count;
        while (frames.size() < goal && Clock::now() < deadline) {
            float block[512];
            uint32_t got = 0;
            uint32_t moved = 0;
            {
                // The lock covers just the cursor's step. Storing frames and sleeping happen
                // outside it, which leaves the stream thread room to work.
                SyncLockScope lock(AudioLibraryLock());
                if (cursor->Ended())
                    return true;
                // What counts is how far the position moved, since a dry stream still fills the
                // block with zeros. After a wrap the plain difference would be negative: in a
                // 3000-frame loop, from 2900 to 112 is 112 + 3000 - 2900 = 212 frames. Blocks of
                // at most 512 cannot go round such a loop twice.
                const uint32_t before = cursor->Position();
                got = cursor->Read(
                    block, std::min<uint32_t>(512, static_cast<uint32_t>(goal - frames.size())), loop);
                const uint32_t after = cursor->Position();
                const uint32_t length = AudioSoundLengthFrames(sound);
                moved = std::min(got, after >= before ? after - before : after + length - before);
                for (uint32_t i = moved; i < got; ++i)
                    EXPECT_EQ(block[i], 0.0f) << "a stream not ready plays silence";
            }
            // Multiplying by 32768 undoes the scale of the float samples, so counted values come
            // back exactly.
            for (uint32_t i = 0; i < moved; ++i)
                frames.push_back(static_cast<int16_t>(block[i] * 32768.0f));
            if (moved == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The last read may have ended the cursor after the check at the top of the loop, so ask
        // once more.
        SyncLockScope lock(AudioLibraryLock());
        return cursor->Ended();
    }
};

// Frame f must hold f modulo the period: the file length for a loop, 65536 where the count wraps
// in 16 bits. Stops at the first wrong frame, since one gap would fail all the rest.
void ExpectCounting(const std::vector<int16_t>& frames, uint32_t period) {
    for (size_t f = 0; f < frames.size(); ++f)
        if (frames[f] != static_cast<int16_t>(f % period)) {
            ADD_FAILURE() << "frame " << f << " is " << frames[f];
            return;
        }
}

TEST_F(SoundStream, AnOpenCallbackFailureFailsTheSound) {
    // The callback's own code comes back unchanged. Not-ready counts as a failure here too, while
    // during playback it means try again.
    for (AudioResult code : {kAudioErrInvalidParam, kAudioErrNotReady, kAudioErrFileNotFound}) {
        SCOPED_TRACE(code);
        SteeredFile file;
        file.openResult = code;
        AudioResult result = kAudioOk;
        EXPECT_EQ(OpenSteered(file, FMOD_OPENRAW, &result), nullptr);
        EXPECT_EQ(result, code);
    }
}

TEST_F(SoundStream, EndOfFileEndsTheStreamOrLoopsWhereTheFileSeeks) {
    constexpr uint32_t kFrames = 3000;
    struct Case {
        const char* name;
        bool loop;
        bool canSeek;
        bool ends;
    };
    // Going round needs a seek back to the start, so a looping stream on a file that cannot seek
    // ends after one pass.
    const Case cases[] = {
        {"played once", false, true, true},
        {"looping", true, true, false},
        {"looping on a file that cannot seek", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteeredFile file;
        file.canSeek = c.canSeek;
        AudioSound* sound = OpenCounting(file, kFrames);
        ASSERT_NE(sound, nullptr);
        Reader reader(sound);
        const bool ended = reader.Read(kFrames * 2 + 500, c.loop, std::chrono::seconds(c.ends ? 5 : 10));
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(reader.frames.size(), c.ends ? kFrames : kFrames * 2 + 500);
        ExpectCounting(reader.frames, kFrames);
    }
}

TEST_F(SoundStream, NotReadyPlaysSilenceAndTheStreamGoesOnWhereItStopped) {
    // Longer than the read-ahead and the ring together, so that the file is read while it plays.
    constexpr uint32_t kFrames = 120000;
    SteeredFile file;
    AudioSound* sound = OpenCounting(file, kFrames);
    ASSERT_NE(sound, nullptr);
    // Set after the open, so the data read by then is still there to be played first.
    file.notReady = true;
    Reader reader(sound);
    // Everything buffered plays, then the stream waits: silence, not the end.
    EXPECT_FALSE(reader.Read(kFrames, false, std::chrono::milliseconds(300)));
    const size_t before = reader.frames.size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, kFrames);
    const int readsWhileWaiting = file.reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(file.reads.load(), readsWhileWaiting) << "the thread keeps trying";
    file.notReady = false;
    EXPECT_TRUE(reader.Read(kFrames, false));
    EXPECT_EQ(reader.frames.size(), kFrames);
    ExpectCounting(reader.frames, 65536);
}

// A user stream's callback: counts up, answers 54 while told to, waits inside while told to, and
// asks the library about its sound from the stream thread.
// Waits a few seconds at most for the flag.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!flag && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// Shared between the test and the stream thread, hence the atomic flags. next is touched by the
// callback alone and keeps its place across not-ready answers.
struct Producer {
    std::atomic<bool> notReady{false};
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> proceed{false};
    int16_t next = 0;
};
// Has to be set before the stream is created: the callback uses it without a null check.
Producer* producing = nullptr;

AudioResult ProducerRead(AudioSound* sound, void* data, uint32_t bytes) {
    Producer* producer = producing;
    if (producer->hold) {
        // Tells the test that the thread is inside, then parks until it may proceed. hold is
        // cleared last, so the next call does not park.
        producer->entered = true;
        WaitFor(producer->proceed);
        producer->hold = false;
    }
    // A call that needs the library's lock.
    void* user = nullptr;
    if (FMOD_Sound_GetUserData(sound, &user) != kAudioOk || user != producer)
        return kAudioErrInternal;
    // Nothing has been written or counted yet, so the retry loses no frames.
    if (producer->notReady)
        return kAudioErrNotReady;
    auto* out = static_cast<int16_t*>(data);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        out[i] = producer->next++;
    return kAudioOk;
}

TEST_F(SoundStream, AUserStreamRetriesNotReadyAndItsThreadRunsOutsideTheLock) {
    constexpr uint32_t kFrames = 60000;
    Producer producer;
    producer.notReady = true;
    producing = &producer;
    AudioCreateSoundInfo info = PcmInfo(kAudioFormatPcm16, 1, 8000, kFrames * 2);
    info.pcmReadCallback = ProducerRead;
    info.userData = &producer;
    AudioSound* sound = CreateNamed(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM, &info);
    ASSERT_NE(sound, nullptr);
    Reader reader(sound);
    EXPECT_FALSE(reader.Read(100, false, std::chrono::milliseconds(100)));
    EXPECT_TRUE(reader.frames.empty()) << "nothing given yet";
    // While the thread is inside the callback, the lock is free: the refill runs without it.
    producer.hold = true;
    ASSERT_TRUE(WaitFor(producer.entered));
    // Tries instead of waiting, so a lock held by the refill shows as a failed check and not as a
    // hang. It is let go before the check.
    const bool free = AudioLibraryLock().TryEnter();
    if (free)
        AudioLibraryLock().Leave();
    EXPECT_TRUE(free);
    // Cleared before proceed is set: the parked callback looks at it once it wakes and can then
    // deliver at once.
    producer.notReady = false;
    producer.proceed = true;
    EXPECT_TRUE(reader.Read(kFrames + 10, false));
    EXPECT_EQ(reader.frames.size(), kFrames);
    ExpectCounting(reader.frames, 65536);
}

TEST_F(SoundStream, OpeningTheStreamAgainRestartsItAndTheOldCursorGoesDry) {
    constexpr uint32_t kFrames = 3000;
    SteeredFile file;
    AudioSound* sound = OpenCounting(file, kFrames);
    ASSERT_NE(sound, nullptr);
    Reader first(sound);
    first.Read(1000, false);
    ASSERT_EQ(first.frames.size(), 1000u);
    Reader second(sound);
    // The first cursor had 2000 frames left to play, yet reports its end because the second took
    // the stream; the second starts from 0 again.
    EXPECT_TRUE(first.Read(10, false));
    EXPECT_TRUE(second.Read(kFrames + 10, false));
    EXPECT_EQ(second.frames.size(), kFrames);
    ExpectCounting(second.frames, kFrames);
}

TEST_F(SoundStream, TheStreamBufferSizeSizesTheRing) {
    // 16-bit mono at 8000 Hz: two bytes a frame.
    struct Case {
        uint32_t size, unit, bytes;
    };
    // 3000 frames are 6000 bytes; 500 ms is 4000 frames, 8000 bytes. 100 frames would be 200 bytes
    // and are raised to 4096.
    const Case cases[] = {
        {3000, kAudioTimeUnitPcm, 6000},      {500, kAudioTimeUnitMs, 8000},
        {7000, kAudioTimeUnitPcmBytes, 7000}, {9000, kAudioTimeUnitRawBytes, 9000},
        {100, kAudioTimeUnitPcm, 2048 * 2}, // never below two pieces of decoding
    };
    const std::vector<uint8_t> wav = WavFile(CountingPcm16(20000), kAudioFormatPcm16, 1, 8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " in unit " + std::to_string(c.unit));
        ASSERT_EQ(FMOD_System_SetStreamBufferSize(system_, c.size, c.unit), kAudioOk);
        // The borrowed source counts nothing, which leaves the ring as the whole of the memory
        // reported.
        AudioSound* sound = Create(wav, FMOD_OPENMEMORY_POINT | FMOD_CREATESTREAM);
        ASSERT_NE(sound, nullptr);
        uint32_t used = 0;
        ASSERT_EQ(FMOD_Sound_GetMemoryInfo(sound, kAudioMemoryAll, 0, &used, nullptr), kAudioOk);
        EXPECT_EQ(used, c.bytes);
    }
}

TEST_F(SoundStream, AStreamPlaysThroughTheMixerAtItsPitch) {
    const std::vector<float> tone = ToneSamples(1, 22050, 22050, 441.0, 0.5);
    const std::vector<uint8_t> wav =
        WavFile(EncodeSamples(tone, kAudioFormatPcm16, false), kAudioFormatPcm16, 1, 22050);
    AudioSound* sound = Create(wav, FMOD_OPENMEMORY | FMOD_CREATESTREAM);
    ASSERT_NE(sound, nullptr);
    AudioChannel* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlaySound(system_, -1, sound, 0, &channel), kAudioOk);
    // Half a second of the mix, in blocks, while the thread keeps up.
    std::vector<float> mixed;
    // 24 blocks of 1000 frames are half a second at 48 kHz. Rendering can outrun real time, so the
    // pauses give the thread a chance to refill.
    for (int block = 0; block < 24; ++block) {
        const std::vector<float> part = Render(1000);
        mixed.insert(mixed.end(), part.begin(), part.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const ToneMeasure left = MeasureTone(mixed, 2, 0, 48000, 1024);
    EXPECT_NEAR(left.frequency, 441.0, 4.41);
    // A 0.5 sine has an rms of about 0.354 before panning; 0.1 is a loose floor that silence would
    // miss.
    EXPECT_GT(left.rms, 0.1);
}

} // namespace

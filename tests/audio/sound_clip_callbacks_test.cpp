// The library's callbacks into sound clips: the file callbacks over a stream source that is still
// arriving, the decoder queue, and what they answer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Values start again at 0 after 255. The tests ask for 100 bytes or fewer, so each byte equals its
// offset and the first byte of a read shows the position it came from.
std::vector<uint8_t> Counting(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The source's file opened through the callback; the handle is closed at the end of the scope.
struct OpenedFile {
    // The source travels in the file name parameter: the callback gets its address cast to a
    // string pointer, not a path.
    explicit OpenedFile(AudioStreamSource* source) {
        result =
            SoundClip::OpenFileCallback(reinterpret_cast<const char*>(source), 0, &size, &handle, &userData);
    }
    ~OpenedFile() {
        // A failed open leaves the handle null, and closing null answers an error, so it is
        // skipped here.
        if (handle != nullptr)
            EXPECT_EQ(SoundClip::CloseFileCallback(handle, userData), kAudioOk);
    }
    // Needs no initializer because the constructor's body assigns it. The members below get their
    // zeros before that body runs, so they hold zero or null unless the callback writes to them.
    AudioResult result;
    uint32_t size = 0;
    void* handle = nullptr;
    void* userData = nullptr;
};

} // namespace

using SoundClipCallbackTest = SoundClipTest;

// The expected size is the bytes held divided by the progress: 100 bytes at 0.25 give 400. A
// progress of 0 offers no ratio, so the 100 bytes held are taken as the size.
TEST_F(SoundClipCallbackTest, OpeningExpectsTheWholeSizeFromTheProgress) {
    struct Case {
        const char* name;
        uint32_t available;
        float progress;
        AudioResult result;
        uint32_t size;
    };
    const Case cases[] = {
        {"complete", 100, 1.0f, kAudioOk, 100},
        {"a quarter there", 100, 0.25f, kAudioOk, 400},
        {"no progress yet: what it holds", 100, 0.0f, kAudioOk, 100},
        {"nothing there yet", 0, 0.5f, kAudioErrNotReady, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamSource source(Counting(100), "music.ogg");
        source.available = c.available;
        source.progress = c.progress;
        // Declared after the source so that it is destroyed first and the handle is closed while
        // the source still exists.
        OpenedFile file(&source);
        EXPECT_EQ(file.result, c.result);
        EXPECT_EQ(file.size, c.size);
        EXPECT_EQ(file.handle != nullptr, c.result == kAudioOk);
        EXPECT_EQ(source.locks, 0) << "the lock is left";
        if (c.result == kAudioOk)
            EXPECT_EQ(file.userData, &source);
    }
    OpenedFile none(nullptr);
    EXPECT_EQ(none.result, kAudioErrInvalidParam);
}

TEST_F(SoundClipCallbackTest, ReadsFollowTheBytesThatHaveArrived) {
    FakeStreamSource source(Counting(100), "music.ogg");
    source.available = 50;
    source.progress = 0.5f;
    OpenedFile file(&source);
    ASSERT_EQ(file.result, kAudioOk);
    uint8_t buffer[64];
    uint32_t read = 0;
    EXPECT_EQ(SoundClip::ReadFileCallback(file.handle, buffer, 30, &read, nullptr), kAudioOk);
    EXPECT_EQ(read, 30u);
    EXPECT_EQ(buffer[29], 29);
    // Only 20 of the next 30 are there: the end for now.
    EXPECT_EQ(SoundClip::ReadFileCallback(file.handle, buffer, 30, &read, nullptr), kAudioErrFileEof);
    EXPECT_EQ(read, 20u);
    EXPECT_EQ(buffer[0], 30);
    // A position past what has arrived waits.
    EXPECT_EQ(SoundClip::SeekFileCallback(file.handle, 80, nullptr), kAudioOk);
    // With 50 bytes arrived, position 80 has nothing to give, which is answered as not ready,
    // unlike the partial read above. The position is kept, so once the bytes are there the next
    // read starts at 80 without another seek.
    EXPECT_EQ(SoundClip::ReadFileCallback(file.handle, buffer, 10, &read, nullptr), kAudioErrNotReady);
    source.available = 100;
    EXPECT_EQ(SoundClip::ReadFileCallback(file.handle, buffer, 10, &read, nullptr), kAudioOk);
    EXPECT_EQ(buffer[0], 80);
    EXPECT_EQ(source.locks, 0);
}

TEST_F(SoundClipCallbackTest, CallbacksAnswerTheirCodesForBadHandlesAndSeeks) {
    FakeStreamSource source(Counting(100), "music.ogg");
    OpenedFile file(&source);
    ASSERT_EQ(file.result, kAudioOk);
    uint8_t buffer[4];
    uint32_t read = 0;
    EXPECT_EQ(SoundClip::ReadFileCallback(nullptr, buffer, 4, &read, nullptr), kAudioErrInvalidParam);
    EXPECT_EQ(SoundClip::SeekFileCallback(nullptr, 0, nullptr), kAudioErrInvalidParam);
    EXPECT_EQ(SoundClip::CloseFileCallback(nullptr, nullptr), kAudioErrInvalidParam);
    // The size itself is a valid position, the end of the file; 101 is the first one refused.
    EXPECT_EQ(SoundClip::SeekFileCallback(file.handle, 100, nullptr), kAudioOk);
    EXPECT_EQ(SoundClip::SeekFileCallback(file.handle, 101, nullptr), kAudioErrFileCouldNotSeek);

    // A progressive source is never sought.
    SoundClip* clip = NewClip();
    FakeStreamSource& progressive = NewSource(Counting(100), "radio.ogg");
    progressive.progress = 0.5f;
    EXPECT_TRUE(clip->SetStreamSourceObject(&progressive, nullptr, true, 0));
    OpenedFile stream(&progressive);
    ASSERT_EQ(stream.result, kAudioOk);
    // Position 0 lies within the file and is where the handle already stands, so it is the clip's
    // progressive setting and not the range that refuses this seek.
    EXPECT_EQ(SoundClip::SeekFileCallback(stream.handle, 0, nullptr), kAudioErrFileCouldNotSeek);
}

// A type of 0 leaves the decision to the extension, compared without regard to case. An explicit
// type makes the extension unnecessary, as the last row shows.
TEST_F(SoundClipCallbackTest, StreamSourcesAreRefusedUnlessTheirExtensionNamesAPlayableFormat) {
    struct Case {
        const char* text;
        int32_t type;
        bool accepted;
        // The log line expected for a refusal; accepted rows leave it at 0 because it is not
        // looked at for them.
        int line;
    };
    const Case cases[] = {
        {"http://host/song.OGG", 0, true, 0},
        {"song.wav", 0, true, 0},
        {"song.mp3", 0, false, kSoundClipMpegRefusedLine},
        {"song.bin", 0, false, kSoundClipUnknownExtensionLine},
        {"song", kAudioSoundTypeOggVorbis, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        SoundClip* clip = NewClip();
        FakeStreamSource source(Counting(10), c.text);
        source.progress = 0.5f; // not complete: no sound is made yet
        EXPECT_EQ(clip->SetStreamSourceObject(&source, nullptr, false, c.type), c.accepted);
        EXPECT_EQ(clip->GetStreamSourceObject() != nullptr, c.accepted);
        // Acceptance takes one reference and points the source back at the clip. A refusal must
        // leave neither behind, since nothing would undo them later.
        EXPECT_EQ(source.references, c.accepted ? 1 : 0);
        EXPECT_EQ(source.clip, c.accepted ? clip : nullptr);
        if (!c.accepted)
            EXPECT_EQ(log.CountAt(c.line, kLogModeError), 1u);
        // The source is a local of this iteration, so the clip has to go first; otherwise it would
        // keep a pointer to a source that no longer exists.
        DestroyObjectLocked(clip);
        EXPECT_EQ(source.references, 0) << "the clip lets go of its source";
        EXPECT_EQ(source.clip, nullptr);
    }
}

TEST_F(SoundClipCallbackTest, TheStreamedQueueHoldsAtMostItsLimit) {
    SoundClip* clip = NewClip();
    // One byte short of the limit, so the queue has room for exactly one more.
    std::vector<uint8_t> block(kSoundClipQueueLimit - 1);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(clip->PushStreamedBlock(block.data(), static_cast<uint32_t>(block.size())));
    const uint8_t two[2] = {0xEE, 0xFF};
    EXPECT_FALSE(clip->PushStreamedBlock(two, 2)) << "65536 bytes would pass the limit";
    // This byte becomes the last one in the queue. Finding 0xEE there later shows that the refused
    // push of two bytes was turned down whole and stored nothing.
    EXPECT_TRUE(clip->PushStreamedBlock(two, 1)) << "65535 bytes fit";
    // One byte larger than the limit, so even the oversized request below has room for its answer.
    std::vector<uint8_t> out(kSoundClipQueueLimit + 1);
    EXPECT_FALSE(clip->PopStreamedBlock(out.data(), kSoundClipQueueLimit + 1));
    EXPECT_TRUE(clip->PopStreamedBlock(out.data(), 3));
    EXPECT_EQ(out[2], block[2]);
    EXPECT_TRUE(clip->PopStreamedBlock(out.data(), kSoundClipQueueLimit - 3));
    EXPECT_EQ(out[0], block[3]);
    // Three of the queued bytes are already out, so this pop returns the limit minus 3, and its
    // last byte is at the limit minus 4.
    EXPECT_EQ(out[kSoundClipQueueLimit - 4], 0xEE);
    EXPECT_FALSE(clip->PopStreamedBlock(out.data(), 1));
    EXPECT_TRUE(clip->PushStreamedBlock(two, 2));
    // The two bytes just pushed are dropped, so even a request for a single byte fails afterwards.
    clip->ClearStreamedBlocks();
    EXPECT_FALSE(clip->PopStreamedBlock(out.data(), 1));
}

TEST_F(SoundClipCallbackTest, TheDecoderCallbackWaitsForEnoughQueuedBytes) {
    SoundClip* clip = NewClip();
    const std::vector<uint8_t> wav = Pcm16Wav(1, 22050, std::vector<int16_t>(64, 100));
    // The WAV is there to give the clip a sound to pass to the callback. The bytes read below come
    // from the queue, not from these samples.
    ASSERT_TRUE(clip->SetEncodedData(wav.data(), static_cast<uint32_t>(wav.size()), false, false,
                                     kSoundClipDecompressOnLoad, false, kAudioSoundTypeWav, 0));
    AudioSound* sound = clip->GetSound();
    ASSERT_NE(sound, nullptr);
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(clip->PushStreamedBlock(block, 8));
    uint8_t out[8] = {};
    EXPECT_EQ(SoundClip::ReadSamplesFromSourceCallback(sound, out, 6), kAudioOk);
    EXPECT_EQ(out[5], 6);
    // Two of the eight bytes are left, too few for six. The refusal takes nothing, so the next
    // request for two still gets 7 and 8.
    EXPECT_EQ(SoundClip::ReadSamplesFromSourceCallback(sound, out, 6), kAudioErrNotReady);
    EXPECT_EQ(SoundClip::ReadSamplesFromSourceCallback(sound, out, 2), kAudioOk);
    EXPECT_EQ(out[1], 8);
}

/*
 * Supplies the helpers that sound tests share: an in-memory file whose failures a test can steer,
 * a fixture that creates and reads sounds, a temporary file on disk and generators of sample data.
 * Samples go from floats through the encoder into raw bytes, optionally behind a WAV header, and
 * then into the fixture's create calls. Created sounds are kept in a list and released at
 * teardown. Reading goes through a cursor under the audio library's lock, which is given up
 * briefly while a stream catches up.
 */
#include "tests/services/audio/sound_store_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "services/audio/wav_reader.h"
#include "services/os/os_shims.h"
#include "services/strings/utf8_to_utf16.h"
#include "services/sync/sync_lock.h"

namespace {

// Made anew by each open, so several opens of one file keep separate positions while sharing its
// bytes, flags and read count.
struct SteeredHandle {
    SteeredFile* file;
    uint32_t position;
};

// The name is not text but the address of a SteeredFile, cast by the test, so this callback must
// only be used with such a name. The file object has to outlive the handle, which points back to
// it.
AudioResult SteeredOpen(const char* name, int32_t, uint32_t* size, void** handle, void** userData) {
    auto* file = reinterpret_cast<SteeredFile*>(const_cast<char*>(name));
    if (file->openResult != kAudioOk)
        return file->openResult;
    *size = static_cast<uint32_t>(file->bytes.size());
    *handle = new SteeredHandle{file, 0};
    *userData = file;
    return kAudioOk;
}
AudioResult SteeredClose(void* handle, void*) {
    delete static_cast<SteeredHandle*>(handle);
    return kAudioOk;
}
AudioResult SteeredRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*) {
    auto* h = static_cast<SteeredHandle*>(handle);
    // Counted before the not-ready check, so refused attempts show up in the total as well.
    ++h->file->reads;
    *bytesRead = 0;
    if (h->file->notReady)
        return kAudioErrNotReady;
    // The seek callback keeps the position within the file, so the subtraction cannot wrap. With
    // 10 bytes, position 8 and a request for 4, two bytes are copied.
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(h->file->bytes.size()) - h->position);
    std::memcpy(buffer, h->file->bytes.data() + h->position, n);
    h->position += n;
    *bytesRead = n;
    // A short read delivers its bytes and still reports the end of file. A request that stops
    // exactly at the end returns kAudioOk.
    return n < size ? kAudioErrFileEof : kAudioOk;
}
AudioResult SteeredSeek(void* handle, uint32_t position, void*) {
    auto* h = static_cast<SteeredHandle*>(handle);
    // Seeking to the size itself is allowed; the next nonempty read then gets 0 bytes and the
    // end-of-file result.
    if (!h->file->canSeek || position > h->file->bytes.size())
        return kAudioErrFileCouldNotSeek;
    h->position = position;
    return kAudioOk;
}

} // namespace

void SteeredFile::SetCallbacks(AudioCreateSoundInfo* info) {
    info->fileOpen = SteeredOpen;
    info->fileClose = SteeredClose;
    info->fileRead = SteeredRead;
    info->fileSeek = SteeredSeek;
}

void SoundStoreTest::TearDown() {
    // Sounds are released before the base class teardown runs.
    for (AudioSound* sound : sounds_)
        FMOD_Sound_Release(sound);
    AudioTestSystem::TearDown();
}

AudioCreateSoundInfo SoundStoreTest::Info() {
    AudioCreateSoundInfo info = {};
    info.size = sizeof(info);
    return info;
}

AudioCreateSoundInfo SoundStoreTest::PcmInfo(int32_t format, int32_t channels, int32_t rate,
                                             uint32_t length) {
    AudioCreateSoundInfo info = Info();
    info.format = format;
    info.channels = channels;
    info.defaultFrequency = rate;
    info.length = length;
    return info;
}

// The bytes are passed through the name parameter, so their size has to travel in info.length. A
// length the caller has set is kept, which lets a test state a different one.
AudioSound* SoundStoreTest::Create(const std::vector<uint8_t>& bytes, AudioMode mode,
                                   AudioCreateSoundInfo info, AudioResult* result) {
    if (info.length == 0)
        info.length = static_cast<uint32_t>(bytes.size());
    return CreateNamed(reinterpret_cast<const char*>(bytes.data()), mode, &info, result);
}

AudioSound* SoundStoreTest::CreateNamed(const char* name, AudioMode mode, AudioCreateSoundInfo* info,
                                        AudioResult* result) {
    AudioSound* sound = nullptr;
    const AudioResult created = FMOD_System_CreateSound(system_, name, mode, info, &sound);
    if (result != nullptr)
        *result = created;
    // Only a successful create is listed for release; a failed one must leave the output pointer
    // null.
    if (created == kAudioOk)
        sounds_.push_back(sound);
    else
        EXPECT_EQ(sound, nullptr);
    return sound;
}

// Returns interleaved samples, possibly fewer than asked for: reading stops at the sound's end or
// after five seconds, so a stalled stream cannot hang the test. Without a cursor the result is
// empty.
std::vector<float> SoundStoreTest::ReadFrames(AudioSound* sound, uint32_t frames, bool loop) {
    SyncLockScope lock(AudioLibraryLock());
    const int32_t channels = AudioSoundChannels(sound);
    std::unique_ptr<AudioSoundCursor> cursor = AudioSoundOpenCursor(sound);
    std::vector<float> out;
    if (!cursor)
        return out;
    out.resize(static_cast<size_t>(frames) * channels);
    const bool stream = AudioSoundIsStream(sound);
    const uint32_t length = AudioSoundLengthFrames(sound);
    uint32_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < frames && !cursor->Ended() && std::chrono::steady_clock::now() < deadline) {
        const uint32_t before = cursor->Position();
        // Writes at the count of accepted frames, so the next read overwrites any silence that was
        // not counted.
        const uint32_t got = cursor->Read(&out[static_cast<size_t>(done) * channels],
                                          std::min<uint32_t>(frames - done, 4096), loop);
        // A stream gives silence after its frames while its thread is behind: only the frames
        // that moved the cursor (across the loop point too) count.
        uint32_t moved = got;
        if (stream) {
            const uint32_t after = cursor->Position();
            // A position that went backwards has crossed the loop point: with length 1000, going
            // from 990 to 6 is 6 + 1000 - 990 = 16 frames.
            moved = std::min(got, after >= before ? after - before : after + length - before);
        }
        done += moved;
        if (moved == 0 && got != 0) {
            // Sleeping with the lock held would keep out other threads that need it. It must be
            // taken again before going on, because the cursor is used under it and the scope
            // object gives it up at the end.
            AudioLibraryLock().Leave();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AudioLibraryLock().Enter();
        }
    }
    out.resize(static_cast<size_t>(done) * channels);
    return out;
}

int32_t SoundStoreTest::Channels(AudioSound* sound) {
    int32_t channels = 0;
    EXPECT_EQ(FMOD_Sound_GetFormat(sound, nullptr, nullptr, &channels, nullptr), kAudioOk);
    return channels;
}

uint32_t SoundStoreTest::Length(AudioSound* sound, uint32_t unit) {
    uint32_t length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sound, &length, unit), kAudioOk);
    return length;
}

// The name is UTF-8 and may leave ASCII: it is written and removed by its UTF-16 form, which is
// what Windows takes.
TemporaryFile::TemporaryFile(const std::string& name, const std::vector<uint8_t>& bytes) : path_(name) {
    Utf8ToUtf16(path_.data(), path_.size(), wide_);
    if (std::FILE* file = OsOpenFileUtf16(wide_.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

TemporaryFile::~TemporaryFile() {
#ifdef _WIN32
    // wchar_t is 16 bits wide on Windows, so the UTF-16 string can be passed as it is.
    _wremove(reinterpret_cast<const wchar_t*>(wide_.c_str()));
#else
    std::remove(path_.c_str());
#endif
}

// Every channel gets the same sine, starting at zero, in interleaved order.
std::vector<float> ToneSamples(int32_t channels, int32_t rate, uint32_t frames, double frequency,
                               double amplitude) {
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (uint32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f) * channels + c] =
                static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency * f / rate));
    return samples;
}

std::vector<uint8_t> EncodeSamples(const std::vector<float>& samples, int32_t format, bool unsigned8) {
    std::vector<uint8_t> out;
    for (float v : samples) {
        // Only the integer formats use the clamped value; the float case stores the sample
        // unchanged, even beyond full scale.
        const double clamped = std::fmax(-1.0, std::fmin(v, 1.0));
        // Writes the low byte first, which gives little-endian output on any host.
        auto put = [&](int64_t value, int bytes) {
            for (int b = 0; b < bytes; ++b)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b)));
        };
        switch (format) {
        case kAudioFormatPcm8: {
            // Full scale is 128 but the largest signed value is 127, so +1.0 is capped while -1.0
            // gives -128 exactly. The wider formats cap in the same way. Unsigned output adds 128,
            // so silence becomes 128.
            const int64_t value = std::min<int64_t>(127, std::llround(clamped * 128.0));
            put(unsigned8 ? value + 128 : value, 1);
            break;
        }
        case kAudioFormatPcm16:
            put(std::min<int64_t>(32767, std::llround(clamped * 32768.0)), 2);
            break;
        case kAudioFormatPcm24:
            put(std::min<int64_t>(8388607, std::llround(clamped * 8388608.0)), 3);
            break;
        case kAudioFormatPcm32:
            put(std::min<int64_t>(2147483647, std::llround(clamped * 2147483648.0)), 4);
            break;
        default: {
            uint32_t word;
            std::memcpy(&word, &v, 4);
            put(word, 4);
        }
        }
    }
    return out;
}

std::vector<uint8_t> WavFile(const std::vector<uint8_t>& data, int32_t format, int32_t channels,
                             int32_t rate) {
    std::vector<uint8_t> file(kWavCanonicalHeaderSize);
    EXPECT_TRUE(WriteWavHeader(format, channels, rate, static_cast<uint32_t>(data.size()), file.data()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Each frame holds first plus its own index, so a test can tell from a sample which frame it got.
// Values wrap at 16 bits: after 32767 comes -32768.
std::vector<uint8_t> CountingPcm16(uint32_t frames, int16_t first) {
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        const uint16_t value = static_cast<uint16_t>(first + f);
        out[2 * f] = static_cast<uint8_t>(value);
        out[2 * f + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

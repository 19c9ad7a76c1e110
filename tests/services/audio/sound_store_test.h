#pragma once
// The fixture of the sound store's tests: the mixer's test system (initialised, so its stream thread
// runs) with helpers that make sounds and read their frames the way the mixer does (through a
// cursor). Every sound made through it is released in TearDown.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"
#include "tests/support/audio_test_system.h"

class SoundStoreTest : public AudioTestSystem {
protected:
    void TearDown() override;

    // A zeroed creation record with its size set.
    static AudioCreateSoundInfo Info();
    // A record for raw or user data.
    static AudioCreateSoundInfo PcmInfo(int32_t format, int32_t channels, int32_t rate, uint32_t length);

    // Creates a sound (from memory, the length taken from the bytes when info has none); null on
    // failure, with result set.
    AudioSound* Create(const std::vector<uint8_t>& bytes, AudioMode mode, AudioCreateSoundInfo info = Info(),
                       AudioResult* result = nullptr);
    AudioSound* CreateNamed(const char* name, AudioMode mode, AudioCreateSoundInfo* info = nullptr,
                            AudioResult* result = nullptr);
    // Up to frames frames through a new cursor (a stream is waited for while it is not ready).
    std::vector<float> ReadFrames(AudioSound* sound, uint32_t frames, bool loop = false);
    int32_t Channels(AudioSound* sound);
    uint32_t Length(AudioSound* sound, uint32_t unit);

private:
    std::vector<AudioSound*> sounds_;
};

// A caller's file behind the four file callbacks (the name handed to them is the object itself),
// whose answers a test steers: reads answer 54 while notReady is set, seeks 20 unless canSeek.
struct SteeredFile {
    std::vector<uint8_t> bytes;
    AudioResult openResult = kAudioOk;
    std::atomic<bool> notReady{false};
    bool canSeek = true;
    std::atomic<int> reads{0};

    void SetCallbacks(AudioCreateSoundInfo* info);
    const char* Name() const { return reinterpret_cast<const char*>(this); }
};

// The frames of a sine, interleaved, every channel alike.
std::vector<float> ToneSamples(int32_t channels, int32_t rate, uint32_t frames, double frequency,
                               double amplitude);
// Samples as a format stores them, little-endian; WAV's 8-bit samples are unsigned, sound memory's
// signed.
std::vector<uint8_t> EncodeSamples(const std::vector<float>& samples, int32_t format, bool unsigned8);
// A canonical WAV file of the encoded samples (float data gets the float tag).
std::vector<uint8_t> WavFile(const std::vector<uint8_t>& data, int32_t format, int32_t channels,
                             int32_t rate);
// 16-bit mono frames whose values count up from first (wrapping), so that any frame can be told.
std::vector<uint8_t> CountingPcm16(uint32_t frames, int16_t first = 0);

// A file in the test's temporary folder, removed when the object goes.
class TemporaryFile {
public:
    TemporaryFile(const std::string& name, const std::vector<uint8_t>& bytes);
    ~TemporaryFile();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::u16string wide_;
};

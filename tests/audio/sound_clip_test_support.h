#pragma once
// What the sound clip tests share: a started sound system on the stepped test output that renders
// only when asked, clips made per test, stream sources that arrive as the test says, and the stored
// form built by hand.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_stream_source.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/managers/manager_table.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/asset_store.h"
#include "services/audio/audio_library.h"
#include "services/serialization/serialization.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wav_bytes_builder.h"

#ifndef LODESTAR_AUDIO_FIXTURES
#error "the tests need the folder of the Ogg fixtures"
#endif

// Little-endian words of stored headers.
inline uint32_t LoadLe16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return LoadLe16(p) | (LoadLe16(p + 2) << 16);
}

inline std::vector<uint8_t> OggFixture(const char* name) {
    return ReadFileBytes(std::string(LODESTAR_AUDIO_FIXTURES) + "/" + name);
}

// 16-bit PCM WAV bytes of the given samples.
inline std::vector<uint8_t> Pcm16Wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    return WavBytesBuilder().Format(1, channels, rate, 16).Data(data).Finish();
}

// Encoded bytes that arrive progressively; the test moves the available count and the progress.
class FakeStreamSource : public AudioStreamSource {
public:
    FakeStreamSource(std::vector<uint8_t> bytes, const char* text) : bytes_(std::move(bytes)), text_(text) {
        available = static_cast<uint32_t>(bytes_.size());
    }
    void AddReference() override { ++references; }
    void Release() override { --references; }
    const uint8_t* Data() override { return bytes_.data(); }
    uint32_t AvailableBytes() override {
        EXPECT_GT(locks, 0) << "read without the source's lock";
        return available;
    }
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    float Progress() override { return progress; }
    const char* SourceText() override { return text_.c_str(); }

    // The library reads the source on its stream thread while the test looks on.
    std::atomic<uint32_t> available;
    std::atomic<float> progress{1.0f};
    std::atomic<int> references{0};
    std::atomic<int> locks{0};

private:
    std::vector<uint8_t> bytes_;
    std::string text_;
};

// The v4 native form of a clip, as the write pass lays it out.
struct StoredClip {
    std::string name = "clip";
    int32_t sampleFormat = 0;
    int32_t soundType = kAudioSoundTypeWav;
    uint8_t is3D = 1;
    uint8_t instanceFlag = 0;
    int32_t loadType = kSoundClipDecompressOnLoad;
    std::vector<uint8_t> bytes;
    // Instead of the bytes: a (size, offset) pair into the reader's out-of-line region.
    bool outOfLine = false;
    uint32_t outOfLineOffset = 0;

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto put = [&](const void* p, size_t n) {
            out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        auto align = [&] { out.resize((out.size() + 3) & ~size_t{3}, 0); };
        const uint32_t nameLength = static_cast<uint32_t>(name.size());
        put(&nameLength, 4);
        put(name.data(), name.size());
        align();
        put(&sampleFormat, 4);
        put(&soundType, 4);
        put(&is3D, 1);
        put(&instanceFlag, 1);
        align();
        put(&loadType, 4);
        const uint32_t count = static_cast<uint32_t>(bytes.size());
        put(&count, 4);
        if (outOfLine)
            put(&outOfLineOffset, 4);
        else
            put(bytes.data(), bytes.size());
        align();
        return out;
    }
};

// An object store whose reload reads one stored clip form into the clip it is asked about: a
// sample clip freed its bytes, so a restart needs the store to make its sound again.
class ReloadingStore : public ObjectStore {
public:
    explicit ReloadingStore(std::vector<uint8_t> stored) : stored_(std::move(stored)) {
        SetCurrentObjectStore(this);
    }
    ~ReloadingStore() override { SetCurrentObjectStore(nullptr); }
    BaseObject* GetObjectById(ObjectId) override { return nullptr; }
    BaseObject* LoadObjectById(ObjectId) override { return nullptr; }
    bool IsLoadable(ObjectId) override { return false; }
    void ForgetObject(ObjectId, int32_t) override {}
    bool ReloadObject(BaseObject* object) override {
        ++reloads;
        BufferedReader reader;
        reader.OpenMemory(stored_.data(), static_cast<uint32_t>(stored_.size()), "reloaded clip");
        NativeReadPass pass(reader);
        object->VisitFields(pass);
        // As the engine's store: the post-load hook follows every reload.
        object->PostLoad(kPostLoadAfterRead);
        return !reader.Failed();
    }
    void StoredReferenceToId(const StoredReference*, ObjectId* result) override { *result = 0; }
    void IdToStoredReference(ObjectId, StoredReference* reference) override { *reference = {0, 0}; }

    int reloads = 0;

private:
    std::vector<uint8_t> stored_;
};

class SoundClipTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        AudioLibrary::SetSteppedFramesPerUpdate(0);
        AudioLibrary::EnableCallLog(false);
        Start();
        system_ = sound_;
    }

    // A registered clip: restarts find it among the live clips, the scene's teardown frees it.
    SoundClip* NewClip() { return static_cast<SoundClip*>(NewObject(SoundClip::kTypeId)); }
    // A registered clip (restarts find it among the live clips) holding a WAV of samples.
    SoundClip* WavClip(const std::vector<int16_t>& samples, uint16_t channels, bool is3D,
                       int32_t loadType = kSoundClipDecompressOnLoad) {
        SoundClip* clip = NewClip();
        const std::vector<uint8_t> wav = Pcm16Wav(channels, 48000, samples);
        EXPECT_TRUE(clip->SetEncodedData(wav.data(), static_cast<uint32_t>(wav.size()), is3D, false, loadType,
                                         false, kAudioSoundTypeWav, 0));
        return clip;
    }
    // A registered clip of a mono 440 Hz Ogg tone kept compressed: it streams from its own bytes,
    // which it keeps, so a restart makes its sound again without the object store.
    SoundClip* StreamedOggClip() {
        SoundClip* clip = NewClip();
        const std::vector<uint8_t> ogg = OggFixture("tone_440_mono.ogg");
        EXPECT_TRUE(clip->SetEncodedData(ogg.data(), static_cast<uint32_t>(ogg.size()), false, false,
                                         kSoundClipCompressedInMemory, false, kAudioSoundTypeOggVorbis, 0));
        return clip;
    }
    // A clip holding the stored form, read natively (no sound is made).
    SoundClip* ReadClip(const StoredClip& stored) {
        SoundClip* clip = NewClip();
        const std::vector<uint8_t> bytes = stored.Build();
        BufferedReader reader;
        reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "stored clip");
        NativeReadPass pass(reader);
        clip->VisitFields(pass);
        EXPECT_FALSE(reader.Failed());
        return clip;
    }
    // Mixes frames now and answers what was rendered (interleaved, output channels).
    std::vector<float> Render(uint32_t frames) {
        EXPECT_EQ(AudioLibrary::RenderFrames(system_->GetLibrarySystem(), frames), kAudioOk);
        std::vector<float> samples;
        int32_t channels = 0;
        AudioLibrary::TakeRenderedOutput(system_->GetLibrarySystem(), &samples, &channels);
        return samples;
    }
    // The peak of what is heard once a stream's thread has filled it: a few frames at a time, with
    // a pause before each, until something is heard (0 when nothing is within a second).
    float PeakOnceStreamed() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            float peak = 0.0f;
            for (float s : Render(32))
                peak = std::max(peak, std::fabs(s));
            if (peak > 0.0f)
                return peak;
        }
        return 0.0f;
    }
    static bool IsPlaying(AudioChannel* channel) {
        AudioBool playing = 0;
        FMOD_Channel_IsPlaying(channel, &playing);
        return playing != 0;
    }

    // Outlives the clips, which let go of their sources when destroyed.
    FakeStreamSource& NewSource(std::vector<uint8_t> bytes, const char* text) {
        sources_.push_back(std::make_unique<FakeStreamSource>(std::move(bytes), text));
        return *sources_.back();
    }

    std::vector<std::unique_ptr<FakeStreamSource>> sources_;
    SoundSystem* system_ = nullptr;
};

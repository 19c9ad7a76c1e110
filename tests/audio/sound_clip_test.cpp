// Sound clips over the audio library: how each kind of clip opens its sound, what it plays, the
// stream instances of simultaneous playbacks, reloads after a restart and the resource file's
// streamed range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "services/asset_store/serialized_file_format.h"
#include "services/asset_store/serialized_file_store.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

// Checks clips at several depths: the open mode and creation record they would hand to the
// library, the sound and stream instances they hold once opened, and the samples that reach the
// output. ReadClip visits a stored form without making a sound, while SetEncodedData, reached
// through WavClip and StreamedOggClip, opens one at once; an attached source or decoder may have
// to wait for PrepareSourceForPlay. The fixture turns automatic stepping off, so a test must play,
// unpause and then render to hear anything. The current object store and the channel reuse hook
// live outside the clips, so a test that sets them also puts them back. kBase holds the mode bits
// shared by every row of the first table.
constexpr AudioMode kBase = FMOD_3D_CUSTOMROLLOFF | FMOD_MPEGSEARCH | FMOD_SOFTWARE | FMOD_LOOP_NORMAL;

// Works over interleaved samples of all channels alike. An empty render gives 0, the same as
// silence, and fmax drops a NaN operand, so a NaN sample does not show in the result.
float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::fmax(peak, std::fabs(s));
    return peak;
}

} // namespace

// Adds nothing of its own: the tests get their own suite name and keep the set-up and clip
// builders of SoundClipTest.
class SoundClipPlayTest : public SoundClipTest {};

TEST_F(SoundClipPlayTest, EachKindOfClipOpensWithItsModeAndCreationRecord) {
    FakeStreamSource& source = NewSource(OggFixture("tone_440_mono.ogg"), "music.ogg");
    // Half arrived and not progressive, so attaching this source in the last row makes no sound.
    // The row looks at the mode and record alone.
    source.progress = 0.5f;
    struct Case {
        const char* name;
        std::function<SoundClip*()> make;
        AudioMode mode;
        // Bytes, not samples: the stored size for encoded clips, 0 for a stream source, and frames
        // * channels * 4 for script clips, for example 1000 * 2 * 4 = 8000.
        uint32_t length;
        uint32_t fileOffset;
        bool scriptCallbacks;
    };
    // The 100 zero bytes are no valid WAV or Ogg. That is enough here, because the rows expect the
    // mode and record to follow from the stored type, load type and 3D flag, and nothing asks the
    // library to open the data.
    auto stored = [&](int32_t type, int32_t loadType, uint8_t is3D) {
        StoredClip s;
        s.soundType = type;
        s.loadType = loadType;
        s.is3D = is3D;
        s.sampleFormat = kAudioFormatPcm16;
        s.bytes = std::vector<uint8_t>(100, 0);
        return s;
    };
    const Case cases[] = {
        {"WAV decompressed, 3D", [&] { return ReadClip(stored(20, 0, 1)); },
         kBase | FMOD_3D | FMOD_OPENMEMORY, 100, 0, false},
        {"WAV kept compressed, 2D", [&] { return ReadClip(stored(20, 1, 0)); },
         kBase | FMOD_2D | FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE, 100, 0, false},
        {"Ogg kept compressed: streamed from memory", [&] { return ReadClip(stored(14, 1, 1)); },
         kBase | FMOD_3D | FMOD_OPENMEMORY | FMOD_CREATESTREAM, 100, 0, false},
        {"Ogg decompressed", [&] { return ReadClip(stored(14, 0, 1)); }, kBase | FMOD_3D | FMOD_OPENMEMORY,
         100, 0, false},
        {"MPEG decompressed", [&] { return ReadClip(stored(13, 0, 1)); },
         kBase | FMOD_3D | FMOD_OPENMEMORY | FMOD_ACCURATETIME, 100, 0, false},
        {"tracker module kept compressed", [&] { return ReadClip(stored(10, 1, 1)); },
         kBase | FMOD_3D | FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME, 100, 0, false},
        {"raw kept compressed: streamed", [&] { return ReadClip(stored(16, 1, 1)); },
         kBase | FMOD_3D | FMOD_OPENMEMORY | FMOD_CREATESTREAM, 100, 0, false},
        {"streamed from the resource file",
         [&] {
             StoredClip s = stored(20, 2, 1);
             // Build now writes the size 100 and the offset 8 in place of the bytes, so the reader
             // needs a region to resolve the pair against.
             s.outOfLine = true;
             s.outOfLineOffset = 8;
             const std::vector<uint8_t> bytes = s.Build();
             const std::vector<uint8_t> region(200, 0);
             // ReadClip cannot be used for this row: the resource path and the region must be set
             // on the reader before the clip visits its fields.
             BufferedReader reader;
             reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "stored clip");
             reader.SetResourceFilePath("level.lssf");
             // The region is 200 bytes long and starts at 4000 in the resource file. The clip's
             // range begins 8 bytes into it, so the expected file offset is 4000 + 8 = 4008. The
             // mode has no FMOD_OPENMEMORY, since the library reads a file range.
             reader.SetOutOfLineData(region.data(), 200, 4000);
             SoundClip* clip = NewClip();
             NativeReadPass pass(reader);
             clip->VisitFields(pass);
             return clip;
         },
         kBase | FMOD_3D | FMOD_CREATESTREAM, 100, 4008, false},
        {"script stream",
         [&] {
             SoundClip* clip = NewClip();
             // The last two arguments are 3D and streamed, as the expected modes show: false, true
             // gives FMOD_2D with FMOD_CREATESTREAM, and the next row's true, false gives FMOD_3D
             // without it.
             clip->InitScriptClip("synth", 1000, 2, 44100, false, true);
             return clip;
         },
         kBase | FMOD_2D | FMOD_OPENUSER | FMOD_CREATESTREAM, 1000 * 2 * 4, 0, true},
        {"script sample",
         [&] {
             SoundClip* clip = NewClip();
             clip->InitScriptClip("synth", 10, 1, 8000, true, false);
             return clip;
         },
         kBase | FMOD_3D | FMOD_OPENUSER, 10 * 1 * 4, 0, true},
        {"a stream source",
         [&] {
             SoundClip* clip = NewClip();
             clip->SetStreamSourceObject(&source, nullptr, false, 0);
             return clip;
         },
         kBase | FMOD_3D | FMOD_CREATESTREAM, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClip* clip = c.make();
        EXPECT_EQ(clip->ComputeOpenMode(), c.mode);
        AudioCreateSoundInfo info;
        // The junk fill proves that FillCreateSoundInfo writes the checked fields itself, the zero
        // and null ones included. FMOD would act on a stray callback pointer or length.
        std::memset(&info, 0xCD, sizeof(info));
        clip->FillCreateSoundInfo(&info);
        // Written as a plain number because sizeof would follow a change of the struct's layout
        // unnoticed.
        EXPECT_EQ(info.size, 136);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.fileOffset, c.fileOffset);
        EXPECT_EQ(info.channels, clip->GetChannelCount());
        EXPECT_EQ(info.defaultFrequency, clip->GetFrequency());
        EXPECT_EQ(info.format, clip->GetSampleFormat());
        // FMOD's PCM callbacks receive the sound and not the clip, so user data is the way back
        // from one to the other.
        EXPECT_EQ(info.userData, clip);
        EXPECT_EQ(info.suggestedSoundType, clip->GetSoundType());
        // Both callbacks go with FMOD_OPENUSER: the library asks a script clip for its PCM, while
        // the other kinds must leave them null.
        EXPECT_EQ(info.pcmReadCallback != nullptr, c.scriptCallbacks);
        EXPECT_EQ(info.pcmSetPositionCallback != nullptr, c.scriptCallbacks);
        EXPECT_EQ(info.decodeBufferSize, 0u);
        EXPECT_EQ(info.fileOpen, nullptr);
    }
}

TEST_F(SoundClipPlayTest, ASampleClipFreesItsBytesAndPlaysFromItsOwnSound) {
    // WavClip fixes the rate at 48000 Hz, so 4800 mono samples last 0.1 s. The level is 16384 /
    // 32768 = 0.5 of full scale, well above the 0.2 asked for at the end.
    SoundClip* clip = WavClip(std::vector<int16_t>(4800, 16384), 1, false);
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_TRUE(clip->GetAudioBytes().empty()) << "the library keeps its own copy";
    EXPECT_EQ(clip->GetSourceState(), kSoundClipSourceReady);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetFrequency(), 48000);
    EXPECT_EQ(clip->GetBitsPerSample(), 16);
    EXPECT_EQ(clip->GetLengthSamples(), 4800);
    EXPECT_FLOAT_EQ(clip->GetLengthSeconds(), 0.1f);
    // 4800 samples of 2 bytes make 9600, and any figure from there up passes, because the library
    // may count its own bookkeeping too.
    EXPECT_GT(clip->GetMemoryUse(), 4800 * 2 - 1);
    // A loaded sample can sound on many channels at once, so no instance per playback is needed;
    // the count is for streams.
    EXPECT_EQ(clip->GetInstanceCount(), 0u);

    AudioChannel* channel = clip->PlayPaused(nullptr);
    ASSERT_NE(channel, nullptr);
    AudioBool paused = 0;
    FMOD_Channel_GetPaused(channel, &paused);
    EXPECT_TRUE(paused);
    AudioMode mode = 0;
    FMOD_Channel_GetMode(channel, &mode);
    EXPECT_NE(mode & FMOD_2D, 0u);
    EXPECT_EQ(Peak(Render(256)), 0.0f) << "nothing is heard while paused";
    // The silent render has already taken its output, so the next peak covers only frames mixed
    // after this call.
    FMOD_Channel_SetPaused(channel, 0);
    EXPECT_GT(Peak(Render(256)), 0.2f);
}

TEST_F(SoundClipPlayTest, StreamedClipsPlayOneInstancePerPlaybackAndReuseEndedOnes) {
    // Static so that the hook's lambda can reach it without a capture. It keeps its contents if
    // the test runs again in the same process, hence the clear.
    static std::vector<AudioChannel*> reused;
    reused.clear();
    SetSoundClipChannelReuseHook([](AudioChannel* channel) { reused.push_back(channel); });
    SoundClip* clip = StreamedOggClip();
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetInstanceCount(), 1u) << "the first stream waits for its first playback";
    EXPECT_FALSE(clip->GetAudioBytes().empty()) << "a stream reads the bytes as it plays";

    AudioChannel* first = clip->PlayPaused(nullptr);
    // The first playback takes the waiting stream. This one finds it busy, although it is only
    // paused, and has to open another, which brings the count from 1 to 2.
    AudioChannel* second = clip->PlayPaused(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(clip->GetInstanceCount(), 2u);
    AudioSound* firstSound = nullptr;
    AudioSound* secondSound = nullptr;
    FMOD_Channel_GetCurrentSound(first, &firstSound);
    FMOD_Channel_GetCurrentSound(second, &secondSound);
    EXPECT_NE(firstSound, secondSound) << "two playbacks at once need two streams";
    EXPECT_TRUE(reused.empty());

    // An ended stream stays with the clip for the next playback. Without this stop both streams
    // would be busy and the third playback would need a stream of its own.
    FMOD_Channel_Stop(first);
    AudioChannel* third = clip->PlayPaused(nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(clip->GetInstanceCount(), 2u) << "the ended stream is played again";
    AudioSound* thirdSound = nullptr;
    FMOD_Channel_GetCurrentSound(third, &thirdSound);
    EXPECT_EQ(thirdSound, firstSound);
    // The hook is given the old channel, not the new one: a holder of first must let go of it,
    // because its stream now plays on third.
    EXPECT_EQ(reused, std::vector<AudioChannel*>{first}) << "whoever held the ended channel is told";
    SetSoundClipChannelReuseHook(nullptr);

    clip->ReleaseSound();
    EXPECT_EQ(clip->GetInstanceCount(), 0u);
    // FMOD counts a paused channel as playing, so false means that second was really stopped.
    // IsPlaying starts from 0, so a handle that is no longer valid also reads as not playing.
    EXPECT_FALSE(IsPlaying(second)) << "releasing stops every instance";
    EXPECT_EQ(clip->GetSound(), nullptr);
}

TEST_F(SoundClipPlayTest, ARestartReloadsFreedBytesFromTheAssetStore) {
    // 480 interleaved samples over 2 channels are 240 frames, which is the length expected after
    // the reload.
    const std::vector<int16_t> samples(480, 8000);
    SoundClip* clip = WavClip(samples, 2, true);
    ASSERT_TRUE(clip->GetAudioBytes().empty());
    StoredClip stored;
    stored.soundType = kAudioSoundTypeWav;
    // The clip was made 3D, but the reload reads this flag into it and it comes back 2D. A 3D
    // channel without an emitter would roll off and spoil the peak check.
    stored.is3D = 0;
    stored.bytes = Pcm16Wav(2, 48000, samples);
    // The store makes itself current on construction and clears that on destruction, so it must
    // exist before the restart.
    ReloadingStore store(stored.Build());

    system_->Reinitialize();
    EXPECT_EQ(store.reloads, 1);
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetLengthSamples(), 240);
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    EXPECT_GT(Peak(Render(128)), 0.05f);

    // A clip that still holds its bytes (a stream) is not read again.
    SoundClip* streamed = StreamedOggClip();
    // Called directly, without a second restart. The sample clip goes to the store again, taking
    // the count from 1 to 2; the stream makes its sound from the bytes it kept and leaves the
    // count there.
    clip->ReloadAfterReinit();
    streamed->ReloadAfterReinit();
    EXPECT_EQ(store.reloads, 2);
    EXPECT_NE(streamed->GetSound(), nullptr);
}

TEST_F(SoundClipPlayTest, AStreamedRangeIsPlayedFromTheStoreFile) {
    // Named after the running test, so tests that share a working folder do not write the same
    // file.
    const std::string path =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".lssf";
    std::vector<int16_t> samples(4800);
    // Every sample has the magnitude 12000 / 32768, about 0.37, so the sound has no quiet stretch
    // that could miss the 0.1 peak below.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 2 != 0 ? 12000 : -12000);
    const std::vector<uint8_t> wav = Pcm16Wav(1, 48000, samples);
    // The out-of-line region holds some other array first, then the clip's WAV.
    std::vector<uint8_t> region(32, 0x11);
    region.insert(region.end(), wav.begin(), wav.end());
    StoredClip stored;
    stored.name = "ambience";
    stored.loadType = kSoundClipStreamFromFile;
    // With outOfLine set, Build takes just the size from these bytes; the content comes from the
    // region.
    stored.bytes = wav;
    stored.outOfLine = true;
    stored.outOfLineOffset = 32;
    std::vector<uint8_t> data = stored.Build();
    // A spare clip whose fields are visited by a schema pass, so the type tree in the file follows
    // the fields the class has now.
    SoundClip* schema = NewClip();
    const TypeTree tree =
        SchemaWith([&](SchemaPass& p) { schema->VisitFields(p); }, SoundClip::StaticClassName());
    // The id 1 is the one looked up through IdForStoredObject below, and the flag marks the object
    // as having data in the out-of-line region.
    StoredObjectRecord record{1, SoundClip::kTypeId, 0, static_cast<uint32_t>(data.size()),
                              kStoredObjectUsesOutOfLine};
    ASSERT_TRUE(WriteSerializedFile(path.c_str(), {StoredClassTree{SoundClip::kTypeId, tree}}, {record}, {},
                                    data, region, false));

    SerializedFileStore store;
    // The glue and the current store must be in place before FindObjectById, which has to load the
    // clip from the file.
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    const int32_t file = store.OpenFile(path.c_str());
    ASSERT_NE(file, 0);
    auto* clip = static_cast<SoundClip*>(FindObjectById(store.IdForStoredObject(file, 1)));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetStreamPath().c_str(), path.c_str());
    EXPECT_EQ(clip->GetStreamSize(), wav.size());
    // The region's place in the file is the writer's choice, so it is read back and the clip's 32
    // bytes are added to it.
    SerializedFileContents contents;
    ASSERT_TRUE(ReadSerializedFile(path.c_str(), contents));
    EXPECT_EQ(clip->GetStreamOffset(), contents.outOfLineOffset + 32);
    ASSERT_NE(clip->GetSound(), nullptr) << "the post-load hook opened the range";
    EXPECT_EQ(clip->GetLengthSamples(), 4800);
    // A file stream counts the fixed stream buffer and not the sound's bytes, which stay in the
    // file.
    EXPECT_EQ(clip->GetMemoryUse(), static_cast<int32_t>(kSoundSystemStreamBufferBytes));
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    // Heard in 2D: a 3D channel rolls off through its emitter, and this one has none.
    FMOD_Channel_SetMode(channel, FMOD_2D);
    EXPECT_GT(PeakOnceStreamed(), 0.1f);
    // The clip goes first, while its store is current and its file exists: a stream may hold the
    // file open, and some platforms refuse to remove an open file.
    DestroyObjectLocked(clip);
    SetCurrentObjectStore(nullptr);
    std::remove(path.c_str());
}

TEST_F(SoundClipPlayTest, SourcesAreOpenedOnlyWhenTheyCanPlay) {
    SoundClip* clip = NewClip();
    FakeStreamSource& source = NewSource(OggFixture("tone_440_mono.ogg"), "music.ogg");
    source.progress = 0.5f;
    // The third argument tells whether the source may play before it is complete. With false the
    // call still succeeds at half progress, but no sound is made.
    ASSERT_TRUE(clip->SetStreamSourceObject(&source, nullptr, false, 0));
    EXPECT_EQ(clip->GetSound(), nullptr) << "a seekable source waits for all its bytes";
    EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeOggVorbis);
    // Asking too early does no damage: the state stays at must-create, so the same call can be
    // repeated until it succeeds.
    EXPECT_FALSE(clip->PrepareSourceForPlay());
    EXPECT_EQ(clip->GetSourceState(), kSoundClipSourceMustCreate);
    // The source has offered its full byte count since construction, so it is the progress
    // reaching 1 that lets the clip open.
    source.progress = 1.0f;
    EXPECT_TRUE(clip->PrepareSourceForPlay());
    EXPECT_EQ(clip->GetSourceState(), kSoundClipSourceReady);
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(clip->PrepareSourceForPlay()) << "a ready source is not rebuilt";
}

TEST_F(SoundClipPlayTest, SoundClipsAreClassEightyThreeUnderTheNamedAssets) {
    ASSERT_NE(IsClassRegistered(SoundClip::kTypeId), nullptr);
    EXPECT_EQ(GetBaseTypeId(SoundClip::kTypeId), NamedAsset::kTypeId);
    EXPECT_EQ(GetClassName(SoundClip::kTypeId), "SoundClip");
    // Made with a chosen memory category instead of through the fixture's NewClip, and destroyed
    // by hand at the end.
    SoundClip* clip = CreateSoundClip(kMemCategorySoundStreamQueue, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetMemoryCategory(), kMemCategorySoundStreamQueue);
    // The literal pins the number itself. Stored objects carry kTypeId, so comparing with the
    // constant would let it change unnoticed.
    EXPECT_EQ(clip->GetTypeId(), 83);
    EXPECT_TRUE(clip->Is3D()) << "clips are 3D unless told otherwise";
    EXPECT_EQ(clip->GetSourceState(), kSoundClipSourceMustCreate);
    DestroyObject(clip);
}

namespace {

// A decoder whose PCM the test pushes itself.
class FakeDecoder : public AudioDecoderSource {
public:
    // The block pushed later holds 4096 / 48000, about 0.085 s, so a clip length of 0.5 can come
    // only from here.
    float DurationSeconds() override { return 0.5f; }
    int32_t ChannelCount() override { return 1; }
    int32_t Frequency() override { return 48000; }
    void AttachChannel(AudioChannel*) override {}
};

} // namespace

TEST_F(SoundClipPlayTest, ADecoderStreamPlaysTheBlocksPushedIntoTheQueue) {
    SoundClip* clip = NewClip();
    FakeDecoder decoder;
    clip->SetStreamSource(&decoder);
    EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeRaw);
    EXPECT_EQ(clip->GetSampleFormat(), kAudioFormatPcm16);
    EXPECT_EQ(clip->GetSourceState(), kSoundClipSourceMustCreate);
    EXPECT_EQ(decoder.clip, clip);
    // Attaching the decoder settled the format but left the state at must-create; this call makes
    // the sound.
    ASSERT_TRUE(clip->PrepareSourceForPlay());
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->ComputeOpenMode() & FMOD_CREATESTREAM, FMOD_CREATESTREAM);
    EXPECT_FLOAT_EQ(clip->GetLengthSeconds(), 0.5f) << "the decoder knows the length";
    const std::vector<int16_t> block(4096, 16384);
    // The size is in bytes: 4096 * 2 = 8192. The block is queued before the channel starts, so
    // playback has something to reach.
    ASSERT_TRUE(clip->PushStreamedBlock(block.data(), static_cast<uint32_t>(block.size() * 2)));
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    FMOD_Channel_SetMode(channel, FMOD_2D); // no emitter to roll off through
    EXPECT_GT(PeakOnceStreamed(), 0.2f);
    // The decoder is a local that the clip points to, so the clip must be destroyed while the
    // decoder still exists.
    DestroyObjectLocked(clip);
    EXPECT_EQ(decoder.clip, nullptr) << "the clip lets go of its decoder";
}

TEST_F(SoundClipPlayTest, AProgressiveSourceIsPlayedFromAFreshSoundEveryTime) {
    SoundClip* clip = NewClip();
    FakeStreamSource& source = NewSource(OggFixture("tone_440_mono.ogg"), "radio.ogg");
    source.progress = 0.25f; // a progressive source plays before it is complete
    ASSERT_TRUE(clip->SetStreamSourceObject(&source, nullptr, true, 0));
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetInstanceCount(), 0u) << "a progressive stream cannot serve a second playback";
    AudioLibrary::EnableCallLog(true);
    // Empties the log, so that calls made before the loop cannot count towards the first playback.
    TakeCallNames();
    for (int playback = 0; playback < 2; ++playback) {
        SCOPED_TRACE(playback);
        ASSERT_NE(clip->PlayPaused(nullptr), nullptr);
        std::vector<std::string> calls;
        // Other library calls are left out, as the order of these three is the point: the old
        // sound is released before its replacement is created, and the new one is played. The
        // second round shows that this happens again.
        for (const std::string& name : TakeCallNames()) {
            if (name == "FMOD_Sound_Release" || name == "FMOD_System_CreateSound" ||
                name == "FMOD_System_PlaySound")
                calls.push_back(name);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"FMOD_Sound_Release", "FMOD_System_CreateSound",
                                                   "FMOD_System_PlaySound"}));
    }
}

TEST_F(SoundClipPlayTest, MemoryUseFollowsWhereTheDataIsKept) {
    const std::vector<uint8_t> ogg = OggFixture("tone_440_mono.ogg");
    const std::vector<uint8_t> wav = Pcm16Wav(1, 48000, std::vector<int16_t>(4800, 0));
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int32_t loadType;
        int32_t soundType;
        // True where the stream reads from the clip's own bytes, which must therefore stay; a
        // sample frees its bytes once the library has its copy.
        bool addsTheBytes;
    };
    const Case cases[] = {
        {"a decompressed WAV: the library's", &wav, kSoundClipDecompressOnLoad, kAudioSoundTypeWav, false},
        {"a compressed WAV sample: the library's", &wav, kSoundClipCompressedInMemory, kAudioSoundTypeWav,
         false},
        {"an Ogg stream from memory: the library's and the bytes", &ogg, kSoundClipCompressedInMemory,
         kAudioSoundTypeOggVorbis, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClip* clip = NewClip();
        ASSERT_TRUE(clip->SetEncodedData(c.bytes->data(), static_cast<uint32_t>(c.bytes->size()), false,
                                         false, c.loadType, false, c.soundType, 0));
        // The library's own figure serves as the baseline, so the test needs no fixed byte counts.
        uint32_t used = 0;
        ASSERT_EQ(FMOD_Sound_GetMemoryInfo(clip->GetSound(), kAudioMemoryAll, 0, &used, nullptr), kAudioOk);
        EXPECT_GT(used, 0u);
        // Capacity and not size: the clip reports what its vector has allocated.
        const uint32_t kept = c.addsTheBytes ? clip->GetAudioBytes().capacity() : 0u;
        EXPECT_EQ(static_cast<uint32_t>(clip->GetMemoryUse()), used + kept);
    }
    StoredClip unknown;
    // Matches none of the load types used above. The clip still reads without failure and reports
    // 0.
    unknown.loadType = 7;
    EXPECT_EQ(ReadClip(unknown)->GetMemoryUse(), 0);
}

// The stored form of sound clips: version 4 in every read pass, the streamed range kept in the
// resource file, and the upgrades of versions 1 to 3 in both byte orders.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/serialization/field_visitors.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

// Data written by versions 1 to 3: version 1 and 2 raw PCM (or Ogg bytes, index 5) under a legacy
// format index, version 3 encoded bytes with a decompress flag.
struct LegacyClip {
    int32_t version = 1;
    // One stored field with two meanings: a legacy index in versions 1 and 2, the sample format
    // itself in version 3.
    int32_t formatOrIndex = 0;
    int32_t soundType = kAudioSoundTypeWav; // version 3
    uint8_t is3D = 0;                       // version 3
    int32_t frequency = 22050;              // versions 1 and 2
    // Stored apart from the length of the data array, so the two can disagree. The repair test
    // relies on that.
    uint32_t byteCount = 0;                 // versions 1 and 2
    std::vector<uint8_t> data;
    uint8_t decompress = 0;

    // Version 1 stored the same number under another name. The tolerant pass works from the
    // schema, so the upgrade has to look for the right name for each version.
    const char* FrequencyName() const { return version == 1 ? "rate" : "frequency"; }

    // Describes the fields that the write overload below emits. The order, sizes and alignment of
    // the two must stay the same, because the tolerant pass finds its way through the bytes with
    // this schema.
    void VisitFields(SchemaPass& pass) {
        // A throwaway clip supplies the base part of the data. The qualified call visits the
        // fields of NamedAsset alone and leaves out those of the current sound clip, which the
        // legacy fields replace.
        SoundClip named(kMemCategoryGlobalNew, 0);
        named.NamedAsset::VisitFields(pass);
        VisitClassTop(pass, SoundClip::StaticTypeName(), this, [&] {
            pass.SetVersion(version);
            VisitSchemaLeaf(pass, "sampleFormat", kTypeNameIntA, &formatOrIndex, 4, 0x10);
            if (version == 3) {
                VisitSchemaLeaf(pass, "soundType", kTypeNameIntA, &soundType, 4, 0x10);
                VisitSchemaLeaf(pass, "is3D", kTypeNameBool, &is3D, 1, 0x10);
                pass.Align();
            } else {
                VisitSchemaLeaf(pass, FrequencyName(), kTypeNameIntA, &frequency, 4);
                VisitSchemaLeaf(pass, "audioByteCount", kTypeNameIntC, &byteCount, 4);
            }
            VisitByteArray(pass, "audioData", &data);
            VisitSchemaLeaf(pass, "decompressOnLoad", kTypeNameBool, &decompress, 1);
            pass.Align();
        });
    }
    // Writes the bytes without names. A field added to or moved in the schema overload has to
    // change here as well, or every later field would be read from the wrong place.
    void VisitFields(NativeWritePass& pass) {
        SoundClip named(kMemCategoryGlobalNew, 0);
        named.NamedAsset::VisitFields(pass);
        pass.Write(formatOrIndex);
        if (version == 3) {
            pass.Write(soundType);
            pass.Write(is3D);
            // The one-byte flag is padded so that the count of the data array after it starts on a
            // boundary.
            pass.Align();
        } else {
            pass.Write(frequency);
            pass.Write(byteCount);
        }
        // The array is its length followed by its bytes. With a declared byte count of 4000 and
        // six bytes of data, the stream holds 4000, then 6, then the six bytes.
        pass.Write(static_cast<uint32_t>(data.size()));
        if (!data.empty())
            pass.WriteBlock(data.data(), static_cast<uint32_t>(data.size()));
        pass.Align();
        pass.Write(decompress);
        pass.Align();
    }
};

// Copies the samples as they lie in memory, so the result is in this machine's byte order;
// ReadLegacy swaps it where the other order is wanted.
std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

} // namespace

class SoundClipStoredFormTest : public SoundClipTest {
protected:
    // The legacy data read tolerantly into a fresh clip, written in this machine's byte order or
    // (otherOrder) in the other one, whose raw PCM was then big-end first.
    SoundClip* ReadLegacy(LegacyClip legacy, bool otherOrder) {
        SoundClip* clip = NewClip();
        // The layout of today's clip, given to the pass next to the legacy one so that it can
        // match stored fields to current ones.
        const TypeTree current = SchemaWith([&](SchemaPass& p) { clip->VisitFields(p); });
        // Index 5 and version 3 hold encoded bytes, whose order does not depend on the machine, so
        // they stay as they are. Raw PCM is swapped by hand because the schema knows it as single
        // bytes, which a field-wise conversion does not reorder. The count is in samples: 16 bytes
        // are 8. The clip was passed by value, so the caller's data keeps its order for the
        // comparison.
        if (otherOrder && legacy.version != 3 && legacy.formatOrIndex != 5)
            SwapSampleBytes(legacy.data.data(), kAudioFormatPcm16,
                            static_cast<uint32_t>(legacy.data.size() / 2));
        const TypeTree tree = SchemaWith([&](SchemaPass& p) { legacy.VisitFields(p); });
        // Has to follow the swap above, since it copies the audio data into the stream.
        std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { legacy.VisitFields(p); });
        if (otherOrder)
            bytes = OtherByteOrder(tree, bytes);
        // The flag must agree with the conversion just done: without it, every number of more than
        // one byte would be read back to front.
        TolerantReadPass pass(tree, &current, bytes.data(), static_cast<uint32_t>(bytes.size()),
                              otherOrder ? kTransferOtherByteOrder : 0u, "legacy clip");
        clip->VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        return clip;
    }
};

TEST_F(SoundClipStoredFormTest, WritesTheDocumentedLayoutAndReadsItBackInEveryPass) {
    StoredClip stored;
    stored.name = "door";
    stored.sampleFormat = kAudioFormatPcm16;
    stored.soundType = kAudioSoundTypeOggVorbis;
    stored.is3D = 0;
    stored.instanceFlag = 1;
    stored.loadType = kSoundClipCompressedInMemory;
    stored.bytes = {1, 2, 3, 4, 5};
    SoundClip* source = ReadClip(stored);
    const std::vector<uint8_t> written = WriteWith([&](NativeWritePass& p) { source->VisitFields(p); });
    // The clip's own writer is compared byte for byte with a layout put together separately, so
    // the read passes below start from bytes known to be right and not merely from ones that match
    // their writer.
    EXPECT_EQ(written, stored.Build());

    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source->VisitFields(p); });
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        SoundClip* clip = NewClip();
        EXPECT_TRUE(ReadWith(kind, written, tree, [&](auto& pass) { clip->VisitFields(pass); }));
        EXPECT_STREQ(clip->GetName(), "door");
        EXPECT_EQ(clip->GetSampleFormat(), kAudioFormatPcm16);
        EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeOggVorbis);
        EXPECT_FALSE(clip->Is3D());
        EXPECT_EQ(clip->GetLoadType(), kSoundClipCompressedInMemory);
        ASSERT_EQ(clip->GetAudioBytes().size(), 5u);
        EXPECT_EQ(clip->GetAudioBytes()[4], 5);
        // The audio was stored inline, so there is no resource file to name, although the clip is
        // kept compressed.
        EXPECT_TRUE(clip->GetStreamPath().empty());
    }
}

// The data stays in the file when two things meet: the clip's load type is streaming and the
// reader has an out-of-line region. With either one missing, the bytes are read into the clip.
TEST_F(SoundClipStoredFormTest, StreamedDataIsLeftInTheResourceFile) {
    struct Case {
        const char* name;
        int32_t loadType;
        bool region;
        bool streamed;
    };
    const Case cases[] = {
        {"streamed, with a region", kSoundClipStreamFromFile, true, true},
        {"streamed, no region: read inline", kSoundClipStreamFromFile, false, false},
        {"in memory beside a region", kSoundClipDecompressOnLoad, true, false},
    };
    const std::vector<uint8_t> region(64, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredClip stored;
        stored.loadType = c.loadType;
        stored.bytes = {9, 8, 7, 6, 5, 4, 3, 2};
        // The stored form has to fit the case: the two rows that are read into memory keep their
        // eight bytes inline, and the streamed one refers to the region instead.
        stored.outOfLine = c.streamed;
        stored.outOfLineOffset = 16;
        const std::vector<uint8_t> bytes = stored.Build();
        BufferedReader reader;
        reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "stored clip");
        // Set before the fields are visited, because the streamed clip takes its path from the
        // reader during that visit.
        reader.SetResourceFilePath("content/level.lssf");
        if (c.region)
            reader.SetOutOfLineData(region.data(), static_cast<uint32_t>(region.size()), 1000);
        SoundClip* clip = NewClip();
        NativeReadPass pass(reader);
        clip->VisitFields(pass);
        EXPECT_FALSE(reader.Failed());
        // Nothing may be left over in either form, which shows that the fields around the audio
        // data were read at their right places.
        EXPECT_EQ(reader.Remaining(), 0u);
        if (c.streamed) {
            EXPECT_EQ(clip->GetStreamPath(), "content/level.lssf");
            // The region starts at 1000 in the file and the clip's data 16 bytes into it, which
            // gives 1016. The clip keeps a position in the whole file, not one within the region.
            EXPECT_EQ(clip->GetStreamOffset(), 1016u);
            EXPECT_EQ(clip->GetStreamSize(), 8u);
            EXPECT_TRUE(clip->GetAudioBytes().empty());
            // The reader notes the range as well, so what was left in the file can be asked of it
            // after the read.
            ASSERT_EQ(reader.StreamedRanges().size(), 1u);
            EXPECT_EQ(reader.StreamedRanges()[0].fileOffset, 1016u);
        } else {
            EXPECT_TRUE(clip->GetStreamPath().empty());
            EXPECT_EQ(clip->GetAudioBytes().size(), 8u);
        }
    }
}

// The legacy index settles the channel count, and the channel count settles whether the clip is
// 3D: mono is, stereo is not. The decompress flag picks the load type independently of both.
TEST_F(SoundClipStoredFormTest, LegacyRawPcmBecomesWavInBothByteOrders) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t index;
        uint8_t decompress;
        int32_t channels;
        int32_t loadType;
    };
    const Case cases[] = {
        {"version 1, index 1: mono", 1, 1, 0, 1, kSoundClipCompressedInMemory},
        {"version 1, index 2: mono", 1, 2, 1, 1, kSoundClipDecompressOnLoad},
        {"version 2, index 0: stereo", 2, 0, 0, 2, kSoundClipCompressedInMemory},
        {"version 2, index 4: stereo", 2, 4, 1, 2, kSoundClipDecompressOnLoad},
    };
    // Eight samples, 16 bytes. The two bytes of 0x0102 differ, so a swap that is missing or done
    // twice shows up, and -32768 covers the lower end of the range.
    const std::vector<int16_t> samples = {0x0102, -2, 0x7F00, 300, -32768, 5, 6, 7};
    for (const Case& c : cases) {
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (otherOrder ? ", other byte order" : ""));
            LegacyClip legacy;
            legacy.version = c.version;
            legacy.formatOrIndex = c.index;
            legacy.frequency = 11025;
            legacy.data = Pcm16Bytes(samples);
            legacy.byteCount = static_cast<uint32_t>(legacy.data.size());
            legacy.decompress = c.decompress;
            SoundClip* clip = ReadLegacy(legacy, otherOrder);
            EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeWav);
            EXPECT_EQ(clip->GetSampleFormat(), kAudioFormatPcm16);
            EXPECT_EQ(clip->GetChannelCount(), c.channels);
            EXPECT_EQ(clip->Is3D(), c.channels == 1);
            EXPECT_EQ(clip->GetFrequency(), 11025);
            EXPECT_EQ(clip->GetLoadType(), c.loadType);
            const GrowArray<uint8_t>& wav = clip->GetAudioBytes();
            // The upgrade puts a 44-byte WAV header in front of the 16 bytes of samples.
            ASSERT_EQ(wav.size(), 44u + 16u);
            EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
            EXPECT_EQ(LoadLe16(wav.data() + 22), c.channels);
            EXPECT_EQ(LoadLe32(wav.data() + 24), 11025u);
            // Bytes per second: 11025 frames of two-byte samples are 22050 for mono and 44100 for
            // stereo. The field at 32 is the size of one frame, 2 or 4 bytes.
            EXPECT_EQ(LoadLe32(wav.data() + 28), 11025u * 2u * c.channels);
            EXPECT_EQ(LoadLe16(wav.data() + 32), 2u * c.channels);
            EXPECT_EQ(LoadLe32(wav.data() + 40), 16u);
            // The local samples were never swapped, so equality in the second round means the
            // upgrade turned the data back into this machine's order.
            EXPECT_EQ(std::memcmp(wav.data() + 44, samples.data(), 16), 0) << "samples in this byte order";
        }
    }
}

TEST_F(SoundClipStoredFormTest, LegacyOggDataKeepsItsBytesAndTakesItsChannelsFromTheFirstPage) {
    const std::vector<uint8_t> ogg = OggFixture("tone_440_660_stereo.ogg");
    // In an Ogg Vorbis stream the first page opens with a 28-byte header, and the channel count
    // follows 11 bytes into the packet, at offset 39. The fixture has to reach past it.
    ASSERT_GT(ogg.size(), 40u);
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "other byte order" : "this byte order");
        LegacyClip legacy;
        legacy.version = 2;
        // Index 5 marks the data as Ogg, so no WAV header is added and the size stays that of the
        // fixture.
        legacy.formatOrIndex = 5;
        legacy.data = ogg;
        legacy.byteCount = static_cast<uint32_t>(ogg.size());
        SoundClip* clip = ReadLegacy(legacy, otherOrder);
        EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeOggVorbis);
        EXPECT_EQ(clip->GetChannelCount(), 2);
        EXPECT_FALSE(clip->Is3D());
        ASSERT_EQ(clip->GetAudioBytes().size(), ogg.size());
        EXPECT_EQ(std::memcmp(clip->GetAudioBytes().data(), ogg.data(), ogg.size()), 0);
    }
}

// The smaller of the declared count and the stored data wins: 4000 against 6 bytes reads 6, and 4
// against 6 reads 4, which is two samples.
TEST_F(SoundClipStoredFormTest, LegacyCountsAndIndicesOutsideTheDataAreRepaired) {
    struct Count {
        const char* name;
        uint32_t byteCount;
        uint32_t read;
    };
    const Count counts[] = {
        {"a byte count beyond the blob reads the blob", 4000, 6},
        {"a shorter byte count reads that many", 4, 4},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.name);
        LegacyClip legacy;
        legacy.formatOrIndex = 1;
        legacy.data = Pcm16Bytes({1, 2, 3});
        legacy.byteCount = c.byteCount;
        SoundClip* clip = ReadLegacy(legacy, false);
        ASSERT_EQ(clip->GetAudioBytes().size(), 44u + c.read);
        // The data size in the new header must be what was kept and not what was declared, or the
        // WAV would promise samples it does not hold.
        EXPECT_EQ(LoadLe32(clip->GetAudioBytes().data() + 40), c.read);
    }
    // One below the lowest index, one just above the Ogg index 5, and one far outside. Each logs
    // one error and leaves an empty clip with type and format 0, even though the data itself was
    // sound.
    for (int32_t index : {-1, 6, 40}) {
        SCOPED_TRACE(index);
        LogCapture log;
        LegacyClip legacy;
        legacy.formatOrIndex = index;
        legacy.data = Pcm16Bytes({1, 2, 3});
        legacy.byteCount = 6;
        SoundClip* clip = ReadLegacy(legacy, false);
        EXPECT_EQ(log.CountAt(kSoundClipLegacyFormatLine, kLogModeError), 1u);
        EXPECT_TRUE(clip->GetAudioBytes().empty());
        EXPECT_EQ(clip->GetSoundType(), 0);
        EXPECT_EQ(clip->GetSampleFormat(), 0);
    }
}

// Version 3 data is already encoded, so it passes through without a header or a swap. The old flag
// becomes a load type: set means decompress on load, clear means keep compressed in memory.
TEST_F(SoundClipStoredFormTest, VersionThreeKeepsItsBytesAndMapsTheDecompressFlag) {
    for (bool otherOrder : {false, true}) {
        for (uint8_t decompress : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(otherOrder ? "other order" : "this order") +
                         (decompress ? ", decompressed" : ", kept compressed"));
            LegacyClip legacy;
            legacy.version = 3;
            legacy.formatOrIndex = kAudioFormatPcm16;
            legacy.soundType = kAudioSoundTypeOggVorbis;
            legacy.is3D = 1;
            // Not real Ogg data; the upgrade just carries it along. The odd length makes the
            // padding after the array matter, because the decompress flag is stored behind it.
            legacy.data = {0x10, 0x20, 0x30};
            legacy.decompress = decompress;
            SoundClip* clip = ReadLegacy(legacy, otherOrder);
            EXPECT_EQ(clip->GetSampleFormat(), kAudioFormatPcm16);
            EXPECT_EQ(clip->GetSoundType(), kAudioSoundTypeOggVorbis);
            EXPECT_TRUE(clip->Is3D());
            EXPECT_EQ(clip->GetLoadType(),
                      decompress ? kSoundClipDecompressOnLoad : kSoundClipCompressedInMemory);
            ASSERT_EQ(clip->GetAudioBytes().size(), 3u);
            EXPECT_EQ(clip->GetAudioBytes()[2], 0x30);
        }
    }
}

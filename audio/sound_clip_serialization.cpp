// The stored form of SoundClip in the six passes, with the upgrades of versions 1 to 3.

#include <algorithm>

#include "audio/sound_clip.h"
#include "core/serialization/field_visitors.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"

namespace {

// The schema and the tolerant read share these names. The binary passes store no names and rely on
// field order alone.
constexpr const char* kFieldNameSampleFormat = "sampleFormat";
constexpr const char* kFieldNameSoundType = "soundType";
constexpr const char* kFieldNameIs3D = "is3D";
constexpr const char* kFieldNameInstanceFlag = "keepOutOfInstances";
constexpr const char* kFieldNameLoadType = "loadType";
constexpr const char* kFieldNameAudioData = "audioData";
// Fields of versions 1 to 3 only.
constexpr const char* kFieldNameFrequencyV1 = "rate";
constexpr const char* kFieldNameFrequencyV2 = "frequency";
constexpr const char* kFieldNameByteCount = "audioByteCount";
constexpr const char* kFieldNameDecompress = "decompressOnLoad";
constexpr uint32_t kFieldFlags = 0x10;

// Versions 1 and 2 stored raw data of six kinds; only the Ogg kind (5) kept its encoded bytes.
constexpr int32_t kLegacyKindCount = 6;
constexpr int32_t kLegacyOggKind = 5;
// Indexed by the kind that versions 1 and 2 kept in the sample format field. The entries must stay
// in step with kLegacySoundTypes, because ReadLegacyRawData uses one index for both.
constexpr int32_t kLegacySampleFormats[kLegacyKindCount] = {kAudioFormatPcm16, kAudioFormatPcm16,
                                                            kAudioFormatPcm16, kAudioFormatPcm16,
                                                            kAudioFormatPcm16, kAudioFormatNone};
constexpr int32_t kLegacySoundTypes[kLegacyKindCount] = {kAudioSoundTypeRaw, kAudioSoundTypeRaw,
                                                         kAudioSoundTypeRaw, kAudioSoundTypeRaw,
                                                         kAudioSoundTypeRaw, kAudioSoundTypeOggVorbis};

// A stored byte array by name into bytes, at most limit of them; false (bytes unchanged) when the
// field is missing.
bool ReadStoredBytes(TolerantReadPass& pass, const char* name, uint32_t limit, GrowArray<uint8_t>& bytes) {
    // A negative result means the field is missing. A stored length of 0 counts as found and
    // leaves bytes empty.
    const int32_t stored = pass.FindByteBlob(name);
    if (stored < 0)
        return false;
    // With 1000 bytes stored and a limit of 600, the first 600 are read.
    const uint32_t count = std::min(static_cast<uint32_t>(stored), limit);
    // The data goes into a temporary array and is swapped in after a complete read, so a failed
    // allocation or read also leaves bytes as they were.
    GrowArray<uint8_t> read(bytes.category());
    if (!read.Resize(count) || !pass.ReadByteBlob(count, read.data()))
        return false;
    bytes.Swap(read);
    return true;
}

// The legacy decompress flag: data kept compressed unless it was set.
int32_t LoadTypeFromLegacyFlag(TolerantReadPass& pass) {
    // Starting from 0 means that a flag the pass leaves untouched selects compressed in memory.
    uint8_t decompress = 0;
    pass.VisitFlag(&decompress, kFieldNameDecompress, kTypeNameBool, 0);
    return decompress ? kSoundClipDecompressOnLoad : kSoundClipCompressedInMemory;
}

} // namespace

// --- Schema -------------------------------------------------------------------------------------

void SoundClip::VisitFields(SchemaPass& pass) {
    // The base class fields come first in every pass of this class, and the order must agree
    // between them.
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSoundClipVersion);
        VisitSchemaLeaf(pass, kFieldNameSampleFormat, kTypeNameIntA, &sampleFormat_, 4, kFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameSoundType, kTypeNameIntA, &soundType_, 4, kFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameIs3D, kTypeNameBool, &is3D_, 1, kFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameInstanceFlag, kTypeNameBool, &instanceFlag_, 1, kFieldFlags);
        // The two one-byte flags are padded before the next four-byte field. The binary read and
        // write align at the same point.
        pass.Align();
        VisitSchemaLeaf(pass, kFieldNameLoadType, kTypeNameIntA, &loadType_, 4, kFieldFlags);
        VisitByteArray(pass, kFieldNameAudioData, &audioBytes_, kFieldFlags);
    });
}

// --- Binary reads -------------------------------------------------------------------------------

template <class Pass> void SoundClip::VisitBinaryRead(Pass& pass) {
    // This order must match the NativeWritePass overload: a field added or moved in one has to
    // change in the other, or every later value is misread.
    pass.Read(sampleFormat_);
    pass.Read(soundType_);
    pass.Read(is3D_);
    pass.Read(instanceFlag_);
    pass.Align();
    pass.Read(loadType_);
    // The load type picks the branch below, so a failed read must not get that far.
    if (pass.Failed())
        return;
    // Data streamed from the resource file stays there: the clip keeps where it lies.
    if (loadType_ == kSoundClipStreamFromFile)
        pass.SetOutOfLine(pass.AllowsOutOfLine());
    BufferedReader& reader = pass.Reader();
    // In this form a size and an offset stand in place of the audio bytes, and audioBytes_ is not
    // filled.
    if (pass.OutOfLine() && loadType_ == kSoundClipStreamFromFile) {
        pass.SetOutOfLine(false);
        uint32_t size = 0;
        uint32_t offset = 0;
        pass.Read(size);
        pass.Read(offset);
        uint32_t fileOffset = 0;
        // The stored offset is translated into one within the resource file. The three stream
        // fields change together, and only when both reads and the registration succeed.
        if (!pass.Failed() && reader.RegisterStreamedRange(offset, size, &fileOffset)) {
            streamOffset_ = fileOffset;
            streamSize_ = size;
            streamPath_ = reader.ResourceFilePath();
        }
    } else if (pass.OutOfLine()) {
        uint32_t count = 0;
        // The array borrows this memory without copying it, so the memory must stay valid while
        // the clip uses it. A null result without a failure means no data, and the old bytes are
        // dropped.
        const void* bytes = pass.ReadOutOfLineArray(count, 1);
        if (bytes != nullptr)
            audioBytes_.BorrowStorage(static_cast<uint8_t*>(const_cast<void*>(bytes)), count);
        else if (!pass.Failed())
            audioBytes_.Destroy();
    } else {
        uint32_t count = 0;
        if (!pass.ReadArrayCount(count, 1))
            return;
        // The old bytes move into the temporary and are released with it. A count of 0 therefore
        // leaves the clip empty.
        GrowArray<uint8_t> read(audioBytes_.category());
        if (!read.Resize(count))
            return;
        if (count != 0)
            pass.ReadBlock(read.data(), count);
        audioBytes_.Swap(read);
    }
    pass.Align();
}

// The native and the swapped read run the same template, so their field order cannot drift apart;
// differences in byte order are left to the pass.
void SoundClip::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinaryRead(pass);
}

void SoundClip::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinaryRead(pass);
}

// --- Write --------------------------------------------------------------------------------------

void SoundClip::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    pass.Write(sampleFormat_);
    pass.Write(soundType_);
    pass.Write(is3D_);
    pass.Write(instanceFlag_);
    pass.Align();
    pass.Write(loadType_);
    // The count goes before the bytes, where the inline branch of VisitBinaryRead expects it. An
    // empty clip writes the count alone.
    pass.Write(audioBytes_.size());
    if (!audioBytes_.empty())
        pass.WriteBlock(audioBytes_.data(), audioBytes_.size());
    pass.Align();
}

// --- Tolerant read ------------------------------------------------------------------------------

void SoundClip::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSoundClipVersion);
        const int32_t version = pass.StoredVersion();
        VisitIntFieldA(pass, kFieldNameSampleFormat, sampleFormat_);
        if (version == 1 || version == 2) {
            // For these versions the field just read holds a legacy kind, not a sample format. It
            // is passed by value, so the function can overwrite sampleFormat_ while still using
            // the kind.
            ReadLegacyRawData(pass, sampleFormat_, version);
            return;
        }
        VisitIntFieldA(pass, kFieldNameSoundType, soundType_);
        pass.VisitFlag(&is3D_, kFieldNameIs3D, kTypeNameBool, kFieldFlags);
        // Version 3 has the decompress flag in place of a load type and no instance flag, so
        // instanceFlag_ keeps its value.
        if (version == 3) {
            // The limit is above any length an int32_t can report, so the whole array is read.
            ReadStoredBytes(pass, kFieldNameAudioData, 0xFFFFFFFFu, audioBytes_);
            loadType_ = LoadTypeFromLegacyFlag(pass);
            return;
        }
        pass.VisitFlag(&instanceFlag_, kFieldNameInstanceFlag, kTypeNameBool, kFieldFlags);
        VisitIntFieldA(pass, kFieldNameLoadType, loadType_);
        ReadStoredBytes(pass, kFieldNameAudioData, 0xFFFFFFFFu, audioBytes_);
    });
}

void SoundClip::ReadLegacyRawData(TolerantReadPass& pass, int32_t index, int32_t version) {
    // The index comes from stored data and would read outside both tables if it were not checked.
    // The early return leaves the load type, channels and frequency as they were.
    if (index < 0 || index >= kLegacyKindCount) {
        LogMessageForObject(
            FormatToString("The sound clip '%s' holds raw data of an unknown kind (%d): it is left empty",
                           GetName(), index)
                .c_str(),
            0, kSoundClipSourceName, kSoundClipLegacyFormatLine, kLogModeError, GetId());
        sampleFormat_ = kAudioFormatNone;
        soundType_ = kAudioSoundTypeUnknown;
        FreeAudioBytes();
        return;
    }
    sampleFormat_ = kLegacySampleFormats[index];
    soundType_ = kLegacySoundTypes[index];
    // Starting from the current frequency keeps it when the pass finds no stored value.
    int32_t frequency = frequency_;
    // The same value was stored under a different name in each of the two versions.
    VisitIntFieldA(pass, version == 1 ? kFieldNameFrequencyV1 : kFieldNameFrequencyV2, frequency);
    uint32_t byteCount = 0;
    VisitIntFieldC(pass, kFieldNameByteCount, byteCount);
    // A count beyond the stored bytes reads what is there.
    if (!ReadStoredBytes(pass, kFieldNameAudioData, byteCount, audioBytes_))
        FreeAudioBytes();
    const uint32_t n = audioBytes_.size();
    // Only 16-bit samples depend on byte order; Ogg data is a byte stream and must not be swapped.
    // An odd last byte is left alone, as n / 2 counts whole samples.
    if (pass.OtherByteOrder() && soundType_ != kAudioSoundTypeOggVorbis && sampleFormat_ == kAudioFormatPcm16)
        SwapSampleBytes(audioBytes_.data(), kAudioFormatPcm16, n / 2);
    loadType_ = LoadTypeFromLegacyFlag(pass);
    // Kinds 1 and 2 are mono and the others stereo. For Ogg data 2 is a fallback, replaced when
    // the header is recognized and gives its own count.
    int32_t channels = 2;
    if (index == 1 || index == 2)
        channels = 1;
    if (index == kLegacyOggKind) {
        int32_t oggChannels = 0;
        if (IsOggVorbisHeader(audioBytes_.data(), n, &oggChannels))
            channels = oggChannels;
    }
    channels_ = channels;
    // These versions return before the stored 3D flag is read, so it is derived here: mono clips
    // are 3D, the others are not.
    is3D_ = channels == 1 ? 1 : 0;
    frequency_ = frequency;
    // This runs after the byte swap and once the channel count is settled. The width is fixed at
    // 16 because every kind except Ogg maps to 16-bit PCM.
    if (index != kLegacyOggKind)
        WrapRawPcmAsWav(frequency, n, channels, 16, audioBytes_.data());
}

// --- Reference remap ----------------------------------------------------------------------------

void SoundClip::VisitFields(ReferenceRemapPass& pass) {
    // The clip's own serialized fields are numbers, flags and bytes, so there is no reference to
    // remap beyond those of the base class.
    NamedAsset::VisitFields(pass);
}

// Making a sound: where its bytes come from (memory copied or borrowed, a path, the file
// callbacks, a user sound's PCM callback), what they are (WAV, Ogg Vorbis, raw PCM in the
// record's format; anything else is a format error) and which kind of sound holds them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "services/audio/audio_sound.h"
#include "services/audio/audio_sound_decoder.h"
#include "services/audio/audio_sound_file.h"
#include "services/audio/audio_sound_stream.h"
#include "services/audio/ogg_vorbis_decoder.h"
#include "services/audio/wav_reader.h"
#include "services/sync/sync_lock.h"

namespace {

// Bytes read ahead of a file to learn its type: a WAV file's chunks before its data must fit.
constexpr uint32_t kHeadBytes = 64 * 1024;
// The most a file read whole into memory may hold.
constexpr uint32_t kMostFileBytes = 0x40000000u;
// Frames a stream decodes at a time when the record leaves it to the library: one mixer block.
constexpr uint32_t kDefaultDecodeFrames = 1024;

constexpr AudioMode kMemoryBits = FMOD_OPENMEMORY | FMOD_OPENMEMORY_POINT;

// What the bytes hold, and where their frames lie.
struct Parsed {
    AudioSoundLayout layout;
    bool ogg = false;
    bool unsigned8 = false;
    uint32_t dataOffset = 0;
    uint32_t dataBytes = 0; // kAudioLengthUnknown: to the end of the file
};

bool Loops(AudioMode mode) {
    return (mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
}

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A raw or user sound's layout from the record.
AudioResult LayoutFromRecord(const AudioCreateSoundInfo* info, int32_t type, AudioSoundLayout* layout) {
    if (info == nullptr || info->channels < 1 || info->channels > kAudioSoundMaxChannels ||
        info->defaultFrequency < 1 || AudioFormatSampleBytes(info->format) == 0)
        return kAudioErrInvalidParam;
    layout->type = type;
    layout->format = info->format;
    layout->channels = info->channels;
    layout->rate = info->defaultFrequency;
    return kAudioOk;
}

// Frames of data bytes (kAudioLengthUnknown stays unknown); the bytes are cut to whole frames.
void SetDataBytes(Parsed* parsed, uint32_t bytes) {
    const uint32_t frameBytes = parsed->layout.FrameBytes();
    if (bytes == kAudioLengthUnknown) {
        parsed->dataBytes = kAudioLengthUnknown;
        parsed->layout.frames = kAudioLengthUnknown;
        parsed->layout.rawBytes = kAudioLengthUnknown;
        return;
    }
    parsed->dataBytes = bytes - bytes % frameBytes;
    parsed->layout.frames = parsed->dataBytes / frameBytes;
    parsed->layout.rawBytes = parsed->dataBytes;
}

// Learns the type from the first bytes of data whose whole size is total (kAudioLengthUnknown when
// the file does not say). A WAV data chunk may claim more than the head holds: the file bounds it.
AudioResult Parse(const uint8_t* head, uint32_t headSize, uint32_t total, AudioMode mode,
                  const AudioCreateSoundInfo* info, Parsed* parsed) {
    if ((mode & FMOD_OPENRAW) != 0) {
        const AudioResult result = LayoutFromRecord(info, kAudioSoundTypeRaw, &parsed->layout);
        if (result == kAudioOk)
            SetDataBytes(parsed, total);
        return result;
    }
    WavInfo wav;
    if (ReadWavInfo(head, headSize, wav) == kWavOk) {
        if (wav.channels > kAudioSoundMaxChannels)
            return kAudioErrFormat;
        parsed->layout.type = kAudioSoundTypeWav;
        parsed->layout.format = wav.format;
        parsed->layout.channels = wav.channels;
        parsed->layout.rate = wav.rate;
        parsed->unsigned8 = wav.format == kWavSamplePcm8;
        parsed->dataOffset = wav.dataOffset;
        uint32_t claimed = ReadLe32(head + wav.dataOffset - 4);
        if (total != kAudioLengthUnknown)
            claimed = std::min(claimed, total - wav.dataOffset);
        SetDataBytes(parsed, claimed);
        return kAudioOk;
    }
    int32_t channels = 0;
    if (IsOggVorbisData(head, headSize, &channels)) {
        parsed->ogg = true;
        return kAudioOk; // the decoder tells the rest, from the whole bytes
    }
    return kAudioErrFormat;
}

// An Ogg layout from its decoder.
AudioResult OpenOgg(const std::shared_ptr<AudioSoundBytes>& bytes, Parsed* parsed,
                    std::unique_ptr<AudioSoundDecoder>* decoder) {
    OggVorbisInfo ogg;
    *decoder = MakeOggSoundDecoder(bytes, &ogg);
    if (!*decoder || ogg.channels > kAudioSoundMaxChannels)
        return kAudioErrFormat;
    parsed->layout.type = kAudioSoundTypeOggVorbis;
    parsed->layout.format = kAudioFormatPcm16;
    parsed->layout.channels = ogg.channels;
    parsed->layout.rate = ogg.sampleRate;
    parsed->layout.frames = ogg.frameCount;
    parsed->layout.rawBytes = bytes->size;
    return kAudioOk;
}

// Every frame of the decoder into a sample.
AudioResult DecodeWhole(AudioSoundDecoder& decoder, const AudioSoundLayout& layout,
                        std::vector<uint8_t>* out) {
    const uint32_t frameBytes = layout.FrameBytes();
    out->assign(static_cast<size_t>(layout.frames) * frameBytes, 0);
    uint32_t got = 0;
    const AudioResult result = decoder.Read(out->data(), layout.frames, &got);
    out->resize(static_cast<size_t>(got) * frameBytes);
    return result == kAudioErrFileEof ? kAudioOk : result;
}

uint32_t StreamCapacityFrames(AudioSystem* system, const AudioSoundLayout& layout, uint32_t chunk) {
    uint32_t size = 64000, unit = kAudioTimeUnitRawBytes;
    AudioSystemGetStreamBufferSize(system, &size, &unit);
    uint64_t frames = 0;
    switch (unit) {
    case kAudioTimeUnitMs:
        frames = static_cast<uint64_t>(size) * static_cast<uint32_t>(layout.rate) / 1000u;
        break;
    case kAudioTimeUnitPcm:
        frames = size;
        break;
    default: // decoded and raw bytes alike: the ring holds decoded frames
        frames = size / layout.FrameBytes();
        break;
    }
    // Room for two pieces at least, so that one decodes while the other plays.
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(frames, 2u * chunk), 1u << 22));
}

class SoundBuilder {
public:
    SoundBuilder(AudioSystem* system, const char* name, AudioMode mode, const AudioCreateSoundInfo* info)
        : name_(name), mode_(mode), info_(info) {
        sound_ = new AudioSound;
        sound_->system = system;
        sound_->mode = mode;
        sound_->userData = info != nullptr ? info->userData : nullptr;
        // Registered from the start: a user sound's callbacks get the handle and may ask about it.
        SyncLockScope lock(AudioLibraryLock());
        AudioSoundRegister(sound_);
    }
    ~SoundBuilder() {
        if (sound_ == nullptr)
            return;
        SyncLockScope lock(AudioLibraryLock());
        AudioSoundUnregister(sound_);
        delete sound_;
    }

    AudioResult Build() {
        if ((mode_ & FMOD_OPENUSER) != 0)
            return BuildUser();
        if ((mode_ & kMemoryBits) != 0) {
            if (info_ == nullptr || info_->length == 0)
                return kAudioErrInvalidParam;
            const auto* bytes = reinterpret_cast<const uint8_t*>(name_);
            if ((mode_ & FMOD_OPENMEMORY_POINT) != 0)
                return BuildFromMemory(MakeBorrowedSoundBytes(bytes, info_->length));
            return BuildFromMemory(MakeOwnedSoundBytes(std::vector<uint8_t>(bytes, bytes + info_->length)));
        }
        return BuildFromFile();
    }

    // The sound, handed to the caller: the builder lets go of it.
    AudioSound* Finish() {
        AudioSound* sound = sound_;
        sound_ = nullptr;
        AudioLibraryHandleName(sound); // the call log names handles in the order they are made
        sound->frequency = static_cast<float>(sound->layout.rate);
        if (sound->stream) {
            SyncLockScope lock(AudioLibraryLock());
            AudioStreamAttach(sound->stream);
        }
        return sound;
    }

private:
    bool Streams() const { return (mode_ & FMOD_CREATESTREAM) != 0; }
    bool Borrows() const { return (mode_ & FMOD_OPENMEMORY_POINT) != 0; }
    uint32_t DecodeFrames() const {
        return info_ != nullptr && info_->decodeBufferSize != 0 ? info_->decodeBufferSize
                                                                : kDefaultDecodeFrames;
    }

    AudioResult BuildUser() {
        AudioResult result = LayoutFromRecord(info_, kAudioSoundTypeUser, &sound_->layout);
        if (result != kAudioOk)
            return result;
        const uint32_t frameBytes = sound_->layout.FrameBytes();
        const uint32_t length = info_->length;
        const bool endless = length == kAudioLengthUnknown;
        if (length < frameBytes || (endless && !Streams()) || (!endless && length > kMostFileBytes))
            return kAudioErrInvalidParam;
        Parsed parsed;
        parsed.layout = sound_->layout;
        SetDataBytes(&parsed, length);
        sound_->layout = parsed.layout;
        if (Streams()) {
            if (info_->pcmReadCallback == nullptr)
                return kAudioErrInvalidParam;
            return StartStream(MakeUserSoundDecoder(
                sound_, info_->pcmReadCallback, info_->pcmSetPositionCallback, frameBytes, parsed.dataBytes));
        }
        // A user sample starts silent (a recording target); a read callback fills it once.
        std::vector<uint8_t> frames(parsed.dataBytes, 0);
        if (info_->pcmReadCallback != nullptr) {
            auto decoder = MakeUserSoundDecoder(sound_, info_->pcmReadCallback, info_->pcmSetPositionCallback,
                                                frameBytes, parsed.dataBytes);
            const uint32_t piece = DecodeFrames();
            for (uint32_t at = 0; at < sound_->layout.frames;) {
                uint32_t got = 0;
                result = decoder->Read(&frames[static_cast<size_t>(at) * frameBytes],
                                       std::min(piece, sound_->layout.frames - at), &got);
                at += got;
                if (result != kAudioOk)
                    break; // what the callback did not give stays silent
            }
        }
        sound_->sample = MakeOwnedSoundBytes(std::move(frames));
        return kAudioOk;
    }

    AudioResult BuildFromMemory(std::shared_ptr<AudioSoundBytes> bytes) {
        Parsed parsed;
        AudioResult result = Parse(bytes->data, bytes->size, bytes->size, mode_, info_, &parsed);
        if (result != kAudioOk)
            return result;
        std::unique_ptr<AudioSoundDecoder> decoder;
        if (parsed.ogg) {
            result = OpenOgg(bytes, &parsed, &decoder);
            if (result != kAudioOk)
                return result;
        }
        sound_->layout = parsed.layout;
        if (Streams()) {
            sound_->encoded = bytes;
            if (!parsed.ogg) {
                auto file = OpenAudioMemoryFile(bytes);
                file->Seek(parsed.dataOffset);
                decoder = MakePcmSoundDecoder(std::move(file), parsed.layout, parsed.unsigned8,
                                              parsed.dataOffset, parsed.dataBytes, {});
            }
            return StartStream(std::move(decoder));
        }
        if (parsed.ogg) {
            if ((mode_ & FMOD_CREATECOMPRESSEDSAMPLE) != 0) {
                sound_->encoded = std::move(bytes);
                return kAudioOk;
            }
            std::vector<uint8_t> frames;
            result = DecodeWhole(*decoder, parsed.layout, &frames);
            sound_->layout.frames = static_cast<uint32_t>(frames.size() / parsed.layout.FrameBytes());
            sound_->sample = MakeOwnedSoundBytes(std::move(frames));
            return result;
        }
        const uint8_t* data = bytes->data + parsed.dataOffset;
        if (Borrows() && !parsed.unsigned8) {
            sound_->sample = MakeBorrowedSoundBytes(data, parsed.dataBytes);
            return kAudioOk;
        }
        std::vector<uint8_t> frames(data, data + parsed.dataBytes);
        if (parsed.unsigned8)
            for (uint8_t& b : frames)
                b ^= 0x80;
        sound_->sample = MakeOwnedSoundBytes(std::move(frames));
        return kAudioOk;
    }

    AudioResult BuildFromFile() {
        std::unique_ptr<AudioSoundFile> file;
        AudioResult result = OpenAudioSoundFile(name_, mode_, info_, &file);
        if (result != kAudioOk)
            return result;
        std::vector<uint8_t> head;
        result = ReadAudioSoundFile(*file, kHeadBytes, &head);
        if (result != kAudioOk)
            return result;
        Parsed parsed;
        const uint32_t total = file->Size();
        result = Parse(head.data(), static_cast<uint32_t>(head.size()), total, mode_, info_, &parsed);
        if (result != kAudioOk)
            return result;
        if (Streams() && !parsed.ogg) {
            // The data plays from the file as it is read; what the head holds of it comes first.
            const size_t from = std::min<size_t>(parsed.dataOffset, head.size());
            size_t to = head.size();
            if (parsed.dataBytes != kAudioLengthUnknown)
                to = std::min<size_t>(to, from + parsed.dataBytes);
            sound_->layout = parsed.layout;
            return StartStream(MakePcmSoundDecoder(
                std::move(file), parsed.layout, parsed.unsigned8, parsed.dataOffset, parsed.dataBytes,
                std::vector<uint8_t>(head.begin() + from, head.begin() + to)));
        }
        // Everything else is read whole, then made as from memory of its own.
        std::vector<uint8_t> rest;
        const uint32_t limit =
            total == kAudioLengthUnknown ? kMostFileBytes : std::min(total, kMostFileBytes);
        if (head.size() < limit) {
            result = ReadAudioSoundFile(*file, limit - static_cast<uint32_t>(head.size()), &rest);
            if (result != kAudioOk)
                return result;
            head.insert(head.end(), rest.begin(), rest.end());
        }
        file.reset();
        const AudioMode own = mode_;
        mode_ = (mode_ & ~kMemoryBits) | FMOD_OPENMEMORY;
        result = BuildFromMemory(MakeOwnedSoundBytes(std::move(head)));
        mode_ = own;
        return result;
    }

    AudioResult StartStream(std::unique_ptr<AudioSoundDecoder> decoder) {
        AudioSystem* system = sound_->system;
        uint32_t capacity = 0;
        {
            SyncLockScope lock(AudioLibraryLock());
            capacity = StreamCapacityFrames(system, sound_->layout, DecodeFrames());
        }
        auto stream = std::make_shared<AudioSoundStream>(system, std::move(decoder), sound_->layout, capacity,
                                                         DecodeFrames(), Loops(mode_));
        const AudioResult result = stream->Prefill();
        if (result != kAudioOk)
            return result;
        sound_->stream = std::move(stream);
        return kAudioOk;
    }

    const char* name_;
    AudioMode mode_;
    const AudioCreateSoundInfo* info_;
    AudioSound* sound_ = nullptr;
};

AudioResult CreateSound(const char* function, AudioSystem* system, const char* nameOrData, AudioMode mode,
                        AudioCreateSoundInfo* info, AudioSound** sound) {
    {
        SyncLockScope lock(AudioLibraryLock());
        if (AudioResult injected =
                AudioLibraryEnter(function, "%s,0x%x", AudioLibraryHandleName(system).c_str(), mode))
            return injected;
        if (sound != nullptr)
            *sound = nullptr;
        // A sound is data: it needs a system, not a running mixer.
        if (!AudioSystemIsLive(system) || sound == nullptr)
            return kAudioErrInvalidParam;
        if (info != nullptr && info->size != static_cast<int32_t>(sizeof(AudioCreateSoundInfo)))
            return kAudioErrInvalidParam;
        if (nameOrData == nullptr && (mode & FMOD_OPENUSER) == 0)
            return kAudioErrInvalidParam;
    }
    // The bytes are read, and the callbacks run, with the lock free.
    SoundBuilder builder(system, nameOrData, mode, info);
    const AudioResult result = builder.Build();
    if (result != kAudioOk)
        return result;
    *sound = builder.Finish();
    return kAudioOk;
}

} // namespace

AudioResult FMOD_System_CreateSound(AudioSystem* system, const char* nameOrData, AudioMode mode,
                                    AudioCreateSoundInfo* info, AudioSound** sound) {
    return CreateSound("FMOD_System_CreateSound", system, nameOrData, mode, info, sound);
}

AudioResult FMOD_System_CreateStream(AudioSystem* system, const char* nameOrData, AudioMode mode,
                                     AudioCreateSoundInfo* info, AudioSound** sound) {
    return CreateSound("FMOD_System_CreateStream", system, nameOrData, mode | FMOD_CREATESTREAM, info, sound);
}

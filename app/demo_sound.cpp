/*
 * Makes two short tone clips and writes them to content files, loads them back, plays them by
 * stepping the sound system by hand, and measures a WAV file of output. RunDemoSounds loads both
 * byte orders and compares the clips' descriptions, plays the clips of the first file, then sends
 * the Ogg bytes once more through a decoder source. Playing time is counted in mixer updates, not
 * read from a clock. The level report rests on ReadWavFileSamples, and SelectDemoSoundOutput
 * decides whether a run writes the file that the report reads.
 */
#include "app/demo_sound.h"

#include <algorithm>
#include <cmath>

#include "app/content_loader.h"
#include "app/demo_content.h"
#include "audio/file_stream_source.h"
#include "audio/ogg_decoder_source.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/audio/audio_library.h"
#include "services/audio/wav_reader.h"
#include "services/log/log_service.h"

namespace {

constexpr const char* kSource = "app/demo_sound.cpp";
constexpr MemCategory kDemoObjectCategory = kMemCategoryGlobalNew;
constexpr double kTwoPi = 6.283185307179586;
// The mixer's rate and what one stepped update renders (the library's defaults).
constexpr double kMixRate = 48000.0;
// At 48000 frames a second one update renders 1024 / 48000 s, about 21.3 ms, so the five gap
// updates below last about 107 ms. Playing times are worked out from these two numbers, so they
// must match what the mixer really uses.
constexpr uint32_t kFramesPerUpdate = 1024;
// Silence between two clips, in updates (about a tenth of a second).
constexpr uint32_t kGapUpdates = 5;

struct DemoSoundSpec {
    const char* name;
    int32_t soundType;
    int32_t sampleFormat; // 0: the library tells
    int32_t loadType;
};
// The WAV tone is decoded into memory; the Ogg tone stays compressed and is decoded as it plays.
const DemoSoundSpec kDemoSounds[kDemoSoundCount] = {
    {"Demo Tone (WAV)", kAudioSoundTypeWav, kAudioFormatPcm16, kSoundClipDecompressOnLoad},
    {"Demo Tone (Ogg Vorbis)", kAudioSoundTypeOggVorbis, kAudioFormatNone, kSoundClipCompressedInMemory},
};

const char* SoundTypeName(int32_t type) {
    switch (type) {
    case kAudioSoundTypeWav:
        return "WAV";
    case kAudioSoundTypeOggVorbis:
        return "Ogg Vorbis";
    case kAudioSoundTypeRaw:
        return "raw PCM";
    default:
        return "other";
    }
}

const char* SampleFormatName(int32_t format) {
    // Indexed directly by the format constant, so the names have to stay in the order of the
    // constants and reach up to the float format. Values outside that range are caught before the
    // lookup.
    static const char* const kNames[] = {"no format", "PCM8", "PCM16", "PCM24", "PCM32", "float"};
    return format >= 0 && format <= kAudioFormatFloat ? kNames[format] : "unknown format";
}

const char* LoadTypeName(int32_t loadType) {
    switch (loadType) {
    case kSoundClipDecompressOnLoad:
        return "decoded into memory";
    case kSoundClipCompressedInMemory:
        return "compressed in memory";
    case kSoundClipStreamFromFile:
        return "streamed from the file";
    default:
        return "unknown load type";
    }
}

// Returns a registered clip holding the encoded bytes, or null after logging when the object
// cannot be created.
SoundClip* BuildDemoSound(const DemoSoundSpec& spec, const uint8_t* bytes, uint32_t size) {
    BaseObject* object =
        CreateObjectOfClass(SoundClip::kTypeId, 0, kDemoObjectCategory, kCreateRegisterLocked);
    if (object == nullptr) {
        LogMessage("The demo content cannot create a sound clip", 0, kSource, __LINE__, kLogModeError, 0, 0);
        return nullptr;
    }
    SoundClip* clip = static_cast<SoundClip*>(object);
    clip->SetName(spec.name);
    // Set as an outside source, the clip builds no library sound: a sound decoded into memory would
    // free the bytes this clip exists to write. The flag itself is not stored.
    clip->SetEncodedData(bytes, size, false, false, spec.loadType, true, spec.soundType, spec.sampleFormat);
    return clip;
}

// Renders updates of the sound system as the frame loop runs them, each a stepped block; a decoder
// source is pumped before each, as a frame would.
void RunSoundUpdates(SoundSystem& sound, uint32_t updates, OggDecoderSource* decoder = nullptr) {
    // Pumping comes before the update so that the blocks decoded now are queued when the mixer
    // asks for them. The three update calls keep the order of a frame: the system, the components,
    // then their second phase.
    for (uint32_t i = 0; i < updates; ++i) {
        if (decoder != nullptr)
            decoder->Pump();
        sound.Update();
        sound.UpdateComponents();
        sound.UpdateComponentsSecondPhase();
    }
}

// Plays the clip from its start for its own length (the clips loop), then a short silence. False
// when it does not play.
bool PlayForItsLength(SoundSystem& sound, SoundClip& clip, OggDecoderSource* decoder) {
    AudioChannel* channel = clip.PlayPaused(nullptr, false);
    if (channel == nullptr) {
        std::printf("    %s: does not play (%s)\n", clip.GetName(), sound.GetLastErrorText().c_str());
        return false;
    }
    // Rounded up so that the tail of the clip is rendered as well: one second is 48000 / 1024 =
    // 46.875 updates, so 47 are run. The clip loops, so the surplus part of the last update holds
    // its beginning again.
    const uint32_t updates = static_cast<uint32_t>(
        std::ceil(clip.GetLengthSeconds() * kMixRate / static_cast<double>(kFramesPerUpdate)));
    RunSoundUpdates(sound, updates, decoder);
    // A looping clip does not end by itself, so the channel is stopped before the gap; otherwise
    // the silent updates would carry the tone on. The gap runs without the decoder, as nothing is
    // left to feed.
    FMOD_Channel_Stop(channel);
    RunSoundUpdates(sound, kGapUpdates);
    std::printf("    %s: played for %u updates, then %u of silence\n", clip.GetName(), updates, kGapUpdates);
    return true;
}

// The Ogg clip's bytes once more, decoded by the program and pushed into a clip of their own, as a
// movie's sound track would be.
bool PlayThroughDecoderSource(SoundSystem& sound, const SoundClip& oggClip) {
    // The decoder is opened on the clip's own bytes, so oggClip has to stay alive until this
    // function returns. Both early returns come before anything that would need destroying.
    OggDecoderSource decoder;
    if (!decoder.Open(oggClip.GetAudioBytes().data(), oggClip.GetAudioBytes().size()))
        return false;
    SoundClip* clip = CreateSoundClip(kDemoObjectCategory, 0);
    if (clip == nullptr)
        return false;
    clip->SetName("Demo Tone (Ogg Vorbis through the decoder source)");
    // The first blocks wait in the queue before the stream is made, so that its first fill finds them.
    decoder.clip = clip;
    decoder.Pump();
    // Two things have to hold: the clip accepts the source, and a library sound came of it. The
    // second is tested apart so that a stream that failed to build is reported here and not
    // played.
    bool ok = clip->SetStreamSourceObject(nullptr, &decoder, false, 0) && clip->GetSound() != nullptr;
    if (ok) {
        std::printf("    %s: %d channel(s) at %d Hz, 16 bits, %.3f s, pushed block by block\n",
                    clip->GetName(), decoder.ChannelCount(), decoder.Frequency(), decoder.DurationSeconds());
        ok = PlayForItsLength(sound, *clip, &decoder);
        // The half added before the cast rounds to the nearest frame. A product such as 33074.99
        // would otherwise be cut to 33074 and make a complete push look one frame off.
        std::printf("      %u of %u frames pushed\n", decoder.PushedFrames(),
                    static_cast<unsigned>(decoder.DurationSeconds() * decoder.Frequency() + 0.5f));
    } else {
        std::printf("    %s: no decoder stream (%s)\n", clip->GetName(), sound.GetLastErrorText().c_str());
    }
    // Reached whether or not the stream was made, so the clip created here is released on both
    // paths.
    DestroyObjectLocked(clip);
    return ok;
}

// The sound clips of a loaded file, in path-id order; empty when the file is not the demo's.
std::vector<SoundClip*> LoadDemoSoundFile(SerializedFileStore& store, const char* folder, const char* name,
                                          std::vector<LoadedContentFile>& files, bool* otherByteOrder) {
    LoadedContentFile file;
    std::vector<SoundClip*> clips;
    if (!LoadContentFile(store, ContentFilePath(folder, name).c_str(), file))
        return clips;
    // The loaded file is handed to the caller's list before the clips are counted, so the caller
    // knows of it even when the clips are rejected below.
    files.push_back(file);
    *otherByteOrder = file.otherByteOrder;
    for (BaseObject* object : file.objects) {
        if (object != nullptr && object->GetTypeId() == SoundClip::kTypeId)
            clips.push_back(static_cast<SoundClip*>(object));
    }
    // Any other number of clips gives an empty result, which callers take as failure.
    // RunDemoSounds relies on this when it picks clips[1] without a size check.
    if (clips.size() != static_cast<size_t>(kDemoSoundCount))
        clips.clear();
    return clips;
}

} // namespace

std::vector<uint8_t> BuildDemoToneWav() {
    const uint32_t frames = static_cast<uint32_t>(kDemoToneRate * kDemoToneSeconds);
    // The 44 bytes of the header come first, then one 16-bit mono sample, two bytes, for each
    // frame. The header is given the size of the samples alone, frames * 2.
    std::vector<uint8_t> bytes(44 + frames * 2u);
    BuildWavHeader(16, kDemoToneRate, frames * 2u, 1, bytes.data());
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index each time instead of being added up, so
        // rounding errors do not pile up over the tone.
        const double value = kDemoToneAmplitude * std::sin(kTwoPi * kDemoToneFrequency * i / kDemoToneRate);
        // Scaling by 32767 keeps a value between -1 and 1 inside 16 bits: 1.0 gives 32767 and -1.0
        // gives -32767. The low byte is stored first, as WAV data needs whatever the machine's own
        // order: 0.5 becomes 16384, or 0x4000, stored as 0x00 then 0x40.
        const int16_t sample = static_cast<int16_t>(std::lround(value * 32767.0));
        bytes[44 + 2 * i] = static_cast<uint8_t>(sample & 0xFF);
        bytes[45 + 2 * i] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
    return bytes;
}

// Only the run mode writes its output to a file, under the name AppendDemoSoundOutputReport reads
// back. The other modes get an output that makes no sound.
void SelectDemoSoundOutput(ProgramMode mode) {
    if (mode == ProgramMode::kRun) {
        AudioLibrary::SetDefaultOutput(kAudioOutputWavWriter);
        AudioLibrary::SetWavWriterPath(kDemoSoundOutputFileName);
    } else {
        AudioLibrary::SetDefaultOutput(kAudioOutputNoSoundStepped);
    }
}

bool WriteDemoSounds(const char* folder) {
    const std::vector<uint8_t> wav = BuildDemoToneWav();
    uint32_t oggSize = 0;
    const uint8_t* ogg = DemoOggToneBytes(&oggSize);
    // The order of the clips counts: RunDemoSounds takes the second clip of the loaded file as the
    // Ogg one. The WAV bytes belong to the local vector, which lives until the files are written.
    const std::vector<BaseObject*> clips = {
        BuildDemoSound(kDemoSounds[0], wav.data(), static_cast<uint32_t>(wav.size())),
        BuildDemoSound(kDemoSounds[1], ogg, oggSize),
    };
    return WriteInBothByteOrders(folder, kDemoSoundsFileName, kDemoSoundsSwappedFileName, clips);
}

// RunDemoSounds compares these texts to decide whether two loads agree, so the line holds only
// properties of the sound. An object id or an address in it would make equal clips differ.
CoreString DescribeSoundClip(SoundClip& clip) {
    return FormatToString(
               "%s: %s, %s, %d channel(s) at %d Hz, %d bits, %s; %.3f s (%d samples); %d bytes in memory",
               clip.GetName(), SoundTypeName(clip.GetSoundType()), SampleFormatName(clip.GetSampleFormat()),
               clip.GetChannelCount(), clip.GetFrequency(), clip.GetBitsPerSample(),
               LoadTypeName(clip.GetLoadType()), clip.GetLengthSeconds(), clip.GetLengthSamples(),
               clip.GetMemoryUse())
        .c_str();
}

bool RunDemoSounds(SerializedFileStore& store, const char* folder, std::vector<LoadedContentFile>& files) {
    SoundSystem* sound = GetSoundSystem();
    if (sound == nullptr) {
        std::printf("  %s: no sound system to play it\n", kDemoSoundsFileName);
        return false;
    }
    CoreString reports[2];
    std::vector<SoundClip*> clips;
    const char* names[2] = {kDemoSoundsFileName, kDemoSoundsSwappedFileName};
    // Both files are loaded and described, but only the first one's clips are kept for playing. A
    // file that cannot be loaded ends the run before anything is played.
    for (int i = 0; i < 2; ++i) {
        bool otherByteOrder = false;
        const std::vector<SoundClip*> loaded =
            LoadDemoSoundFile(store, folder, names[i], files, &otherByteOrder);
        if (loaded.empty()) {
            std::printf("  %s: cannot be loaded\n", names[i]);
            return false;
        }
        std::printf("  %s: %d sound clips, %s byte order\n", names[i], kDemoSoundCount,
                    otherByteOrder ? "other" : "native");
        for (SoundClip* clip : loaded)
            reports[i] += FormatToString("    %s\n", DescribeSoundClip(*clip).c_str()).c_str();
        if (i == 0)
            clips = loaded;
    }
    std::printf("%s", reports[0].c_str());
    const bool agree = reports[0] == reports[1];
    std::printf("  the two loads of the sounds agree: %s\n", agree ? "yes" : "no");

    bool ok = true;
    std::printf("  playing them in turn into the WAV writer (%s), %u frames an update\n",
                kDemoSoundOutputFileName, kFramesPerUpdate);
    // The call stands to the left of ok so that it is made even after an earlier clip failed; the
    // other way round, the && would skip the remaining clips. The return below puts its call first
    // for the same reason.
    for (SoundClip* clip : clips)
        ok = PlayForItsLength(*sound, *clip, nullptr) && ok;
    return PlayThroughDecoderSource(*sound, *clips[1]) && ok && agree;
}

// Takes a linear level where 1.0 is full scale: 0.5 gives about -6.0 dB. Zero and negative levels
// give minus infinity, as the logarithm has no finite value there.
double ToDecibels(double level) {
    return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

// Gives the samples interleaved as floats, with info.frameCount set to the frames really
// converted. On failure it returns false; info should not be used then.
bool ReadWavFileSamples(const char* path, WavInfo& info, std::vector<float>& samples) {
    // Read as a stream source would read it, through the job queue.
    FileStreamSource* file = FileStreamSource::Open(path);
    if (file == nullptr)
        return false;
    // The wait has to come first, since the header can be parsed only once the bytes have arrived.
    const bool read =
        file->WaitUntilRead() && ReadWavInfo(file->Data(), file->AvailableBytes(), info) == kWavOk;
    samples.assign(read ? static_cast<size_t>(info.frameCount) * info.channels : 0, 0.0f);
    const uint32_t frames = read ? ConvertWavFramesToFloat(info, file->Data(), file->AvailableBytes(), 0,
                                                           info.frameCount, samples.data())
                                 : 0;
    // Released only after the conversion has read the file's data, and before the failure return,
    // so both outcomes give the source back.
    file->Release();
    if (!read)
        return false;
    // A file cut short holds fewer frames than its header names.
    info.frameCount = frames;
    // The buffer was sized from the header and is now cut to what was found: a stereo header
    // naming 1000 frames over 600 present ones goes from 2000 floats to 1200. Without this the
    // missing part would count as silence and pull the RMS down.
    samples.resize(static_cast<size_t>(frames) * info.channels);
    return true;
}

bool MeasureWavFile(const char* path, WavLevels& levels) {
    WavInfo info;
    std::vector<float> samples;
    if (!ReadWavFileSamples(path, info, samples))
        return false;
    const uint32_t frames = info.frameCount;
    double peak = 0.0, sum = 0.0;
    // Peak and RMS are taken over the samples of all channels together, not side by side. A stereo
    // file with 1.0 on the left and 0 on the right throughout has a peak of 1.0 and an RMS of
    // about 0.707.
    for (float sample : samples) {
        peak = std::max(peak, std::fabs(static_cast<double>(sample)));
        sum += static_cast<double>(sample) * sample;
    }
    levels.channels = info.channels;
    levels.rate = info.rate;
    levels.frames = frames;
    levels.peak = peak;
    // A file without samples would divide by zero here, so its RMS is set to 0, which the report
    // then shows as minus infinity dBFS.
    levels.rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    return true;
}

void AppendDemoSoundOutputReport(CoreString& out) {
    WavLevels levels;
    if (!MeasureWavFile(kDemoSoundOutputFileName, levels)) {
        out += FormatToString("Sound output %s: cannot be read as a WAV file\n", kDemoSoundOutputFileName)
                   .c_str();
        return;
    }
    // The length in seconds is frames over rate, so 96000 frames at 48000 Hz print as 2.000 s; a
    // rate of 0 prints 0 instead of dividing by it.
    out +=
        FormatToString("Sound output %s: %d channel(s) at %d Hz, %u frames (%.3f s); peak %.4f (%.1f dBFS), "
                       "RMS %.4f (%.1f dBFS)\n",
                       kDemoSoundOutputFileName, levels.channels, levels.rate, levels.frames,
                       levels.rate > 0 ? static_cast<double>(levels.frames) / levels.rate : 0.0, levels.peak,
                       ToDecibels(levels.peak), levels.rms, ToDecibels(levels.rms))
            .c_str();
}

// Channels: the handles, starting a voice on a sound or a DSP unit (stealing the least important
// voice when every slot is busy), and the channel's settings.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

namespace {

constexpr uint32_t kSlotBits = 12;
constexpr uint32_t kGenerationMask = 0xfff;

// What a unit played as a source gives: its read callback over silence, at most one block a call.
class DspSourceCursor : public AudioSoundCursor {
public:
    DspSourceCursor(AudioDsp* dsp, int32_t channels) : dsp_(dsp), channels_(channels) {}
    uint32_t Read(float* out, uint32_t frames, bool) override {
        for (uint32_t done = 0; done < frames;) {
            uint32_t count = std::min(frames - done, kAudioBlockFrames);
            float* at = out + static_cast<size_t>(done) * channels_;
            std::fill(at, at + static_cast<size_t>(count) * channels_, 0.0f);
            AudioDspRun(*dsp_, at, count, channels_);
            done += count;
        }
        position_ += frames;
        return frames;
    }
    AudioResult Seek(uint32_t frame) override {
        position_ = frame;
        if (dsp_->description.setPosition != nullptr) {
            return dsp_->description.setPosition(&dsp_->state, frame);
        }
        return kAudioOk;
    }
    uint32_t Position() const override { return position_; }
    bool Ended() const override { return false; }

private:
    AudioDsp* dsp_;
    int32_t channels_;
    uint32_t position_ = 0;
};

// The slot a new voice takes: the one asked for, a free one, or the least important playing one
// when it matters no more than the newcomer (then the quietest, then the oldest).
AudioResult ChooseSlot(AudioSystem& system, int32_t index, int32_t priority, size_t* slot) {
    const size_t count = system.voices.size();
    if (index >= 0) {
        if (static_cast<size_t>(index) >= count) {
            return kAudioErrInvalidParam;
        }
        *slot = static_cast<size_t>(index);
        return kAudioOk;
    }
    if (index != -1) {
        return kAudioErrInvalidParam;
    }
    size_t victim = count;
    for (size_t i = 0; i < count; ++i) {
        const AudioVoice& voice = system.voices[i];
        if (!voice.active) {
            *slot = i;
            return kAudioOk;
        }
        if (victim == count) {
            victim = i;
            continue;
        }
        const AudioVoice& worst = system.voices[victim];
        if (voice.priority != worst.priority
                ? voice.priority > worst.priority
                : (voice.audibility != worst.audibility ? voice.audibility < worst.audibility
                                                        : voice.order < worst.order)) {
            victim = i;
        }
    }
    if (victim == count || system.voices[victim].priority < priority) {
        return kAudioErrChannelAlloc;
    }
    *slot = victim;
    return kAudioOk;
}

AudioVoice& StartVoice(AudioSystem& system, size_t slot, std::unique_ptr<AudioSoundCursor> cursor,
                       int32_t channels, bool paused) {
    AudioVoice& voice = system.voices[slot];
    AudioVoiceEnd(voice);
    voice = AudioVoice();
    voice.generation = system.nextGeneration;
    system.nextGeneration = (system.nextGeneration & kGenerationMask) + 1; // 1..4095, never 0
    voice.active = true;
    voice.order = ++system.playCounter;
    voice.cursor = std::move(cursor);
    voice.group = system.master;
    voice.paused = paused;
    voice.sourceChannels = std::max(1, std::min(channels, kAudioMaxInputChannels));
    voice.carry.assign(static_cast<size_t>(4) * voice.sourceChannels, 0.0f);
    voice.carryFrames = 0;
    voice.audibility = 1.0f;
    return voice;
}

uint32_t BytesPerFrame(AudioVoice& voice) {
    int32_t bits = 16;
    if (voice.sound != nullptr) {
        FMOD_Sound_GetFormat(voice.sound, nullptr, nullptr, nullptr, &bits);
    } else {
        bits = 32;
    }
    return static_cast<uint32_t>(std::max(1, bits / 8) * voice.sourceChannels);
}

bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

template <typename Body> AudioResult OnVoice(AudioChannel* channel, Body body) {
    AudioVoice* voice = nullptr;
    if (AudioResult result = AudioResolveChannel(channel, &voice)) {
        return result;
    }
    return body(*voice);
}

// Most settings are one field of the voice, written or read as it is.
template <typename Field, typename Value>
AudioResult SetField(AudioChannel* channel, const Value& value, Field AudioVoice::*field) {
    return OnVoice(channel, [&](AudioVoice& voice) {
        voice.*field = static_cast<Field>(value);
        return kAudioOk;
    });
}

template <typename Out, typename Field>
AudioResult GetField(AudioChannel* channel, Out* out, Field AudioVoice::*field) {
    return OnVoice(channel, [&](AudioVoice& voice) {
        AudioPut(out, voice.*field);
        return kAudioOk;
    });
}

} // namespace

AudioChannel* AudioChannelHandle(const AudioSystem& system, size_t slot) {
    uintptr_t value =
        (static_cast<uintptr_t>(system.serial) << 24) |
        (static_cast<uintptr_t>(system.voices[slot].generation & kGenerationMask) << kSlotBits) |
        static_cast<uintptr_t>(slot + 1);
    return reinterpret_cast<AudioChannel*>(value);
}

AudioResult AudioResolveChannel(AudioChannel* channel, AudioVoice** voice, bool ended) {
    if (channel == nullptr) {
        return kAudioErrInvalidParam;
    }
    uintptr_t value = reinterpret_cast<uintptr_t>(channel);
    AudioSystem* system = AudioSystemBySerial(static_cast<uint32_t>(value >> 24) & 0xff);
    size_t slot = static_cast<size_t>(value & ((1u << kSlotBits) - 1));
    uint32_t generation = static_cast<uint32_t>(value >> kSlotBits) & kGenerationMask;
    if (system == nullptr || slot == 0 || slot > system->voices.size()) {
        return kAudioErrInvalidHandle;
    }
    AudioVoice& found = system->voices[slot - 1];
    if (found.generation != generation || (!ended && !found.active)) {
        return kAudioErrInvalidHandle;
    }
    *voice = &found;
    return kAudioOk;
}

AudioResult FMOD_System_PlaySound(AudioSystem* system, int32_t channelIndex, AudioSound* sound,
                                  AudioBool paused, AudioChannel** channel) {
    AUDIO_LIBRARY_CALL("%d,%s,%d", channelIndex, AudioLogName(sound), paused);
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    if (sound == nullptr) {
        return kAudioErrInvalidParam;
    }
    if (!AudioSoundIsLive(sound)) {
        return kAudioErrInvalidHandle;
    }
    if (AudioSoundSystem(sound) != system) {
        return kAudioErrInvalidParam;
    }
    float frequency = static_cast<float>(kAudioMixRate);
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t priority = 128;
    AudioSoundDefaults(sound, &frequency, &volume, &pan, &priority);
    size_t slot = 0;
    if (AudioResult result = ChooseSlot(*system, channelIndex, priority, &slot)) {
        return result;
    }
    if (AudioSoundIsStream(sound)) {
        AudioSystemEndChannelsOfSound(system, sound); // a stream has one read head
    }
    std::unique_ptr<AudioSoundCursor> cursor = AudioSoundOpenCursor(sound);
    if (cursor == nullptr) {
        return kAudioErrInternal;
    }
    AudioVoice& voice = StartVoice(*system, slot, std::move(cursor), AudioSoundChannels(sound), paused != 0);
    voice.sound = sound;
    voice.frequency = frequency;
    voice.sourceRate = frequency;
    voice.volume = volume;
    voice.pan = pan;
    voice.priority = priority;
    voice.mode = AudioSoundMode(sound);
    AudioPut(channel, AudioChannelHandle(*system, slot));
    return kAudioOk;
}

AudioResult FMOD_System_PlayDSP(AudioSystem* system, int32_t channelIndex, AudioDsp* dsp, AudioBool paused,
                                AudioChannel** channel) {
    AUDIO_LIBRARY_CALL("%d,%s,%d", channelIndex, AudioLogName(dsp), paused);
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    if (AudioResult result = AudioResolveDsp(dsp)) {
        return result;
    }
    if (dsp->system != system) {
        return kAudioErrInvalidParam;
    }
    size_t slot = 0;
    if (AudioResult result = ChooseSlot(*system, channelIndex, 128, &slot)) {
        return result;
    }
    int32_t channels = dsp->description.channels > 0 ? dsp->description.channels : 1;
    channels = std::min(channels, kAudioMaxInputChannels);
    AudioVoice& voice =
        StartVoice(*system, slot, std::make_unique<DspSourceCursor>(dsp, channels), channels, paused != 0);
    voice.dsp = dsp;
    AudioPut(channel, AudioChannelHandle(*system, slot));
    return kAudioOk;
}

AudioResult FMOD_Channel_Stop(AudioChannel* channel) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [](AudioVoice& voice) {
        AudioVoiceEnd(voice);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_IsPlaying(AudioChannel* channel, AudioBool* playing) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice&) {
        AudioPut(playing, AudioBool{1});
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_SetPaused(AudioChannel* channel, AudioBool paused) {
    AUDIO_LIBRARY_CALL("%d", paused);
    return SetField(channel, paused != 0, &AudioVoice::paused);
}

AudioResult FMOD_Channel_GetPaused(AudioChannel* channel, AudioBool* paused) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, paused, &AudioVoice::paused);
}

AudioResult FMOD_Channel_SetMute(AudioChannel* channel, AudioBool mute) {
    AUDIO_LIBRARY_CALL("%d", mute);
    return SetField(channel, mute != 0, &AudioVoice::muted);
}

AudioResult FMOD_Channel_GetMute(AudioChannel* channel, AudioBool* mute) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, mute, &AudioVoice::muted);
}

AudioResult FMOD_Channel_SetVolume(AudioChannel* channel, float volume) {
    AUDIO_LIBRARY_CALL("%g", volume);
    return SetField(channel, std::max(0.0f, std::min(1.0f, volume)), &AudioVoice::volume);
}

AudioResult FMOD_Channel_GetVolume(AudioChannel* channel, float* volume) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, volume, &AudioVoice::volume);
}

AudioResult FMOD_Channel_SetPan(AudioChannel* channel, float pan) {
    AUDIO_LIBRARY_CALL("%g", pan);
    return SetField(channel, std::max(-1.0f, std::min(1.0f, pan)), &AudioVoice::pan);
}

AudioResult FMOD_Channel_GetPan(AudioChannel* channel, float* pan) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, pan, &AudioVoice::pan);
}

AudioResult FMOD_Channel_SetFrequency(AudioChannel* channel, float frequency) {
    AUDIO_LIBRARY_CALL("%g", frequency);
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (!(frequency >= 0.0f)) {
            return kAudioErrInvalidParam;
        }
        voice.frequency = frequency;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetFrequency(AudioChannel* channel, float* frequency) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, frequency, &AudioVoice::frequency);
}

AudioResult FMOD_Channel_SetPriority(AudioChannel* channel, int32_t priority) {
    AUDIO_LIBRARY_CALL("%d", priority);
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (priority < 0 || priority > 256) {
            return kAudioErrInvalidParam;
        }
        voice.priority = priority;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetPriority(AudioChannel* channel, int32_t* priority) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, priority, &AudioVoice::priority);
}

AudioResult FMOD_Channel_SetMode(AudioChannel* channel, AudioMode mode) {
    AUDIO_LIBRARY_CALL("0x%x", mode);
    return OnVoice(channel, [&](AudioVoice& voice) {
        constexpr AudioMode kLoop = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
        constexpr AudioMode kRolloff = FMOD_3D_LOGROLLOFF | FMOD_3D_LINEARROLLOFF | FMOD_3D_CUSTOMROLLOFF;
        if (mode & kLoop) {
            voice.mode = (voice.mode & ~kLoop) | (mode & kLoop);
        }
        if (mode & (FMOD_2D | FMOD_3D)) {
            voice.mode = (voice.mode & ~(FMOD_2D | FMOD_3D)) | (mode & FMOD_3D ? FMOD_3D : FMOD_2D);
        }
        if (mode & kRolloff) {
            voice.mode = (voice.mode & ~kRolloff) | (mode & kRolloff);
        }
        voice.mode = (voice.mode & ~FMOD_3D_HEADRELATIVE) | (mode & FMOD_3D_HEADRELATIVE);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetMode(AudioChannel* channel, AudioMode* mode) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, mode, &AudioVoice::mode);
}

AudioResult FMOD_Channel_SetPosition(AudioChannel* channel, uint32_t position, uint32_t unit) {
    AUDIO_LIBRARY_CALL("%u,%u", position, unit);
    return OnVoice(channel, [&](AudioVoice& voice) {
        uint64_t frame = position;
        if (unit == kAudioTimeUnitMs) {
            frame = static_cast<uint64_t>(position) * static_cast<uint64_t>(voice.sourceRate) / 1000;
        } else if (unit == kAudioTimeUnitPcmBytes) {
            frame = position / BytesPerFrame(voice);
        } else if (unit != kAudioTimeUnitPcm) {
            return kAudioErrInvalidParam;
        }
        uint32_t length = voice.sound != nullptr ? AudioSoundLengthFrames(voice.sound) : 0xffffffffu;
        if (frame >= length && length != 0xffffffffu) {
            return kAudioErrInvalidPosition;
        }
        if (AudioResult result = voice.cursor->Seek(static_cast<uint32_t>(frame))) {
            return result;
        }
        voice.sourceFrame = static_cast<uint32_t>(frame);
        voice.fraction = 0;
        voice.carryFrames = 0;
        voice.sourceEnded = false;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetPosition(AudioChannel* channel, uint32_t* position, uint32_t unit) {
    AUDIO_LIBRARY_CALL("%u", unit);
    return OnVoice(channel, [&](AudioVoice& voice) {
        uint64_t value = voice.sourceFrame;
        if (unit == kAudioTimeUnitMs) {
            value = voice.sourceRate > 0.0f ? value * 1000 / static_cast<uint64_t>(voice.sourceRate) : 0;
        } else if (unit == kAudioTimeUnitPcmBytes) {
            value *= BytesPerFrame(voice);
        } else if (unit != kAudioTimeUnitPcm) {
            return kAudioErrInvalidParam;
        }
        AudioPut(position, static_cast<uint32_t>(value));
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_SetDelay(AudioChannel* channel, int32_t delayType, uint32_t high, uint32_t low) {
    AUDIO_LIBRARY_CALL("%d,%u,%u", delayType, high, low);
    return OnVoice(channel, [&](AudioVoice& voice) {
        uint64_t clock = (static_cast<uint64_t>(high) << 32) | low;
        if (delayType == kAudioDelayDspClockStart) {
            voice.hasStart = clock != 0;
            voice.startClock = clock;
        } else if (delayType == kAudioDelayDspClockEnd) {
            voice.hasEnd = clock != 0;
            voice.endClock = clock;
        } else {
            return kAudioErrInvalidParam;
        }
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetDelay(AudioChannel* channel, int32_t delayType, uint32_t* high, uint32_t* low) {
    AUDIO_LIBRARY_CALL("%d", delayType);
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (delayType != kAudioDelayDspClockStart && delayType != kAudioDelayDspClockEnd) {
            return kAudioErrInvalidParam;
        }
        uint64_t clock = delayType == kAudioDelayDspClockStart ? voice.startClock : voice.endClock;
        AudioPut(high, static_cast<uint32_t>(clock >> 32));
        AudioPut(low, static_cast<uint32_t>(clock));
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_SetUserData(AudioChannel* channel, void* userData) {
    AUDIO_LIBRARY_CALL("");
    return SetField(channel, userData, &AudioVoice::userData);
}

AudioResult FMOD_Channel_GetUserData(AudioChannel* channel, void** userData) {
    AUDIO_LIBRARY_CALL("");
    AudioVoice* voice = nullptr;
    if (AudioResult result = AudioResolveChannel(channel, &voice, true)) {
        return result;
    }
    AudioPut(userData, voice->userData);
    return kAudioOk;
}

AudioResult FMOD_Channel_SetChannelGroup(AudioChannel* channel, AudioChannelGroup* group) {
    AUDIO_LIBRARY_CALL("%s", AudioLogName(group));
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (group == nullptr) {
            voice.group = voice.group->system->master;
            return kAudioOk;
        }
        if (AudioResult result = AudioResolveGroup(group)) {
            return result;
        }
        if (group->system != voice.group->system) {
            return kAudioErrInvalidParam;
        }
        voice.group = group;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetChannelGroup(AudioChannel* channel, AudioChannelGroup** group) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, group, &AudioVoice::group);
}

AudioResult FMOD_Channel_GetCurrentSound(AudioChannel* channel, AudioSound** sound) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, sound, &AudioVoice::sound);
}

AudioResult FMOD_Channel_Set3DAttributes(AudioChannel* channel, const AudioVector* position,
                                         const AudioVector* velocity) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        voice.position = position != nullptr ? *position : voice.position;
        voice.velocity = velocity != nullptr ? *velocity : voice.velocity;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Get3DAttributes(AudioChannel* channel, AudioVector* position,
                                         AudioVector* velocity) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        AudioPut(position, voice.position);
        AudioPut(velocity, voice.velocity);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Set3DMinMaxDistance(AudioChannel* channel, float minimum, float maximum) {
    AUDIO_LIBRARY_CALL("%g,%g", minimum, maximum);
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (!(minimum > 0.0f) || !(maximum >= minimum)) {
            return kAudioErrInvalidParam;
        }
        voice.minDistance = minimum;
        voice.maxDistance = maximum;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Get3DMinMaxDistance(AudioChannel* channel, float* minimum, float* maximum) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        AudioPut(minimum, voice.minDistance);
        AudioPut(maximum, voice.maxDistance);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Set3DConeSettings(AudioChannel* channel, float insideAngle, float outsideAngle,
                                           float outsideVolume) {
    AUDIO_LIBRARY_CALL("%g,%g,%g", insideAngle, outsideAngle, outsideVolume);
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (!InRange(insideAngle, 0.0f, outsideAngle) || !InRange(outsideAngle, insideAngle, 360.0f) ||
            !InRange(outsideVolume, 0.0f, 1.0f)) {
            return kAudioErrInvalidParam;
        }
        voice.coneInside = insideAngle;
        voice.coneOutside = outsideAngle;
        voice.coneOutsideVolume = outsideVolume;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Get3DConeSettings(AudioChannel* channel, float* insideAngle, float* outsideAngle,
                                           float* outsideVolume) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        AudioPut(insideAngle, voice.coneInside);
        AudioPut(outsideAngle, voice.coneOutside);
        AudioPut(outsideVolume, voice.coneOutsideVolume);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Set3DConeOrientation(AudioChannel* channel, const AudioVector* orientation) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (orientation == nullptr) {
            return kAudioErrInvalidParam;
        }
        voice.coneOrientation = *orientation;
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_Get3DConeOrientation(AudioChannel* channel, AudioVector* orientation) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, orientation, &AudioVoice::coneOrientation);
}

// The three 3D levels share one shape: a float in a range.
namespace {

AudioResult SetLevel(AudioChannel* channel, float value, float high, float AudioVoice::*field) {
    return OnVoice(channel, [&](AudioVoice& voice) {
        if (!InRange(value, 0.0f, high)) {
            return kAudioErrInvalidParam;
        }
        voice.*field = value;
        return kAudioOk;
    });
}

} // namespace

AudioResult FMOD_Channel_Set3DPanLevel(AudioChannel* channel, float level) {
    AUDIO_LIBRARY_CALL("%g", level);
    return SetLevel(channel, level, 1.0f, &AudioVoice::panLevel);
}

AudioResult FMOD_Channel_Get3DPanLevel(AudioChannel* channel, float* level) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, level, &AudioVoice::panLevel);
}

AudioResult FMOD_Channel_Set3DSpread(AudioChannel* channel, float angle) {
    AUDIO_LIBRARY_CALL("%g", angle);
    return SetLevel(channel, angle, 360.0f, &AudioVoice::spread);
}

AudioResult FMOD_Channel_Get3DSpread(AudioChannel* channel, float* angle) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, angle, &AudioVoice::spread);
}

AudioResult FMOD_Channel_Set3DDopplerLevel(AudioChannel* channel, float level) {
    AUDIO_LIBRARY_CALL("%g", level);
    return SetLevel(channel, level, 5.0f, &AudioVoice::dopplerLevel);
}

AudioResult FMOD_Channel_Get3DDopplerLevel(AudioChannel* channel, float* level) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, level, &AudioVoice::dopplerLevel);
}

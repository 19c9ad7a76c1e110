// Starting channels: the handles, and a voice started on a sound or a DSP unit, stealing the least
// important voice when every slot is busy.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

namespace {

// Turns a sound or a DSP unit into a playing voice and hands out the channel handle that names it.
// Both play calls check their arguments, choose a slot, build a cursor that supplies the samples
// and then let StartVoice reset the slot around it. A handle is not a pointer but a packed number
// of system serial, slot generation and slot, which AudioResolveChannel unpacks and checks against
// the slot's present state. Slots are used again and again, so the generation is what separates an
// old handle from the voice that plays there now.
constexpr uint32_t kSlotBits = 12;
constexpr uint32_t kGenerationMask = 0xfff;

// What a unit played as a source gives: its read callback over silence, at most one block a call.
class DspSourceCursor : public AudioSoundCursor {
public:
    // The unit is borrowed, not owned, so it has to outlive the cursor.
    DspSourceCursor(AudioDsp* dsp, int32_t channels) : dsp_(dsp), channels_(channels) {}
    uint32_t Read(float* out, uint32_t frames, bool) override {
        for (uint32_t done = 0; done < frames;) {
            // Long reads are split: a request for two and a half blocks runs the unit three times,
            // the last time for half a block.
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
        // The position is stored before the callback runs, so Position reports the new frame even
        // when the unit returns an error.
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
    // An explicit index is granted even if the slot is busy; StartVoice ends whatever plays there.
    // Among negative values only -1 is accepted, meaning that a slot may be picked.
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
        // A larger priority number means less important. Of voices at 128, 200 and 200, one of the
        // last two is chosen: the one with the lower audibility or, if those are equal, the one
        // with the lower order, which started earlier.
        if (voice.priority != worst.priority
                ? voice.priority > worst.priority
                : (voice.audibility != worst.audibility ? voice.audibility < worst.audibility
                                                        : voice.order < worst.order)) {
            victim = i;
        }
    }
    // Equal priority is enough to steal: a newcomer at 128 may replace a voice at 128, but one at
    // 200 may not. The first test covers a system with no voices at all.
    if (victim == count || system.voices[victim].priority < priority) {
        return kAudioErrChannelAlloc;
    }
    *slot = victim;
    return kAudioOk;
}

AudioVoice& StartVoice(AudioSystem& system, size_t slot, std::unique_ptr<AudioSoundCursor> cursor,
                       int32_t channels, bool paused) {
    AudioVoice& voice = system.voices[slot];
    // The old voice must be ended before the assignment below wipes its state.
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
    // Starting from 0 would make a fresh voice look like the quietest one and the first to be
    // stolen among equal priorities.
    voice.audibility = 1.0f;
    return voice;
}

} // namespace

// Packs the serial from bit 24, the generation in bits 12 to 23 and the slot plus one in the low
// 12 bits. Serial 1, generation 5 and slot 2 give 0x01005003. Adding one to the slot keeps the low
// bits from being zero, which AudioResolveChannel rejects.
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
    // With ended set, a voice that has finished is still found, as long as its slot has not been
    // given to another.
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
    // Nothing has been changed up to here, so a refused start leaves the playing voices untouched.
    if (AudioResult result = ChooseSlot(*system, channelIndex, priority, &slot)) {
        return result;
    }
    if (AudioSoundIsStream(sound)) {
        // Has to come before the new cursor is opened, since both would otherwise move the same
        // read head.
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
    // The cursor and the voice must agree on the samples per frame, so the count is limited before
    // either receives it. A unit that declares 0 channels is played as mono.
    channels = std::min(channels, kAudioMaxInputChannels);
    AudioVoice& voice =
        StartVoice(*system, slot, std::make_unique<DspSourceCursor>(dsp, channels), channels, paused != 0);
    voice.dsp = dsp;
    AudioPut(channel, AudioChannelHandle(*system, slot));
    return kAudioOk;
}

// SoundEmitter: the settings as they reach the channels, and the play position.
#include <algorithm>

#include "audio/audio_stream_source.h"
#include "audio/sound_clip.h"
#include "audio/sound_emitter.h"

namespace {

// A value that is not a number fails both comparisons and comes back unchanged; any other value
// ends within the bounds, given low <= high.
float Clamp(float value, float low, float high) {
    return std::min(std::max(value, low), high);
}

// Most settings reach a one-shot exactly as they reach the main channel.
template <class Call> auto OnRecordChannel(Call call) {
    // The callable is copied into the adapter because the parameter dies when this function
    // returns. What the callable itself captured by reference must still outlive the adapter, so
    // the setters use it at once.
    return [call](DetachedChannelRecord* record) { call(record->channel); };
}

} // namespace

// Two callables are taken because a one-shot can need a value of its own, such as its volume scale
// or its clip. One-shots are visited even when there is no main channel. Both callables run before
// this returns, so they may capture locals by reference, but they must not add to or remove from
// detached_ during the loop.
template <class MainCall, class DetachedCall>
void SoundEmitter::ApplyToChannels(MainCall main, DetachedCall detached) {
    if (mainChannel_ != nullptr)
        main(mainChannel_);
    for (DetachedChannelRecord* record : detached_)
        detached(record);
}

void SoundEmitter::SetVolume(float volume) {
    // Stored before the channels are visited: the callables here and in the other setters read the
    // member, so they send the bounded value and not the argument.
    volume_ = Clamp(volume, 0.0f, 1.0f);
    ApplyToChannels([&](AudioChannel* channel) { FMOD_Channel_SetVolume(channel, volume_); },
                    [&](DetachedChannelRecord* record) {
                        // A one-shot keeps its own scale under the emitter's volume: scale 0.5 at
                        // volume 0.8 plays at 0.4.
                        FMOD_Channel_SetVolume(record->channel, record->volumeScale * volume_);
                    });
}

void SoundEmitter::SetPitch(float pitch) {
    // The bound depends on the clip held at the time of the call. With a decoder source, -1 is
    // stored as 0 and 5 as 3; otherwise both are stored as given.
    SoundClip* clip = GetClip();
    // Only a decoder can be slowed or sped up without bounds below; it cannot play backwards.
    pitch_ = clip != nullptr && clip->GetDecoderSource() != nullptr ? Clamp(pitch, 0.0f, kEmitterPitchMaximum)
                                                                    : pitch;
    ApplyFrequency();
}

// Pitch is a factor on the clip's own frequency: 44100 Hz at pitch 0.5 gives 22050 Hz. The main
// channel takes the emitter's current clip, while each one-shot takes the clip in its record,
// which may be a different one.
void SoundEmitter::ApplyFrequency() {
    SoundClip* clip = GetClip();
    ApplyToChannels(
        [&](AudioChannel* channel) {
            // Without a clip there is no base frequency to scale, so the main channel keeps the
            // one it has.
            if (clip != nullptr)
                FMOD_Channel_SetFrequency(channel, static_cast<float>(clip->GetFrequency()) * pitch_);
        },
        [&](DetachedChannelRecord* record) {
            FMOD_Channel_SetFrequency(record->channel,
                                      static_cast<float>(record->clip->GetFrequency()) * pitch_);
        });
}

// One-shots never loop: a looping one would never end and never be freed.
void SoundEmitter::SetLoop(bool loop) {
    loop_ = loop ? 1 : 0;
    ApplyToChannels(
        [&](AudioChannel* channel) {
            FMOD_Channel_SetMode(channel, loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
        },
        [](DetachedChannelRecord* record) { FMOD_Channel_SetMode(record->channel, FMOD_LOOP_OFF); });
}

void SoundEmitter::SetDopplerLevel(float level) {
    dopplerLevel_ = Clamp(level, 0.0f, kEmitterDopplerMaximum);
    const auto apply = [&](AudioChannel* channel) { FMOD_Channel_Set3DDopplerLevel(channel, dopplerLevel_); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetPriority(int32_t priority) {
    priority_ = std::min(std::max(priority, int32_t{0}), kEmitterPriorityMaximum);
    const auto apply = [&](AudioChannel* channel) { FMOD_Channel_SetPriority(channel, priority_); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetMute(bool mute) {
    mute_ = mute ? 1 : 0;
    const auto apply = [&](AudioChannel* channel) { FMOD_Channel_SetMute(channel, mute_); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetMinDistance(float distance) {
    minDistance_ = std::max(distance, 0.0f);
    const auto apply = [&](AudioChannel* channel) {
        FMOD_Channel_Set3DMinMaxDistance(channel, minDistance_, maxDistance_);
    };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetMaxDistance(float distance) {
    // The maximum never goes below the stored minimum: with a minimum of 10, a request for 5
    // stores 10. When both change, set the minimum first.
    maxDistance_ = std::max(distance, minDistance_);
    const auto apply = [&](AudioChannel* channel) {
        FMOD_Channel_Set3DMinMaxDistance(channel, minDistance_, maxDistance_);
    };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

// The library takes the cone as one triple, so each of its three setters sends all of it (the
// volume setter sends, its clamp leaving a clamped value as it is).
void SoundEmitter::SetConeInsideAngle(float degrees) {
    coneInsideAngle_ = degrees;
    SetConeOutsideVolume(coneOutsideVolume_);
}

void SoundEmitter::SetConeOutsideAngle(float degrees) {
    coneOutsideAngle_ = degrees;
    SetConeOutsideVolume(coneOutsideVolume_);
}

void SoundEmitter::SetConeOutsideVolume(float volume) {
    coneOutsideVolume_ = Clamp(volume, 0.0f, 1.0f);
    const auto apply = [&](AudioChannel* channel) {
        FMOD_Channel_Set3DConeSettings(channel, coneInsideAngle_, coneOutsideAngle_, coneOutsideVolume_);
    };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetPan(float pan) {
    pan_ = Clamp(pan, kEmitterPanMinimum, 1.0f);
    const auto apply = [&](AudioChannel* channel) { FMOD_Channel_SetPan(channel, pan_); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetBypassEffects(bool bypass) {
    bypassEffects_ = bypass ? 1 : 0;
    // Runs even when the flag is unchanged, because ApplyChannelProperties passes the stored flag
    // back in to have the channels moved.
    const auto apply = [&](AudioChannel* channel) { MoveChannelToGroup(channel); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

void SoundEmitter::SetGroupChoice(bool second) {
    const uint8_t choice = second ? 1 : 0;
    if (choice == groupChoice_)
        return;
    groupChoice_ = choice;
    // Must come before the moves below, which need the groups of the new choice.
    EnsureChannelGroups();
    const auto apply = [&](AudioChannel* channel) { MoveChannelToGroup(channel); };
    ApplyToChannels(apply, OnRecordChannel(apply));
}

// Sends the stored settings again through their own setters, so each is bounded anew and reaches
// the one-shots as well as the main channel. SetGroupChoice is absent because it returns early
// when given the stored choice.
void SoundEmitter::ApplyChannelProperties() {
    SetConeOutsideAngle(coneOutsideAngle_);
    SetConeInsideAngle(coneInsideAngle_);
    SetConeOutsideVolume(coneOutsideVolume_);
    SetBypassEffects(bypassEffects_ != 0);
    SetDopplerLevel(dopplerLevel_);
    SetPitch(pitch_);
    SetPriority(priority_);
    // Goes before the maximum, which is held against the minimum stored here.
    SetMinDistance(minDistance_);
    SetMaxDistance(maxDistance_);
    SetPan(pan_);
    SetVolume(volume_);
    SetLoop(loop_ != 0);
    SetMute(mute_ != 0);
    SoundClip* clip = GetClip();
    if (clip != nullptr && mainChannel_ != nullptr)
        FMOD_Channel_SetMode(mainChannel_, clip->Is3D() ? FMOD_3D : FMOD_2D);
}

// --- Position and time: the channel's while it exists, else the position the next play starts at ---

int32_t SoundEmitter::GetPlayPositionSamples() {
    if (mainChannel_ == nullptr)
        return startPosition_;
    // Preset so that a failed query that writes nothing yields the start position.
    uint32_t position = static_cast<uint32_t>(startPosition_);
    FMOD_Channel_GetPosition(mainChannel_, &position, kAudioTimeUnitPcm);
    return static_cast<int32_t>(position);
}

// Seeking a live channel leaves startPosition_ as it was.
void SoundEmitter::SetPlayPositionSamples(int32_t samples) {
    if (mainChannel_ != nullptr)
        FMOD_Channel_SetPosition(mainChannel_, static_cast<uint32_t>(samples), kAudioTimeUnitPcm);
    else
        startPosition_ = samples;
}

float SoundEmitter::GetPlayTimeSeconds() {
    if (mainChannel_ != nullptr) {
        uint32_t milliseconds = 0;
        FMOD_Channel_GetPosition(mainChannel_, &milliseconds, kAudioTimeUnitMs);
        return static_cast<float>(milliseconds) / kEmitterMillisecondsPerSecond;
    }
    SoundClip* clip = GetClip();
    // A clip that has no sound yet has no frequency: no time to divide out.
    if (clip == nullptr || clip->GetFrequency() == 0)
        return 0.0f;
    // Samples over samples per second: a start of 22050 in a 44100 Hz clip is 0.5 seconds.
    return static_cast<float>(static_cast<uint32_t>(startPosition_)) /
           static_cast<float>(static_cast<uint32_t>(clip->GetFrequency()));
}

void SoundEmitter::SetPlayTimeSeconds(float seconds) {
    if (mainChannel_ != nullptr) {
        // The fraction of a millisecond is dropped: 1.2345 seconds seeks to 1234.
        const auto milliseconds = static_cast<uint64_t>(seconds * kEmitterMillisecondsPerSecond);
        FMOD_Channel_SetPosition(mainChannel_, static_cast<uint32_t>(milliseconds), kAudioTimeUnitMs);
        return;
    }
    SoundClip* clip = GetClip();
    // Without a clip there is no frequency to turn seconds into samples, so the next play starts
    // at 0. With one, 0.5 seconds at 44100 Hz stores 22050.
    startPosition_ =
        clip != nullptr ? static_cast<int32_t>(seconds * static_cast<float>(clip->GetFrequency())) : 0;
}

// Reads the main channel only, so one-shots are not in the result. Without a main channel the
// buffer is left untouched, and the caller must have filled it beforehand if it reads it
// regardless.
void SoundEmitter::ReadOutputSamples(float* samples, int32_t count, int32_t channelOffset) {
    if (mainChannel_ != nullptr)
        FMOD_Channel_GetWaveData(mainChannel_, samples, count, channelOffset);
}

// As with ReadOutputSamples, spectrum keeps its old contents when there is no main channel.
void SoundEmitter::ReadSpectrum(float* spectrum, int32_t count, int32_t channelOffset, int32_t window) {
    if (mainChannel_ != nullptr)
        FMOD_Channel_GetSpectrum(mainChannel_, spectrum, count, channelOffset, window);
}

// The settings of a channel: each call answers "invalid handle" at once for a channel that ended,
// writing none of its outputs.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

namespace {

// Reads and changes the settings of a playing voice through its channel handle. OnVoice resolves
// the handle and runs a body on the voice only if that succeeds; SetField, GetField and SetLevel
// build on it for settings that are a single field. The voice's fields are the state these calls
// share, and setters that check their input do so before writing. Position calls also convert
// between milliseconds, bytes and source frames, and a seek moves the voice's cursor along with
// its fields.
uint32_t BytesPerFrame(AudioVoice& voice) {
    // The result of the format call is not looked at; if it leaves bits unwritten, 16 stands.
    int32_t bits = 16;
    if (voice.sound != nullptr) {
        FMOD_Sound_GetFormat(voice.sound, nullptr, nullptr, nullptr, &bits);
    } else {
        // A voice without a sound is counted at four bytes a sample.
        bits = 32;
    }
    // 16-bit stereo gives 2 * 2 = 4. A format of fewer than 8 bits still counts as one byte a
    // sample, so the size does not drop to zero on its account.
    return static_cast<uint32_t>(std::max(1, bits / 8) * voice.sourceChannels);
}

// Both ends are included. NaN fails both comparisons, so callers that refuse on false refuse NaN
// as well.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

// The body runs before this returns, so the lambdas here can capture their caller's arguments by
// reference. A body may itself answer an error, which is passed on unchanged.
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
    // The value is stored without a range check; callers must clamp it first or use OnVoice with a
    // check of their own.
    return OnVoice(channel, [&](AudioVoice& voice) {
        voice.*field = static_cast<Field>(value);
        return kAudioOk;
    });
}

// The output is written only once the channel has resolved, so on an error the caller's variable
// keeps its old content.
template <typename Out, typename Field>
AudioResult GetField(AudioChannel* channel, Out* out, Field AudioVoice::*field) {
    return OnVoice(channel, [&](AudioVoice& voice) {
        AudioPut(out, voice.*field);
        return kAudioOk;
    });
}

} // namespace

AudioResult FMOD_Channel_Stop(AudioChannel* channel) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [](AudioVoice& voice) {
        // The voice has ended after this call, so the body must not go on to use it.
        AudioVoiceEnd(voice);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_IsPlaying(AudioChannel* channel, AudioBool* playing) {
    AUDIO_LIBRARY_CALL("");
    // The answer written is always 1: a channel that ended is told by the error result, with the
    // output left alone. The paused flag is not consulted, so a paused voice counts as playing.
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
    // Kept apart from the volume, so unmuting brings back the volume set before or during the
    // mute.
    return SetField(channel, mute != 0, &AudioVoice::muted);
}

AudioResult FMOD_Channel_GetMute(AudioChannel* channel, AudioBool* mute) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, mute, &AudioVoice::muted);
}

AudioResult FMOD_Channel_SetVolume(AudioChannel* channel, float volume) {
    AUDIO_LIBRARY_CALL("%g", volume);
    // Out-of-range volumes are clamped, not refused: 1.5 is stored as 1 and -0.2 as 0. The 3D
    // levels further down answer an error instead.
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
        // The negated comparison refuses NaN along with negative rates. Zero is accepted, and
        // there is no upper limit.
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
        // Both ends are valid, which makes 257 priorities.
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
        // Each group of mode bits is replaced only when the call names at least one bit of it, so
        // passing just FMOD_3D keeps the loop and rolloff settings. The old bits of the group are
        // cleared first, or two choices would stand at once.
        if (mode & kLoop) {
            voice.mode = (voice.mode & ~kLoop) | (mode & kLoop);
        }
        // A mode with both bits set ends up as 3D, so the voice never carries the two together.
        if (mode & (FMOD_2D | FMOD_3D)) {
            voice.mode = (voice.mode & ~(FMOD_2D | FMOD_3D)) | (mode & FMOD_3D ? FMOD_3D : FMOD_2D);
        }
        if (mode & kRolloff) {
            voice.mode = (voice.mode & ~kRolloff) | (mode & kRolloff);
        }
        // Unlike the groups above, this bit is taken from every call: passing only
        // FMOD_LOOP_NORMAL to a head-relative voice also clears its head-relative bit. Mode bits
        // not handled here are ignored.
        voice.mode = (voice.mode & ~FMOD_3D_HEADRELATIVE) | (mode & FMOD_3D_HEADRELATIVE);
        return kAudioOk;
    });
}

AudioResult FMOD_Channel_GetMode(AudioChannel* channel, AudioMode* mode) {
    AUDIO_LIBRARY_CALL("");
    // Answers the merged bits of the voice, which can differ from the mode last passed to
    // FMOD_Channel_SetMode.
    return GetField(channel, mode, &AudioVoice::mode);
}

AudioResult FMOD_Channel_SetPosition(AudioChannel* channel, uint32_t position, uint32_t unit) {
    AUDIO_LIBRARY_CALL("%u,%u", position, unit);
    return OnVoice(channel, [&](AudioVoice& voice) {
        uint64_t frame = position;
        if (unit == kAudioTimeUnitMs) {
            // Multiplied in 64 bits, because 100000 ms at 48000 Hz is already 4.8 billion and
            // would overflow 32. At 44100 Hz, 1500 ms gives frame 66150; a remainder is dropped.
            frame = static_cast<uint64_t>(position) * static_cast<uint64_t>(voice.sourceRate) / 1000;
        } else if (unit == kAudioTimeUnitPcmBytes) {
            // A byte offset inside a frame goes back to the frame's start: with 4-byte frames, 10
            // gives frame 2.
            frame = position / BytesPerFrame(voice);
        } else if (unit != kAudioTimeUnitPcm) {
            return kAudioErrInvalidParam;
        }
        // 0xffffffff marks a length without a limit, used for a voice that has no sound; the
        // bounds test below is then skipped.
        uint32_t length = voice.sound != nullptr ? AudioSoundLengthFrames(voice.sound) : 0xffffffffu;
        // The length itself is already out of range: a sound of 1000 frames takes positions 0 to
        // 999.
        if (frame >= length && length != 0xffffffffu) {
            return kAudioErrInvalidPosition;
        }
        // The cursor moves first, so when the seek fails the voice's own position fields are still
        // untouched.
        if (AudioResult result = voice.cursor->Seek(static_cast<uint32_t>(frame))) {
            return result;
        }
        // The frame count must follow the cursor, since FMOD_Channel_GetPosition answers from it.
        // The other three fields are cleared with it because they describe progress from the old
        // position; a voice whose source had ended would otherwise stay marked as ended.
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
        // Held in 64 bits for the multiplications below. Both directions round down, so a position
        // may not read back as it was set: at 44100 Hz, 1 ms seeks to frame 44, which reads back
        // as 0 ms.
        uint64_t value = voice.sourceFrame;
        if (unit == kAudioTimeUnitMs) {
            // A rate of zero answers position 0 instead of dividing by it.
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
        // The clock comes in two halves: high 1 and low 2 make 4294967298.
        uint64_t clock = (static_cast<uint64_t>(high) << 32) | low;
        if (delayType == kAudioDelayDspClockStart) {
            // A clock of 0 removes the delay, so clock 0 itself cannot be asked for. Start and end
            // are set separately, and setting one leaves the other alone.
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
        // Refused before anything is written; past this test, a type that is not the start can
        // only be the end.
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
    // Resolves the channel itself because it passes true as the third argument, which OnVoice
    // leaves out. Moving this to GetField would change how the handle is resolved.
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
            // A null group means the master group of the system the voice already belongs to. That
            // system is reached through the current group, so a voice must always have one.
            voice.group = voice.group->system->master;
            return kAudioOk;
        }
        // The group has to be resolved before its system is read below, since a stale pointer must
        // not be followed.
        if (AudioResult result = AudioResolveGroup(group)) {
            return result;
        }
        // A voice cannot move to a group of another system.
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
    // A voice need not have a sound, so a successful call can still answer null.
    return GetField(channel, sound, &AudioVoice::sound);
}

AudioResult FMOD_Channel_Set3DAttributes(AudioChannel* channel, const AudioVector* position,
                                         const AudioVector* velocity) {
    AUDIO_LIBRARY_CALL("");
    return OnVoice(channel, [&](AudioVoice& voice) {
        // Either pointer may be null to keep that value, so position and velocity can be updated
        // separately.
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
        // The minimum must be above zero here, whereas a reverb zone accepts 0. It is the
        // numerator in AudioLogRolloff, where 0 would silence everything beyond it. Equal
        // distances pass and NaN does not.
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
        // Together the tests demand 0 <= inside <= outside <= 360: 90 and 180 pass, 180 and 90 do
        // not. ConeGain counts on this order when it fades between the two angles.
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
        // Stored as given, without scaling to unit length, so the getter returns the same numbers;
        // ConeGain normalizes the orientation it works with.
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

// The lowest value is 0 for all three and high itself is allowed. A value outside is an error and
// the old level stays: a pan level of 1.2 is refused, not cut to 1.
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
    // The whole circle is the limit, the same 360 degrees at which the gain functions cap the
    // spread.
    return SetLevel(channel, angle, 360.0f, &AudioVoice::spread);
}

AudioResult FMOD_Channel_Get3DSpread(AudioChannel* channel, float* angle) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, angle, &AudioVoice::spread);
}

AudioResult FMOD_Channel_Set3DDopplerLevel(AudioChannel* channel, float level) {
    AUDIO_LIBRARY_CALL("%g", level);
    // Level 0 turns doppler off, since AudioHear3D leaves the pitch at 1 unless the scaled level
    // is above zero.
    return SetLevel(channel, level, 5.0f, &AudioVoice::dopplerLevel);
}

AudioResult FMOD_Channel_Get3DDopplerLevel(AudioChannel* channel, float* level) {
    AUDIO_LIBRARY_CALL("");
    return GetField(channel, level, &AudioVoice::dopplerLevel);
}

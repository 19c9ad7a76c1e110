// How a voice is heard (see the header).
#include "services/audio/audio_3d_panning.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the places and motion of a listener and a source into the numbers a voice is mixed with.
// AudioHear3D takes distance, pan, azimuth, cone gain and doppler from one offset between the two,
// while the rolloff functions turn a distance into a gain separately. The pan suits AudioPanGains
// and the azimuth AudioSurroundGains, which looks its speakers up in kLayouts. No state is kept
// between calls.
constexpr float kPi = 3.14159265358979f;
// Metres a second; world units follow the distance factor (units per metre).
constexpr float kSpeedOfSound = 340.0f;

float Dot(const AudioVector& a, const AudioVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

AudioVector Cross(const AudioVector& a, const AudioVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector stays zero instead of turning into NaN, so an unset orientation gives a dot
// product of 0 later on.
AudioVector Normalized(const AudioVector& v) {
    float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? AudioVector{v.x / length, v.y / length, v.z / length} : AudioVector{0, 0, 0};
}

float ConeGain(const AudioSourcePlace& source, const AudioVector& towardListener) {
    if (source.coneInside >= 360.0f && source.coneOutside >= 360.0f) {
        return 1.0f;
    }
    AudioVector orientation = Normalized(source.coneOrientation);
    // Rounding can push the dot product of two unit vectors just past 1, where acos answers NaN.
    float cosine = std::max(-1.0f, std::min(1.0f, Dot(orientation, towardListener)));
    float angle = 2.0f * std::acos(cosine) * 180.0f / kPi; // the whole cone angle that just holds it
    if (angle <= source.coneInside) {
        return 1.0f;
    }
    if (angle >= source.coneOutside) {
        return source.coneOutsideVolume;
    }
    // With a cone of 90 inside, 180 outside and outside volume 0.2, a listener 67.5 degrees off
    // the axis has angle 135, so t is 0.5 and the gain 0.6. Equal cone angles have returned above,
    // which keeps the divisor from being zero.
    float t = (angle - source.coneInside) / (source.coneOutside - source.coneInside);
    return 1.0f + (source.coneOutsideVolume - 1.0f) * t;
}

} // namespace

float AudioLogRolloff(float distance, float minimum, float maximum, float rolloffScale) {
    float d = std::min(distance, maximum);
    if (d <= minimum) {
        return 1.0f;
    }
    // With minimum 1 and scale 1, distance 4 gives 1 / (1 + 3) = 0.25; a maximum of 3 would hold
    // it at 1/3.
    return minimum / (minimum + rolloffScale * (d - minimum));
}

float AudioLinearRolloff(float distance, float minimum, float maximum) {
    // Tested before the maximum, so equal distances answer 1 here and never reach the division by
    // their difference.
    if (distance <= minimum) {
        return 1.0f;
    }
    if (distance >= maximum) {
        return 0.0f;
    }
    return (maximum - distance) / (maximum - minimum);
}

AudioHeard3D AudioHear3D(const AudioListenerPlace& listener, const AudioSourcePlace& source,
                         float dopplerScale, float distanceFactor) {
    AudioHeard3D heard{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    AudioVector offset = source.position;
    AudioVector right{1.0f, 0.0f, 0.0f};
    AudioVector ahead{0.0f, 0.0f, 1.0f};
    if (!source.headRelative) {
        ahead = Normalized(listener.forward);
        offset = {source.position.x - listener.position.x, source.position.y - listener.position.y,
                  source.position.z - listener.position.z};
        // The order of the operands matters: up +y crossed with forward +z gives +x, and swapping
        // them would exchange left and right.
        right = Normalized(Cross(listener.up, listener.forward));
    }
    heard.distance = std::sqrt(Dot(offset, offset));
    // A source exactly at the listener has no direction, so it stays centred, with full cone gain
    // and unchanged pitch.
    if (heard.distance <= 0.0f) {
        return heard;
    }
    AudioVector direction = Normalized(offset);
    // Spread narrows the pan: 0 degrees keeps it whole, 180 brings it to the centre, and 360
    // mirrors it to the other side.
    heard.pan = Dot(direction, right) * std::cos(std::min(source.spread, 360.0f) * kPi / 360.0f);
    heard.azimuth = std::atan2(Dot(direction, right), Dot(direction, ahead));
    heard.cone = ConeGain(source, AudioVector{-direction.x, -direction.y, -direction.z});
    float scale = dopplerScale * source.dopplerLevel;
    if (scale > 0.0f) {
        float sound = kSpeedOfSound * distanceFactor;
        float sourceAway = Dot(source.velocity, direction);
        // A head-relative source moves along with the listener, so the listener's own velocity
        // adds no doppler.
        float listenerToward = source.headRelative ? 0.0f : Dot(listener.velocity, direction);
        // A source receding at 34 with sound at 340 gives 340 / 374, about 0.91. The floor of one
        // hundredth of the speed of sound keeps the divisor from reaching zero or going negative
        // when a source approaches faster than sound.
        float pitch = (sound + scale * listenerToward) / std::max(sound + scale * sourceAway, sound * 0.01f);
        heard.pitch = std::max(0.1f, std::min(10.0f, pitch));
    }
    return heard;
}

void AudioPanGains(float pan, float volume, int32_t sourceChannels, int32_t outputChannels, float* gains) {
    std::fill(gains, gains + sourceChannels * outputChannels, 0.0f);
    pan = std::max(-1.0f, std::min(1.0f, pan));
    if (outputChannels == 1) {
        for (int32_t s = 0; s < sourceChannels; ++s) {
            gains[s] = volume / static_cast<float>(sourceChannels);
        }
        return;
    }
    if (sourceChannels == 1) {
        // Pan -1..1 maps to a quarter circle, so the squares of the two gains add up to volume
        // squared; the centre gives about 0.707 on each side.
        float angle = (pan + 1.0f) * kPi / 4.0f;
        // Exact at the ends: a hard-panned voice leaves nothing on the other side.
        gains[0] = pan >= 1.0f ? 0.0f : volume * std::cos(angle);
        gains[1] = pan <= -1.0f ? 0.0f : volume * std::sin(angle);
        return;
    }
    // Each source channel feeds only the output of the same index, and those without one are
    // dropped. Pan 0.5 halves the left and leaves the right whole; channels past the second ignore
    // the pan.
    for (int32_t s = 0; s < sourceChannels && s < outputChannels; ++s) {
        float balance = 1.0f;
        if (s == 0) {
            balance = pan > 0.0f ? 1.0f - pan : 1.0f;
        } else if (s == 1) {
            balance = pan < 0.0f ? 1.0f + pan : 1.0f;
        }
        gains[s * sourceChannels + s] = volume * balance;
    }
}

namespace {

constexpr float kNoDirection = 1000.0f; // the low-frequency channel

// Speaker azimuths in degrees, in channel order, of the layouts of more than two channels.
struct SpeakerLayout {
    int32_t mode;
    int32_t count;
    float azimuths[8];
};

// The count must cover just the azimuths listed: an entry left out of the braces is 0 and would
// pass for a speaker straight ahead.
const SpeakerLayout kLayouts[] = {
    {kAudioSpeakerModeQuad, 4, {-45.0f, 45.0f, -135.0f, 135.0f}},
    {kAudioSpeakerModeSurround, 5, {-30.0f, 30.0f, 0.0f, -110.0f, 110.0f}},
    {kAudioSpeakerMode5Point1, 6, {-30.0f, 30.0f, 0.0f, kNoDirection, -110.0f, 110.0f}},
    {kAudioSpeakerMode7Point1, 8, {-30.0f, 30.0f, 0.0f, kNoDirection, -150.0f, 150.0f, -90.0f, 90.0f}},
    {kAudioSpeakerMode6Point1, 7, {-30.0f, 30.0f, 0.0f, kNoDirection, -110.0f, 110.0f, 180.0f}},
};

// The angle from a to b going clockwise (to the right), 0..360.
float Clockwise(float a, float b) {
    // fmod keeps the sign of its first operand, so from 45 to -45 it gives -90, which becomes 270.
    float d = std::fmod(b - a, 360.0f);
    return d < 0.0f ? d + 360.0f : d;
}

} // namespace

bool AudioSurroundGains(float azimuth, float spread, float volume, int32_t speakerMode, float* gains) {
    const SpeakerLayout* layout = nullptr;
    for (const SpeakerLayout& candidate : kLayouts) {
        if (candidate.mode == speakerMode) {
            layout = &candidate;
        }
    }
    if (layout == nullptr) {
        return false;
    }
    const float degrees = azimuth * 180.0f / kPi;
    // The nearest speaker on each side.
    int32_t before = -1;
    int32_t after = -1;
    int32_t directed = 0;
    for (int32_t i = 0; i < layout->count; ++i) {
        if (layout->azimuths[i] == kNoDirection) {
            continue;
        }
        ++directed;
        // Both searches go round the circle, so the gap behind the listener needs no special case:
        // on 5.1 a source at 180 falls between 110 and -110, 70 degrees from each.
        if (before < 0 ||
            Clockwise(layout->azimuths[i], degrees) < Clockwise(layout->azimuths[before], degrees)) {
            before = i;
        }
        if (after < 0 ||
            Clockwise(degrees, layout->azimuths[i]) < Clockwise(degrees, layout->azimuths[after])) {
            after = i;
        }
    }
    std::fill(gains, gains + layout->count, 0.0f);
    const float width = Clockwise(layout->azimuths[before], layout->azimuths[after]);
    // A source exactly on a speaker has that speaker on both sides and a width of 0; t is then 0
    // and the speaker takes the whole volume.
    const float t = width > 0.0f ? Clockwise(layout->azimuths[before], degrees) / width : 0.0f;
    const float wide = std::max(0.0f, std::min(spread, 360.0f)) / 360.0f;
    // The equal gain whose squares add up to 1 over the directed speakers, about 0.447 for the
    // five of 5.1.
    const float even = std::sqrt(1.0f / static_cast<float>(directed));
    for (int32_t i = 0; i < layout->count; ++i) {
        if (layout->azimuths[i] == kNoDirection) {
            continue;
        }
        float pointed = 0.0f;
        if (i == before) {
            pointed += std::cos(t * kPi / 2.0f);
        }
        if (i == after) {
            pointed += before == after ? 0.0f : std::sin(t * kPi / 2.0f);
        }
        gains[i] = volume * (pointed + (even - pointed) * wide);
    }
    return true;
}

// The reverb heard at the listener: the 3D reverb zones blended by distance over the ambient one.
//
// A zone weighs 1 inside its minimum distance and falls linearly to 0 at its maximum. The weights
// share out at most 1 (more, where zones overlap, is scaled back to 1); the ambient properties take
// whatever is left. Levels blend as linear gains, not as millibels, so that half of a room heard
// against silence is half as loud (-6 dB) rather than fifty decibels down; everything else blends
// as the plain weighted mean. The integer and flag members no mean can give (instance,
// environment, flags) come from the heaviest contributor.
#include <algorithm>
#include <cmath>

#include "services/audio/audio_library_parts.h"
#include "services/audio/audio_signal.h"

namespace {

float ZoneWeight(const AudioVector& listener, const AudioReverbZone& zone) {
    const float dx = listener.x - zone.position.x;
    const float dy = listener.y - zone.position.y;
    const float dz = listener.z - zone.position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance <= zone.minimumDistance)
        return 1.0f;
    // Written so that a position or distance that is not a number weighs nothing.
    if (!(distance < zone.maximumDistance))
        return 0.0f;
    const float weight = (zone.maximumDistance - distance) / (zone.maximumDistance - zone.minimumDistance);
    return weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
}

using Properties = AudioReverbProperties;

// The members blended as gains, and those blended as plain means.
constexpr int32_t Properties::*kLevels[] = {&Properties::room, &Properties::roomHF, &Properties::roomLF,
                                            &Properties::reflections, &Properties::reverb};
constexpr float Properties::*kMeans[] = {
    &Properties::envDiffusion,   &Properties::decayTime,        &Properties::decayHFRatio,
    &Properties::decayLFRatio,   &Properties::reflectionsDelay, &Properties::reverbDelay,
    &Properties::modulationTime, &Properties::modulationDepth,  &Properties::hfReference,
    &Properties::lfReference,    &Properties::diffusion,        &Properties::density};
constexpr size_t kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);
constexpr size_t kMeanCount = sizeof(kMeans) / sizeof(kMeans[0]);

// The weighted sums of one blend.
struct ReverbMix {
    float levels[kLevelCount] = {};
    float means[kMeanCount] = {};

    void Add(const Properties& p, float w) {
        for (size_t i = 0; i < kLevelCount; ++i)
            levels[i] += w * AudioMillibelsToGain(static_cast<float>(p.*kLevels[i]));
        for (size_t i = 0; i < kMeanCount; ++i)
            means[i] += w * p.*kMeans[i];
    }

    void WriteTo(Properties& p) const {
        for (size_t i = 0; i < kLevelCount; ++i)
            p.*kLevels[i] = static_cast<int32_t>(std::lround(AudioGainToMillibels(levels[i])));
        for (size_t i = 0; i < kMeanCount; ++i)
            p.*kMeans[i] = means[i];
    }
};

} // namespace

AudioReverbProperties BlendReverbZones(const AudioVector& listener, const AudioReverbZone* zones,
                                       size_t count, const AudioReverbProperties& ambient) {
    // The weights are worked out twice rather than kept: this runs in every mixed block, which
    // allocates nothing.
    float total = 0.0f;
    for (size_t i = 0; i < count; ++i)
        total += ZoneWeight(listener, zones[i]);
    if (total <= 0.0f)
        return ambient;
    const float scale = total > 1.0f ? 1.0f / total : 1.0f;
    const float ambientWeight = total > 1.0f ? 0.0f : 1.0f - total;

    ReverbMix mix;
    mix.Add(ambient, ambientWeight);
    const AudioReverbProperties* heaviest = &ambient;
    float heaviestWeight = ambientWeight;
    for (size_t i = 0; i < count; ++i) {
        const float w = ZoneWeight(listener, zones[i]) * scale;
        if (w <= 0.0f)
            continue;
        mix.Add(zones[i].properties, w);
        if (w > heaviestWeight) {
            heaviestWeight = w;
            heaviest = &zones[i].properties;
        }
    }
    AudioReverbProperties blended = *heaviest;
    mix.WriteTo(blended);
    return blended;
}

AudioReverbProperties AudioReverbOffProperties() {
    AudioReverbProperties off{};
    off.instance = 0;
    off.environment = -1;
    off.envDiffusion = 1.0f;
    off.room = -10000;
    off.roomHF = -10000;
    off.roomLF = 0;
    off.decayTime = 1.0f;
    off.decayHFRatio = 1.0f;
    off.decayLFRatio = 1.0f;
    off.reflections = -10000;
    off.reflectionsDelay = 0.0f;
    off.reverb = -10000;
    off.reverbDelay = 0.0f;
    off.modulationTime = 0.25f;
    off.modulationDepth = 0.0f;
    off.hfReference = 5000.0f;
    off.lfReference = 250.0f;
    off.diffusion = 100.0f;
    off.density = 100.0f;
    off.flags = 0;
    return off;
}

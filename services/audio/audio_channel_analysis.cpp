// What a channel played in the last mixed block, as samples and as a spectrum: the voice after its
// volume, pan and 3D, before its group. Older samples than the block read as silence.
#include <algorithm>
#include <vector>

#include "services/audio/audio_mixer_state.h"
#include "services/audio/audio_spectrum.h"

namespace {

// Reads back what one channel last contributed to the mix, either as plain samples or as a
// spectrum. Both calls share one helper, which takes the voice's interleaved source samples and
// applies the gains of a single output channel. The spectrum asks that helper for twice its own
// size in samples, so this limit must stay at least twice the largest spectrum: 2 * 8192 = 16384.
constexpr int32_t kMaxWaveSamples = 16384;

AudioResult NewestSamples(AudioChannel* channel, float* values, int32_t count, int32_t channelOffset) {
    AudioVoice* voice = nullptr;
    if (AudioResult result = AudioResolveChannel(channel, &voice)) {
        return result;
    }
    const int32_t outputs = voice->group->system->outputChannels;
    if (values == nullptr || count <= 0 || count > kMaxWaveSamples || channelOffset < 0 ||
        channelOffset >= outputs) {
        return kAudioErrInvalidParam;
    }
    const int32_t sources = voice->sourceChannels;
    const int32_t frames = static_cast<int32_t>(voice->voiceFrames);
    const int32_t silent = std::max(0, count - frames);
    std::fill(values, values + silent, 0.0f);
    // Gains are grouped by output channel: with two sources, output channel 1 uses gains[2] and
    // gains[3].
    const float* gains = voice->gains + channelOffset * sources;
    for (int32_t i = silent; i < count; ++i) {
        // Lines the block up with the end of the output. With 512 frames and a count of 1024,
        // values[512] takes frame 0 and values[1023] takes frame 511.
        const float* in = voice->voice.data() + static_cast<size_t>(frames - (count - i)) * sources;
        float sum = 0.0f;
        for (int32_t s = 0; s < sources; ++s) {
            sum += in[s] * gains[s];
        }
        values[i] = sum;
    }
    return kAudioOk;
}

} // namespace

AudioResult FMOD_Channel_GetWaveData(AudioChannel* channel, float* values, int32_t count,
                                     int32_t channelOffset) {
    AUDIO_LIBRARY_CALL("%d,%d", count, channelOffset);
    return NewestSamples(channel, values, count, channelOffset);
}

AudioResult FMOD_Channel_GetSpectrum(AudioChannel* channel, float* values, int32_t count,
                                     int32_t channelOffset, int32_t window) {
    AUDIO_LIBRARY_CALL("%d,%d,%d", count, channelOffset, window);
    if (values == nullptr || count < 64 || count > 8192 || (count & (count - 1)) != 0) {
        // A bad channel handle is reported ahead of a bad size, the same order the helper uses.
        AudioVoice* voice = nullptr;
        AudioResult stale = AudioResolveChannel(channel, &voice);
        return stale != kAudioOk ? stale : kAudioErrInvalidParam;
    }
    std::vector<float> samples(static_cast<size_t>(count) * 2);
    if (AudioResult result = NewestSamples(channel, samples.data(), count * 2, channelOffset)) {
        return result;
    }
    AudioSpectrum(samples.data(), count, window, values);
    return kAudioOk;
}

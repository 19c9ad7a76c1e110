// The mix's algorithmic reverb. The input, summed to one channel and shaped by the room's high and
// low shelves, enters a pre-delay line. Early reflections are taps of that line from the
// reflections delay on; the late tail reads it a reverb delay later, passes a chain of all-pass
// diffusers and feeds a network of eight delay lines mixed by a Householder matrix. Each line's
// feedback loses the level that brings the tail 60 dB down in the decay time, and a one-pole
// low-pass in the loop makes high frequencies die sooner by the decay HF ratio at the HF reference.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/audio/audio_effect_limits.h"
#include "services/audio/audio_library_parts.h"
#include "services/audio/audio_signal.h"

namespace {

constexpr int kLines = 8;
constexpr int kDiffusers = 4;
constexpr int kTaps = 8;
constexpr float kTwoPi = 6.28318531f;

// Lengths at 48 kHz, mutually prime so that the lines' echoes do not pile up on common multiples.
constexpr float kLineFrames[kLines] = {1123, 1297, 1453, 1597, 1777, 1931, 2087, 2251};
constexpr float kDiffuserFrames[kDiffusers] = {142, 107, 379, 277};
// Early reflections: time after the reflections delay (s) and level, one set per side so that the
// two sides differ.
constexpr float kTapSeconds[2][kTaps] = {
    {0.0000f, 0.0043f, 0.0089f, 0.0131f, 0.0187f, 0.0229f, 0.0283f, 0.0347f},
    {0.0011f, 0.0057f, 0.0097f, 0.0149f, 0.0193f, 0.0241f, 0.0301f, 0.0359f},
};
constexpr float kTapLevels[kTaps] = {0.84f, -0.72f, 0.61f, -0.53f, 0.45f, -0.38f, 0.32f, -0.27f};
// The late tail's output sides: two orthogonal sign patterns over the lines.
constexpr float kLeftSigns[kLines] = {1, -1, 1, -1, 1, -1, 1, -1};
constexpr float kRightSigns[kLines] = {1, 1, -1, -1, 1, 1, -1, -1};
// Keeps a full-level tail about as loud as the signal that fed it.
constexpr float kLateLevel = 0.3f;

constexpr float kMaximumReflectionsDelay = kReverbReflectionsDelayMaximum;
constexpr float kMaximumReverbDelay = kReverbShortTime;
constexpr float kLevelMinimum = static_cast<float>(kReverbLevelMinimum);
constexpr float kLevelMaximum = static_cast<float>(kReverbLevelMaximum);

float Clamp(float value, float low, float high) {
    return std::isnan(value) ? low : std::min(std::max(value, low), high);
}

// The coefficient of a one-pole low-pass whose corner is the frequency.
float OnePole(float frequency, float sampleRate) {
    return std::exp(-kTwoPi * frequency / sampleRate);
}

} // namespace

struct AudioReverbProcessor::State {
    float sampleRate = 48000.0f;
    bool active = false;
    // Gains and shapes from the properties.
    float roomHFGain = 1.0f;
    float roomLFGain = 1.0f;
    float hfPole = 0.0f;
    float lfPole = 0.0f;
    float earlyGain = 0.0f;
    float lateGain = 0.0f;
    uint32_t tapFrames[2][kTaps] = {};
    uint32_t lateFrames = 1;
    uint32_t lineFrames[kLines] = {};
    uint32_t diffuserFrames[kDiffusers] = {};
    float diffuserGain = 0.0f;
    float lineGain[kLines] = {};    // the loss at low frequencies per pass
    float dampingPole[kLines] = {}; // the loop low-pass's coefficient per line
    // Signal state.
    float hfState = 0.0f;
    float lfState = 0.0f;
    AudioDelayLine preDelay;
    AudioDelayLine diffusers[kDiffusers];
    AudioDelayLine lines[kLines];
    float damping[kLines] = {};

    void Clear() {
        hfState = lfState = 0.0f;
        preDelay.Clear();
        for (AudioDelayLine& line : diffusers)
            line.Clear();
        for (AudioDelayLine& line : lines)
            line.Clear();
        std::memset(damping, 0, sizeof(damping));
    }
};

AudioReverbProcessor::AudioReverbProcessor(uint32_t sampleRate) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.sampleRate = static_cast<float>(std::max<uint32_t>(sampleRate, 8000));
    const float scale = s.sampleRate / 48000.0f;
    s.preDelay.Resize(
        static_cast<uint32_t>((kMaximumReflectionsDelay + kMaximumReverbDelay + 0.04f) * s.sampleRate));
    for (int i = 0; i < kDiffusers; ++i)
        s.diffusers[i].Resize(static_cast<uint32_t>(kDiffuserFrames[i] * scale) + 1);
    for (int i = 0; i < kLines; ++i)
        s.lines[i].Resize(static_cast<uint32_t>(kLineFrames[i] * scale) + 1);
    SetProperties(AudioReverbOffProperties());
}

AudioReverbProcessor::~AudioReverbProcessor() = default;

void AudioReverbProcessor::SetProperties(const AudioReverbProperties& p) {
    State& s = *state_;
    const float room = AudioMillibelsToGain(Clamp(static_cast<float>(p.room), kLevelMinimum, kLevelMaximum));
    s.earlyGain = room * AudioMillibelsToGain(Clamp(static_cast<float>(p.reflections), kLevelMinimum,
                                                    static_cast<float>(kReverbReflectionsMaximum)));
    s.lateGain = room *
                 AudioMillibelsToGain(Clamp(static_cast<float>(p.reverb), kLevelMinimum,
                                            static_cast<float>(kReverbLateMaximum))) *
                 kLateLevel;
    const bool active = s.earlyGain > 0.0f || s.lateGain > 0.0f;
    // A reverb switched back on starts from silence, not from the tail it had when it stopped.
    if (active && !s.active)
        s.Clear();
    s.active = active;

    s.roomHFGain = AudioMillibelsToGain(Clamp(static_cast<float>(p.roomHF), kLevelMinimum, kLevelMaximum));
    s.roomLFGain = AudioMillibelsToGain(Clamp(static_cast<float>(p.roomLF), kLevelMinimum, kLevelMaximum));
    const float nyquistGuard = 0.45f * s.sampleRate;
    const float hfReference =
        Clamp(p.hfReference, kReverbTimeMaximum, std::min(kReverbFrequencyMaximum, nyquistGuard));
    s.hfPole = OnePole(hfReference, s.sampleRate);
    s.lfPole = OnePole(Clamp(p.lfReference, kReverbTimeMaximum, kReverbReferenceMaximum), s.sampleRate);

    const float reflectionsDelay = Clamp(p.reflectionsDelay, 0.0f, kMaximumReflectionsDelay);
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < kTaps; ++k)
            s.tapFrames[side][k] =
                1 + static_cast<uint32_t>((reflectionsDelay + kTapSeconds[side][k]) * s.sampleRate);

    // Density thins the tail by shortening the lines (fewer, closer echoes); diffusion is the
    // all-pass chain's strength, which smears each echo into many.
    const float density = Clamp(p.density, 0.0f, kReverbPercentMaximum) / kReverbPercentMaximum;
    const float lengthScale = (s.sampleRate / 48000.0f) * (0.6f + 0.4f * density);
    s.diffuserGain = 0.7f * Clamp(p.diffusion, 0.0f, kReverbPercentMaximum) / kReverbPercentMaximum;
    for (int i = 0; i < kDiffusers; ++i)
        s.diffuserFrames[i] =
            std::max<uint32_t>(1, static_cast<uint32_t>(kDiffuserFrames[i] * (s.sampleRate / 48000.0f)));

    const float decayTime = Clamp(p.decayTime, kReverbShortTime, kReverbTimeMaximum);
    const float hfRatio = Clamp(p.decayHFRatio, kReverbShortTime, kReverbRatioMaximum);
    const float cosine = std::cos(kTwoPi * hfReference / s.sampleRate);
    for (int i = 0; i < kLines; ++i) {
        const uint32_t frames = std::max<uint32_t>(1, static_cast<uint32_t>(kLineFrames[i] * lengthScale));
        s.lineFrames[i] = frames;
        const float passSeconds = static_cast<float>(frames) / s.sampleRate;
        const float lowGain = std::pow(10.0f, -3.0f * passSeconds / decayTime);
        const float highGain = std::pow(10.0f, -3.0f * passSeconds / (decayTime * hfRatio));
        s.lineGain[i] = lowGain;
        // The pole a of g (1 - a) / (1 - a z^-1) whose magnitude at the HF reference is the high
        // decay's gain: a solves a^2 - p a + 1 = 0. A ratio of 1 or more leaves the loop undamped
        // (the tail then decays at the one rate).
        const float r = highGain / lowGain;
        if (r >= 0.9999f) {
            s.dampingPole[i] = 0.0f;
        } else {
            const float r2 = r * r;
            const float q = 2.0f * (1.0f - r2 * cosine) / (1.0f - r2);
            s.dampingPole[i] = 0.5f * (q - std::sqrt(std::max(q * q - 4.0f, 0.0f)));
        }
    }
    // The tail is first heard one pass of the shortest line after it enters the network: that pass
    // is taken off the pre-delay, as far as there is pre-delay to take it from.
    const uint32_t lateDelay = static_cast<uint32_t>(
        (reflectionsDelay + Clamp(p.reverbDelay, 0.0f, kMaximumReverbDelay)) * s.sampleRate);
    s.lateFrames = 1 + (lateDelay > s.lineFrames[0] ? lateDelay - s.lineFrames[0] : 0);
}

void AudioReverbProcessor::Process(const float* in, float* out, uint32_t frames, int32_t channels) {
    State& s = *state_;
    if (!s.active || channels <= 0)
        return;
    const float toMono = 1.0f / static_cast<float>(channels);
    const float householder = 2.0f / kLines;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const size_t base = static_cast<size_t>(frame) * static_cast<size_t>(channels);
        float x = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            x += in[base + c];
        x *= toMono;

        // The room's shelves: the part above the HF reference scaled by room HF, below the LF
        // reference by room LF.
        s.hfState = AudioFlushTiny(s.hfState + (1.0f - s.hfPole) * (x - s.hfState));
        x = s.hfState + s.roomHFGain * (x - s.hfState);
        s.lfState = AudioFlushTiny(s.lfState + (1.0f - s.lfPole) * (x - s.lfState));
        x = s.roomLFGain * s.lfState + (x - s.lfState);
        s.preDelay.Write(AudioFlushTiny(x));

        float early[2] = {0.0f, 0.0f};
        if (s.earlyGain > 0.0f) {
            for (int side = 0; side < 2; ++side)
                for (int k = 0; k < kTaps; ++k)
                    early[side] += kTapLevels[k] * s.preDelay.Read(s.tapFrames[side][k]);
        }

        float late = s.preDelay.Read(s.lateFrames);
        // Without diffusion the chain is left out rather than run at gain 0, where it would be a
        // plain delay added to the reverb delay.
        for (int i = 0; i < kDiffusers && s.diffuserGain > 0.0f; ++i) {
            // Schroeder all-pass: flat in level, spread in time.
            const float delayed = s.diffusers[i].Read(s.diffuserFrames[i]);
            const float v = AudioFlushTiny(late + s.diffuserGain * delayed);
            s.diffusers[i].Write(v);
            late = delayed - s.diffuserGain * v;
        }

        float damped[kLines];
        float sum = 0.0f;
        for (int i = 0; i < kLines; ++i) {
            const float y = s.lines[i].Read(s.lineFrames[i]);
            const float a = s.dampingPole[i];
            s.damping[i] = AudioFlushTiny(s.lineGain[i] * (1.0f - a) * y + a * s.damping[i]);
            damped[i] = s.damping[i];
            sum += damped[i];
        }
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < kLines; ++i) {
            left += kLeftSigns[i] * damped[i];
            right += kRightSigns[i] * damped[i];
            s.lines[i].Write(AudioFlushTiny(damped[i] - householder * sum + kRightSigns[i] * late));
        }

        const float wet[2] = {s.earlyGain * early[0] + s.lateGain * left,
                              s.earlyGain * early[1] + s.lateGain * right};
        if (channels == 1) {
            out[base] += 0.5f * (wet[0] + wet[1]);
        } else {
            for (int32_t c = 0; c < channels; ++c)
                out[base + c] += wet[c & 1];
        }
    }
}

void AudioReverbProcessor::Reset() {
    state_->Clear();
}

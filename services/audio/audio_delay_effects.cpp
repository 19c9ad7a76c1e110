// The effects built on delay lines: the echo (one repeating copy) and the chorus (three copies whose
// delays swing around a centre).
#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_effect_limits.h"
#include "services/audio/audio_effect_processors.h"
#include "services/audio/audio_signal.h"

namespace {

// One delay line per channel, made again (empty) when the channel count changes or a longer delay
// is asked for. The lines never shrink: a shorter delay reads what they already hold, so turning
// an echo's delay down keeps its repeats, and the mixer thread allocates only for the longest
// delay so far.
class ChannelDelayLines {
public:
    // True when the lines were made again.
    bool Fit(int32_t channels, uint32_t maximumFrames) {
        if (lines_.size() == static_cast<size_t>(channels) && maximumFrames_ >= maximumFrames)
            return false;
        lines_.assign(static_cast<size_t>(channels), AudioDelayLine{});
        for (AudioDelayLine& line : lines_)
            line.Resize(maximumFrames);
        maximumFrames_ = maximumFrames;
        return true;
    }
    AudioDelayLine& operator[](int32_t channel) { return lines_[static_cast<size_t>(channel)]; }
    void Clear() {
        for (AudioDelayLine& line : lines_)
            line.Clear();
    }

private:
    std::vector<AudioDelayLine> lines_;
    uint32_t maximumFrames_ = 0;
};

// ----------------------------------------------------------------------------------------------

enum EchoParameter : int32_t { kEchoDelay, kEchoDecay, kEchoMaxChannels, kEchoDry, kEchoWet, kEchoCount };

constexpr AudioEffectParameter kEchoParameters[kEchoCount] = {
    {kAudioEchoDelayMinimum, kAudioEchoDelayMaximum, kAudioEchoDelayDefault}, // delay, ms
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // decay: a repeat's level against the last
    {0.0f, 16.0f, 0.0f},                                    // channels the unit is for (0: any), kept
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixMaximum}, // dry mix
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixMaximum}, // wet mix
};

class EchoEffect final : public AudioParameterTableEffect {
public:
    explicit EchoEffect(uint32_t sampleRate)
        : AudioParameterTableEffect(kEchoParameters, kEchoCount), sampleRate_(sampleRate) {}

    void Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
        if (channels <= 0)
            return;
        const uint32_t delay = std::max<uint32_t>(
            1, static_cast<uint32_t>(std::lround(Parameter(kEchoDelay) * 0.001f * sampleRate_)));
        lines_.Fit(channels, delay);
        const float decay = Parameter(kEchoDecay);
        const float dry = Parameter(kEchoDry);
        const float wet = Parameter(kEchoWet);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (int32_t c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(frame) * static_cast<size_t>(channels) + c;
                const float x = in[i];
                const float delayed = lines_[c].Read(delay);
                lines_[c].Write(AudioFlushTiny(x + decay * delayed));
                out[i] = dry * x + wet * delayed;
            }
        }
    }

    void Reset() override { lines_.Clear(); }

private:
    uint32_t sampleRate_;
    ChannelDelayLines lines_;
};

// ----------------------------------------------------------------------------------------------

enum ChorusParameter : int32_t {
    kChorusDry,
    kChorusWet1,
    kChorusWet2,
    kChorusWet3,
    kChorusDelay,
    kChorusRate,
    kChorusDepth,
    kChorusFeedback,
    kChorusCount
};

constexpr AudioEffectParameter kChorusParameters[kChorusCount] = {
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // dry mix
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // wet mix of the first copy
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // of the second (a third of a cycle later)
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // of the third (two thirds later)
    {kReverbShortTime, kReverbPercentMaximum, kAudioChorusDelayDefault}, // centre delay, ms
    {0.0f, kReverbTimeMaximum, kAudioChorusRateDefault},                 // swing rate, Hz
    {kAudioMixMinimum, kAudioMixMaximum, kAudioChorusDepthDefault},      // swing depth, share of the delay
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixMinimum},              // share of copy 1 fed back
};

constexpr float kChorusMaximumDelayMs = kReverbPercentMaximum;
constexpr float kTwoPi = 6.28318531f;
// The three copies swing a third of a cycle apart: the cosine and sine of 0, 1/3 and 2/3 of a turn.
constexpr float kCopyTurnCosine[3] = {1.0f, -0.5f, -0.5f};
constexpr float kCopyTurnSine[3] = {0.0f, 0.86602540f, -0.86602540f};

class ChorusEffect final : public AudioParameterTableEffect {
public:
    explicit ChorusEffect(uint32_t sampleRate)
        : AudioParameterTableEffect(kChorusParameters, kChorusCount),
          sampleRate_(static_cast<float>(sampleRate)) {}

    void Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
        if (channels <= 0)
            return;
        // A delay swings up to twice its centre.
        lines_.Fit(channels, static_cast<uint32_t>(2.0f * kChorusMaximumDelayMs * 0.001f * sampleRate_) + 2);
        const float centre = std::max(Parameter(kChorusDelay) * 0.001f * sampleRate_, 1.0f);
        const float depth = Parameter(kChorusDepth);
        const float step = kTwoPi * Parameter(kChorusRate) / sampleRate_;
        const float wet[3] = {Parameter(kChorusWet1), Parameter(kChorusWet2), Parameter(kChorusWet3)};
        const float dry = Parameter(kChorusDry);
        // Full feedback would ring for ever; just below it rings long.
        const float feedback = std::min(Parameter(kChorusFeedback), 0.98f);
        // Six sines a frame would cost more than the rest of the effect: the swing's phase is a unit
        // vector turned by the step every frame, each copy's swing a fixed turn of it. The vector
        // starts every block from the exact phase, so rounding never builds up past one block.
        float sine = std::sin(phase_);
        float cosine = std::cos(phase_);
        const float turnSine = std::sin(step);
        const float turnCosine = std::cos(step);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (int32_t c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(frame) * static_cast<size_t>(channels) + c;
                // Odd channels swing a quarter cycle apart from even ones, which widens the sound.
                const bool odd = (c & 1) != 0;
                const float s = odd ? cosine : sine;
                const float co = odd ? -sine : cosine;
                float copies[3];
                for (int k = 0; k < 3; ++k) {
                    const float swing = s * kCopyTurnCosine[k] + co * kCopyTurnSine[k];
                    copies[k] = lines_[c].ReadFractional(std::max(centre * (1.0f + depth * swing), 1.0f));
                }
                const float x = in[i];
                lines_[c].Write(AudioFlushTiny(x + feedback * copies[0]));
                out[i] = dry * x + wet[0] * copies[0] + wet[1] * copies[1] + wet[2] * copies[2];
            }
            const float turned = sine * turnCosine + cosine * turnSine;
            cosine = cosine * turnCosine - sine * turnSine;
            sine = turned;
        }
        phase_ = std::fmod(phase_ + step * static_cast<float>(frames), kTwoPi);
    }

    void Reset() override {
        lines_.Clear();
        phase_ = 0.0f;
    }

private:
    float sampleRate_;
    float phase_ = 0.0f;
    ChannelDelayLines lines_;
};

} // namespace

std::unique_ptr<AudioEffectProcessor> CreateAudioEchoEffect(uint32_t sampleRate) {
    return std::make_unique<EchoEffect>(sampleRate);
}

std::unique_ptr<AudioEffectProcessor> CreateAudioChorusEffect(uint32_t sampleRate) {
    return std::make_unique<ChorusEffect>(sampleRate);
}

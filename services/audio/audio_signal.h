#pragma once
// Small signal pieces the library's processors share: level conversion, the flush that keeps
// decaying feedback paths out of denormal numbers, and a delay line.
//
// Denormals: a feedback path (an echo, a filter's state, the reverb's tail) decays towards zero and,
// left alone, passes through denormal floats, which the processor handles hundreds of times slower.
// Every value stored back into such a state goes through AudioFlushTiny, which turns anything below
// 1e-20 (400 dB down) into an exact zero.

#include <cmath>
#include <cstdint>
#include <vector>

// The level that means silence: this and anything lower give a gain of exactly 0.
inline constexpr float kAudioSilentMillibels = -10000.0f;

inline float AudioMillibelsToGain(float millibels) {
    if (!(millibels > kAudioSilentMillibels))
        return 0.0f;
    return std::pow(10.0f, millibels / 2000.0f);
}

inline float AudioGainToMillibels(float gain) {
    if (!(gain > 0.00001f))
        return kAudioSilentMillibels;
    return 2000.0f * std::log10(gain);
}

// A flush by value rather than by adding and taking away an offset: that trick leaves a one-pole
// state stuck at the offset's last bit for ever, where a comparison lets it reach exact zero.
inline float AudioFlushTiny(float value) {
    return std::fabs(value) < 1e-20f ? 0.0f : value;
}

// One channel's delay line: a ring of the last frames written, read back any number of frames ago
// (whole or fractional, linearly interpolated).
class AudioDelayLine {
public:
    // Room for delays up to maximumFrames; the contents are cleared.
    void Resize(uint32_t maximumFrames) {
        uint32_t size = 1;
        while (size < maximumFrames + 2)
            size <<= 1;
        buffer_.assign(size, 0.0f);
        mask_ = size - 1;
        write_ = 0;
    }
    void Clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }
    uint32_t Capacity() const { return buffer_.empty() ? 0 : mask_ - 1; }

    void Write(float value) {
        buffer_[write_] = value;
        write_ = (write_ + 1) & mask_;
    }
    // The value written frames writes ago (1: the last one written).
    float Read(uint32_t frames) const { return buffer_[(write_ - frames) & mask_]; }
    float ReadFractional(float frames) const {
        const uint32_t whole = static_cast<uint32_t>(frames);
        const float fraction = frames - static_cast<float>(whole);
        const float a = Read(whole);
        const float b = Read(whole + 1);
        return a + (b - a) * fraction;
    }

private:
    std::vector<float> buffer_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
};

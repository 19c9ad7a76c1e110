#pragma once
// Pitch and level of one channel of interleaved float samples, for the tests that decode tones:
// the frequency from the count of rising zero crossings, the RMS level and the peak, measured
// away from margin frames at both ends (where encoders ramp).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ToneMeasure {
    double frequency = 0.0;
    double rms = 0.0;
    double peak = 0.0;
};

inline ToneMeasure MeasureTone(const std::vector<float>& samples, int32_t channels, int32_t channel,
                               int32_t rate, size_t margin) {
    ToneMeasure measure;
    const size_t frames = samples.size() / channels;
    if (margin == 0)
        margin = 1; // every crossing needs the frame before it
    if (frames < 2 * margin + 2)
        return measure;
    const size_t first = margin, last = frames - margin;
    size_t crossings = 0, firstCrossing = 0, lastCrossing = 0;
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) {
        const float a = samples[(i - 1) * channels + channel], b = samples[i * channels + channel];
        sum += static_cast<double>(b) * b;
        measure.peak = std::fmax(measure.peak, std::fabs(b));
        if (a < 0.0f && b >= 0.0f) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    if (crossings > 1)
        measure.frequency = (crossings - 1) * static_cast<double>(rate) / (lastCrossing - firstCrossing);
    measure.rms = std::sqrt(sum / static_cast<double>(last - first));
    return measure;
}

// The magnitude spectrum (see the header).
#include "services/audio/audio_spectrum.h"

#include <cmath>
#include <complex>
#include <vector>

#include "services/audio/audio_library.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// x runs from 0 at the first sample to 1 at the last, so n must be at least 2. The Hanning weight
// is 0 at both ends and 1 in the middle.
double Window(int32_t window, size_t i, size_t n) {
    double x = static_cast<double>(i) / static_cast<double>(n - 1);
    switch (window) {
    case kAudioFftWindowTriangle:
        return 1.0 - std::fabs(2.0 * x - 1.0);
    case kAudioFftWindowHamming:
        return 0.54 - 0.46 * std::cos(2.0 * kPi * x);
    case kAudioFftWindowHanning:
        return 0.5 - 0.5 * std::cos(2.0 * kPi * x);
    case kAudioFftWindowBlackman:
        return 0.42 - 0.5 * std::cos(2.0 * kPi * x) + 0.08 * std::cos(4.0 * kPi * x);
    case kAudioFftWindowBlackmanHarris:
        return 0.35875 - 0.48829 * std::cos(2.0 * kPi * x) + 0.14128 * std::cos(4.0 * kPi * x) -
               0.01168 * std::cos(6.0 * kPi * x);
    default:
        return 1.0;
    }
}

void Fft(std::vector<std::complex<double>>& values) {
    const size_t n = values.size();
    // Puts the values in bit-reversed order, which the in-place passes below need. For n = 8, j
    // runs 4, 2, 6, 1, 5, 3, 7, and i < j swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    // Joins pairs of half-length transforms, from length 2 up to n, with w turned a step further
    // for each k.
    for (size_t length = 2; length <= n; length <<= 1) {
        std::complex<double> turn = std::polar(1.0, -2.0 * kPi / static_cast<double>(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<double> a = values[start + k];
                std::complex<double> b = values[start + k + length / 2] * w;
                values[start + k] = a + b;
                values[start + k + length / 2] = a - b;
                w *= turn;
            }
        }
    }
}

} // namespace

void AudioSpectrum(const float* samples, int32_t bins, int32_t window, float* magnitudes) {
    const size_t n = static_cast<size_t>(bins) * 2;
    std::vector<std::complex<double>> values(n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double w = Window(window, i, n);
        sum += w;
        values[i] = samples[i] * w;
    }
    Fft(values);
    // A sine of amplitude a leaves a x sum / 2 in its bin. For 8 unweighted samples and amplitude
    // 0.5 that is 2, and 2 x 2 / 8 gives 0.5 back. The weights can add up to 0, as with a triangle
    // over 2 samples, and then the bins read 0.
    const double scale = sum > 0.0 ? 2.0 / sum : 0.0;
    // For real samples the upper half of the transform mirrors the lower one, so it is left out.
    for (int32_t k = 0; k < bins; ++k) {
        magnitudes[k] = static_cast<float>(std::fmin(1.0, std::abs(values[static_cast<size_t>(k)]) * scale));
    }
}

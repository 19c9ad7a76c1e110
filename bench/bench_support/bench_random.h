#pragma once
// The benchmarks' fixed-seed numbers: a linear congruential sequence, the same on every machine and
// compiler, so that a figure is always measured over the same data.

#include <cstdint>

class BenchRandom {
public:
    explicit BenchRandom(uint32_t seed) : state_(seed) {}

    // The next number in [0, 1).
    float Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
    }

private:
    uint32_t state_;
};

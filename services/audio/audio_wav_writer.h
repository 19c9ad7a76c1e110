#pragma once
// The WAV writer output's file: 16-bit PCM at the mix rate, the header written with empty sizes
// when the file opens and patched when it closes, so a file cut short by a crash still holds its
// samples. A sample is saturated to -1..1, scaled by 32767 and rounded to the nearest integer.
//
// Failure: Open answers false and logs nothing (the output logs and falls back); a failed write
// stops further writing, the file keeps what it got.

#include <cstdint>
#include <cstdio>
#include <string>

class AudioWavWriter {
public:
    AudioWavWriter() = default;
    ~AudioWavWriter() { Close(); }
    AudioWavWriter(const AudioWavWriter&) = delete;
    AudioWavWriter& operator=(const AudioWavWriter&) = delete;

    bool Open(const std::string& path, int32_t channels, uint32_t sampleRate);
    // count interleaved samples.
    void Write(const float* samples, size_t count);
    void Close();

    static int16_t ToPcm16(float sample);

private:
    FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
};

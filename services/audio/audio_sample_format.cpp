// The sample formats of sound memory and their conversion to and from floats.
#include "services/audio/audio_sample_format.h"

#include <cmath>
#include <cstring>

namespace {

// Turns packed sample bytes into floats and back, one sample at a time with no notion of channels,
// so the count passed in is frames times channels. Both directions switch on the format and step
// through the bytes by the same sizes AudioFormatSampleBytes reports, so a new format has to be
// added in all three places. Nothing is kept between calls.
int32_t ReadLe24(const uint8_t* p) {
    const uint32_t v =
        static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    // Moving the top byte to bits 24..31 and shifting back as a signed value spreads the sign: ff
    // ff ff becomes 0xffffff00, which is -256, and then -1.
    return static_cast<int32_t>(v << 8) >> 8;
}

// Rounds by adding a half and taking the floor, then clamps. The positive end needs the clamp even
// for input in range: 1.0 at 16 bits scales to 32768, one past the top, and gives 32767.
int64_t Saturate(float value, double scale, int64_t low, int64_t high) {
    const double scaled = std::floor(static_cast<double>(value) * scale + 0.5);
    // Negated so that NaN, which fails the comparison, gives low and never reaches the integer
    // cast.
    if (!(scaled > static_cast<double>(low)))
        return low;
    if (scaled > static_cast<double>(high))
        return high;
    return static_cast<int64_t>(scaled);
}

} // namespace

uint32_t AudioFormatSampleBytes(int32_t format) {
    switch (format) {
    case kAudioFormatPcm8:
        return 1;
    case kAudioFormatPcm16:
        return 2;
    case kAudioFormatPcm24:
        return 3;
    case kAudioFormatPcm32:
    case kAudioFormatFloat:
        return 4;
    default:
        return 0;
    }
}

void AudioSamplesToFloat(int32_t format, const uint8_t* in, size_t samples, float* out) {
    for (size_t i = 0; i < samples; ++i) {
        switch (format) {
        case kAudioFormatPcm8:
            out[i] = static_cast<float>(static_cast<int8_t>(in[i])) * (1.0f / 128.0f);
            break;
        case kAudioFormatPcm16: {
            int16_t v;
            // Copied because a byte pointer need not be aligned for a 16-bit load.
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
            break;
        }
        case kAudioFormatPcm24:
            out[i] = static_cast<float>(ReadLe24(in + 3 * i)) * (1.0f / 8388608.0f);
            break;
        case kAudioFormatPcm32: {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
            break;
        }
        case kAudioFormatFloat:
            std::memcpy(out + i, in + 4 * i, 4);
            break;
        default:
            out[i] = 0.0f;
        }
    }
}

void AudioFloatToSamples(int32_t format, const float* in, size_t samples, uint8_t* out) {
    for (size_t i = 0; i < samples; ++i) {
        switch (format) {
        case kAudioFormatPcm8:
            out[i] = static_cast<uint8_t>(static_cast<int8_t>(Saturate(in[i], 128.0, -128, 127)));
            break;
        case kAudioFormatPcm16: {
            const int16_t v = static_cast<int16_t>(Saturate(in[i], 32768.0, -32768, 32767));
            std::memcpy(out + 2 * i, &v, 2);
            break;
        }
        case kAudioFormatPcm24: {
            const int32_t v = static_cast<int32_t>(Saturate(in[i], 8388608.0, -8388608, 8388607));
            for (int b = 0; b < 3; ++b)
                out[3 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
            break;
        }
        case kAudioFormatPcm32: {
            const int32_t v = static_cast<int32_t>(Saturate(in[i], 2147483648.0, INT32_MIN, INT32_MAX));
            std::memcpy(out + 4 * i, &v, 4);
            break;
        }
        case kAudioFormatFloat:
            std::memcpy(out + 4 * i, in + i, 4);
            break;
        default:
            break;
        }
    }
}

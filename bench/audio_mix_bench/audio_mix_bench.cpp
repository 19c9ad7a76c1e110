// The mixer's voice loop: 256 mono 16-bit voices at 44.1 kHz, each placed in 3D with its own
// position, rolloff and cone, resampled and panned into one 48 kHz stereo block of 1024 frames. The
// library's path (its 3D setup; its WAV reader's conversion of the 16-bit frames a block reads, as
// the sound store converts a sample held in its own format; the fixed-point resampler and the SSE
// pan) against a plain scalar loop with the same setup reading the 16-bit frames itself. Figures:
// nanoseconds per voice per block for both and their ratio, and the library's whole mix as a
// real-time factor (seconds of sound mixed per second of work). The library's mix is checked
// against the scalar one before any figure is printed.
//
// Then each of the library's six built-in effects (the units the engine's effect filters own) on a
// stereo block of 1024 frames, in nanoseconds per frame, against a plain biquad loop written here
// as the anchor: the cheapest filter a mix could run. The low-pass is checked against that loop
// and every effect must change its input and stay finite before its figure is printed. Target:
// each effect under 1% of the block's real time (1024 frames at 48 kHz), so that a voice carrying
// a few filters and the listener's reverb stays a small share of the mix.
// Run by hand: scripts/bench audio_mix_bench.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "services/audio/audio_3d_panning.h"
// The effects' own interface, below the library's handles: the figure is the effect's work alone,
// without the mixer's graph around it.
#include "services/audio/audio_library_parts.h"
#include "services/audio/audio_voice_mix.h"
#include "services/audio/wav_reader.h"

namespace {

constexpr int kVoices = 256;
constexpr uint32_t kBlockFrames = 1024;
constexpr int kBlocks = 40; // per timed run
constexpr double kSourceRate = 44100.0;
constexpr double kMixRate = 48000.0;
constexpr uint32_t kSourceFrames = 2 * 44100; // two seconds of sound per voice, looped
// Frames past the loop's end repeating its start, more than a block ever reads past its first frame,
// so that neither loop pays for wrapping the read position inside the block.
constexpr uint32_t kWrapGuard = 2 * kBlockFrames;
constexpr int32_t kOutputChannels = 2;

BenchRandom gRandom(20261227u);
float Between(float low, float high) {
    return low + (high - low) * gRandom.Next();
}

struct BenchVoice {
    // A WAV file in memory: kSourceFrames, then kWrapGuard frames from the start.
    std::vector<uint8_t> wav;
    WavInfo info;
    std::vector<int16_t> pcm; // the same frames, for the scalar loop
    AudioSourcePlace place;
    bool linearRolloff;
    double position; // source frames
};

AudioVector RandomDirection() {
    const AudioVector v = {Between(-1, 1), Between(-1, 1), Between(-1, 1)};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) + 1e-6f;
    return {v.x / length, v.y / length, v.z / length};
}

std::vector<BenchVoice> MakeVoices() {
    std::vector<BenchVoice> voices(kVoices);
    for (BenchVoice& voice : voices) {
        std::vector<int16_t> pcm(kSourceFrames + kWrapGuard);
        const float frequency = Between(100.0f, 2000.0f);
        for (uint32_t i = 0; i < kSourceFrames; ++i)
            pcm[i] = static_cast<int16_t>(
                12000.0f * std::sin(6.28318531f * frequency * static_cast<float>(i) / 44100.0f) +
                2000.0f * Between(-1.0f, 1.0f));
        std::copy(pcm.begin(), pcm.begin() + kWrapGuard, pcm.begin() + kSourceFrames);
        const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
        voice.wav.resize(kWavCanonicalHeaderSize + dataBytes);
        WriteWavHeader(kWavSamplePcm16, 1, 44100, dataBytes, voice.wav.data());
        std::memcpy(voice.wav.data() + kWavCanonicalHeaderSize, pcm.data(), dataBytes);
        RequireCorrect(ReadWavInfo(voice.wav.data(), voice.wav.size(), voice.info) == kWavOk,
                       "a voice's WAV data does not read back");
        voice.pcm = std::move(pcm);
        AudioSourcePlace& p = voice.place;
        p.position = {Between(-40, 40), Between(-5, 5), Between(-40, 40)};
        p.velocity = {0, 0, 0};
        p.coneOrientation = RandomDirection();
        p.minDistance = Between(1.0f, 5.0f);
        p.maxDistance = Between(40.0f, 100.0f);
        p.coneInside = Between(60.0f, 180.0f);
        p.coneOutside = Between(p.coneInside, 360.0f);
        p.coneOutsideVolume = Between(0.1f, 0.8f);
        p.spread = 0.0f;
        p.dopplerLevel = 1.0f;
        p.headRelative = false;
        voice.linearRolloff = gRandom.Next() < 0.5f;
        voice.position = Between(0.0f, static_cast<float>(kSourceFrames));
    }
    return voices;
}

const AudioListenerPlace kListener = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};

// What both loops work out once per voice per block: the gains and the step.
struct VoiceSetup {
    float gains[2];
    uint64_t step; // 32.32
};

VoiceSetup SetUp(const BenchVoice& voice) {
    const AudioHeard3D heard = AudioHear3D(kListener, voice.place, 1.0f, 1.0f);
    const AudioSourcePlace& p = voice.place;
    const float rolloff = voice.linearRolloff
                              ? AudioLinearRolloff(heard.distance, p.minDistance, p.maxDistance)
                              : AudioLogRolloff(heard.distance, p.minDistance, p.maxDistance, 1.0f);
    VoiceSetup setup;
    AudioPanGains(heard.pan, rolloff * heard.cone, 1, kOutputChannels, setup.gains);
    setup.step = static_cast<uint64_t>(kSourceRate / kMixRate * heard.pitch * 4294967296.0);
    return setup;
}

// The source frames a block of this step reads from a start fraction, and the position after it.
uint32_t FramesRead(uint32_t fraction, uint64_t step) {
    return static_cast<uint32_t>((fraction + (kBlockFrames - 1) * step) >> 32) + 2;
}

void Advance(BenchVoice& voice, double step) {
    voice.position += step * kBlockFrames;
    if (voice.position >= kSourceFrames)
        voice.position -= kSourceFrames;
}

// The library's loop.
void MixLibrary(std::vector<BenchVoice>& voices, float* mix, std::vector<float>& source,
                std::vector<float>& scratch) {
    std::fill(mix, mix + kBlockFrames * kOutputChannels, 0.0f);
    for (BenchVoice& voice : voices) {
        const VoiceSetup setup = SetUp(voice);
        const uint32_t start = static_cast<uint32_t>(voice.position);
        const uint32_t fraction = static_cast<uint32_t>((voice.position - start) * 4294967296.0);
        ConvertWavFramesToFloat(voice.info, voice.wav.data(), voice.wav.size(), start,
                                FramesRead(fraction, setup.step), source.data());
        const float* frames = source.data();
        const AudioVoiceBlock block = {frames,          1,           fraction, setup.step, setup.gains,
                                       kOutputChannels, kBlockFrames};
        MixVoiceBlock(block, scratch.data(), mix);
        Advance(voice, static_cast<double>(setup.step) / 4294967296.0);
    }
}

// The plain loop: the same setup, then one scalar pass per voice over its 16-bit frames.
void MixScalar(std::vector<BenchVoice>& voices, float* mix) {
    std::fill(mix, mix + kBlockFrames * kOutputChannels, 0.0f);
    for (BenchVoice& voice : voices) {
        const VoiceSetup setup = SetUp(voice);
        const double step = static_cast<double>(setup.step) / 4294967296.0;
        double position = voice.position;
        for (uint32_t f = 0; f < kBlockFrames; ++f) {
            const uint32_t index = static_cast<uint32_t>(position);
            const float t = static_cast<float>(position - index);
            const float a = voice.pcm[index] * (1.0f / 32768.0f);
            const float b = voice.pcm[index + 1] * (1.0f / 32768.0f);
            const float s = a + (b - a) * t;
            mix[2 * f] += s * setup.gains[0];
            mix[2 * f + 1] += s * setup.gains[1];
            position += step;
        }
        Advance(voice, step);
    }
}

volatile float gSink;

// ------------------------------------------------------------------------------------------------
// The six effects on one stereo block

constexpr int kEffectBlocks = 200; // per timed run: about four seconds of sound
// 1% of a block's real time, per frame.
constexpr double kEffectTargetNsPerFrame = 0.01 * 1e9 / kMixRate;

struct EffectCase {
    const char* name;
    int32_t type;
    // Settings that make the effect do its whole work (the reverb's defaults are silent).
    std::vector<std::pair<int32_t, float>> parameters;
};

const std::vector<EffectCase>& EffectCases() {
    static const std::vector<EffectCase> cases = {
        {"low-pass (5 kHz)", kAudioDspTypeLowPass, {{0, 5000.0f}, {1, 1.0f}}},
        {"high-pass (300 Hz)", kAudioDspTypeHighPass, {{0, 300.0f}, {1, 1.0f}}},
        {"echo (500 ms)", kAudioDspTypeEcho, {{0, 500.0f}, {1, 0.5f}, {3, 1.0f}, {4, 1.0f}}},
        {"distortion", kAudioDspTypeDistortion, {{0, 0.5f}}},
        {"chorus", kAudioDspTypeChorus, {}},
        {"reverb (a room)", kAudioDspTypeSfxReverb, {{1, -1000.0f}, {3, 1.5f}, {5, -400.0f}, {7, 200.0f}}},
    };
    return cases;
}

// A stereo block: a different tone in each channel over a little noise.
std::vector<float> EffectInput() {
    std::vector<float> block(kBlockFrames * kOutputChannels);
    for (uint32_t f = 0; f < kBlockFrames; ++f) {
        const float t = static_cast<float>(f) / static_cast<float>(kMixRate);
        block[2 * f] = 0.4f * std::sin(6.28318531f * 220.0f * t) + 0.05f * Between(-1.0f, 1.0f);
        block[2 * f + 1] = 0.4f * std::sin(6.28318531f * 3300.0f * t) + 0.05f * Between(-1.0f, 1.0f);
    }
    return block;
}

// The anchor: one second-order low-pass section per channel, the textbook coefficients worked out
// in double precision, run in direct form I.
struct PlainBiquad {
    float b0, b1, b2, a1, a2;
    float x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};

    PlainBiquad(double cutoff, double q) {
        const double w = 2.0 * 3.14159265358979 * cutoff / kMixRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double norm = 1.0 / (1.0 + alpha);
        b0 = static_cast<float>((1.0 - std::cos(w)) * 0.5 * norm);
        b1 = 2.0f * b0;
        b2 = b0;
        a1 = static_cast<float>(-2.0 * std::cos(w) * norm);
        a2 = static_cast<float>((1.0 - alpha) * norm);
    }

    void Process(const float* in, float* out, uint32_t frames) {
        for (uint32_t f = 0; f < frames; ++f) {
            for (int c = 0; c < 2; ++c) {
                const float x = in[2 * f + c];
                const float y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
                x2[c] = x1[c];
                x1[c] = x;
                y2[c] = y1[c];
                y1[c] = y;
                out[2 * f + c] = y;
            }
        }
    }
};

std::unique_ptr<AudioEffectProcessor> MakeEffect(const EffectCase& effect) {
    std::unique_ptr<AudioEffectProcessor> processor =
        CreateAudioEffectProcessor(effect.type, static_cast<uint32_t>(kMixRate));
    RequireCorrect(processor != nullptr, "the library makes no %s effect", effect.name);
    for (const auto& [index, value] : effect.parameters)
        RequireCorrect(processor->SetParameter(index, value) == kAudioOk,
                       "the %s effect refuses parameter %d", effect.name, index);
    return processor;
}

// Every output sample finite, and some of them away from the input.
void CheckEffectOutput(const EffectCase& effect, const std::vector<float>& in,
                       const std::vector<float>& out) {
    float change = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        RequireCorrect(std::isfinite(out[i]), "the %s effect gives a sample that is not finite", effect.name);
        change = std::max(change, std::fabs(out[i] - in[i]));
    }
    RequireCorrect(change > 1e-3f, "the %s effect leaves its input as it was", effect.name);
}

void RunEffectBench() {
    std::printf("\neffects: one stereo %u-frame block at 48 kHz, %d blocks a run; target < %.1f ns per frame "
                "(1%% of the block's real time)\n",
                kBlockFrames, kEffectBlocks, kEffectTargetNsPerFrame);
    const std::vector<float> in = EffectInput();
    std::vector<float> out(in.size());
    const double perFrame = 1e9 / (static_cast<double>(kEffectBlocks) * kBlockFrames);

    // The library's low-pass and the anchor are the same filter: they agree over a few blocks.
    {
        std::unique_ptr<AudioEffectProcessor> lowPass = MakeEffect(EffectCases()[0]);
        PlainBiquad plain(5000.0, 0.70710678);
        std::vector<float> reference(in.size());
        float worst = 0.0f;
        for (int block = 0; block < 4; ++block) {
            lowPass->Process(in.data(), out.data(), kBlockFrames, kOutputChannels);
            plain.Process(in.data(), reference.data(), kBlockFrames);
            for (size_t i = 0; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(out[i] - reference[i]));
        }
        RequireCorrect(worst <= 1e-4f, "the library's low-pass differs from the plain biquad by %g", worst);
    }

    PlainBiquad anchor(5000.0, 0.70710678);
    const double anchorSeconds = BestOfThree([&] {
        for (int block = 0; block < kEffectBlocks; ++block)
            anchor.Process(in.data(), out.data(), kBlockFrames);
        gSink = out[0];
    });
    const double anchorNs = anchorSeconds * perFrame;
    for (const EffectCase& effect : EffectCases()) {
        std::unique_ptr<AudioEffectProcessor> processor = MakeEffect(effect);
        const double seconds = BestOfThree([&] {
            for (int block = 0; block < kEffectBlocks; ++block)
                processor->Process(in.data(), out.data(), kBlockFrames, kOutputChannels);
            gSink = out[0];
        });
        CheckEffectOutput(effect, in, out);
        char row[64];
        std::snprintf(row, sizeof(row), "%s, per frame", effect.name);
        ReportAgainstAnchor(row, seconds * perFrame, "biquad", anchorNs, kEffectTargetNsPerFrame, 0.0);
    }
}

} // namespace

int main() {
    std::printf("audio_mix_bench: %d mono 16-bit 44.1 kHz voices in 3D into 48 kHz stereo, %u-frame blocks\n",
                kVoices, kBlockFrames);
    const std::vector<BenchVoice> start = MakeVoices();
    std::vector<BenchVoice> voices;
    std::vector<float> source(kBlockFrames * 2 + 4);
    std::vector<float> scratch(kBlockFrames);
    std::vector<float> library(kBlockFrames * kOutputChannels);
    std::vector<float> scalar(kBlockFrames * kOutputChannels);

    // The two loops agree over a few blocks from the same start.
    std::vector<BenchVoice> a = start;
    std::vector<BenchVoice> b = start;
    float worst = 0.0f;
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block) {
        MixLibrary(a, library.data(), source, scratch);
        MixScalar(b, scalar.data());
        for (size_t i = 0; i < library.size(); ++i) {
            worst = std::max(worst, std::fabs(library[i] - scalar[i]));
            peak = std::max(peak, std::fabs(scalar[i]));
        }
    }
    RequireCorrect(peak > 0.01f && worst <= 1e-4f * std::max(1.0f, peak),
                   "the library's mix differs from the scalar one by %g (peak %g)", worst, peak);

    const double librarySeconds = BestOfThree([&] { voices = start; },
                                              [&] {
                                                  for (int block = 0; block < kBlocks; ++block)
                                                      MixLibrary(voices, library.data(), source, scratch);
                                                  gSink = library[0];
                                              });
    const double scalarSeconds = BestOfThree([&] { voices = start; },
                                             [&] {
                                                 for (int block = 0; block < kBlocks; ++block)
                                                     MixScalar(voices, scalar.data());
                                                 gSink = scalar[0];
                                             });
    const double perVoiceBlock = 1e9 / (static_cast<double>(kBlocks) * kVoices);
    ReportAgainstAnchor("voice loop, per voice per block", librarySeconds * perVoiceBlock, "scalar",
                        scalarSeconds * perVoiceBlock, 2500.0, 1.5);
    const double realTime = (kBlocks * kBlockFrames / kMixRate) / librarySeconds;
    std::printf("%-34s %7.1fx real time (%d voices)   target >= 20x", "whole mix", realTime, kVoices);
    PrintVerdict(realTime >= 20.0);

    RunEffectBench();
    return 0;
}

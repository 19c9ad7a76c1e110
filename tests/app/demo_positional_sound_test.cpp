// The positional-sound demo: the level table of its pass, from made-up output and from the pass
// itself as the mixer renders it.
#include "app/demo_positional_sound.h"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine_startup.h"
#include "audio/sound_system.h"
#include "services/audio/audio_library.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int32_t kRate = 1000; // a low rate keeps the made-up output small

// Stereo output whose left and right levels at a time of the pass are side(seconds): a square
// wave of that amplitude, so that a row's RMS is the level itself.
std::vector<float> MadeUpOutput(double seconds, const std::function<std::pair<float, float>(double)>& side) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> samples(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const auto [left, right] = side(static_cast<double>(f) / kRate);
        const float sign = f % 2 == 0 ? 1.0f : -1.0f;
        samples[2 * f] = sign * left;
        samples[2 * f + 1] = sign * right;
    }
    return samples;
}

// A source passing by: the level falls with the distance to (0, 0) and pans at constant power
// from the left (x < 0) to the right.
std::pair<float, float> PassingBy(double seconds) {
    const double x = PositionalEmitterX(seconds);
    const double gain = std::min(1.0, kPositionalMinDistance / std::hypot(x, kPositionalLineZ));
    const double angle = (std::atan2(x, kPositionalLineZ) / 3.14159265358979 + 0.5) * 0.5 * 3.14159265358979;
    return {static_cast<float>(0.5 * gain * std::cos(angle)),
            static_cast<float>(0.5 * gain * std::sin(angle))};
}

TEST(DemoPositionalSoundTable, RowsAreTheLevelsOfEachHalfSecond) {
    // Left a quarter of full scale, right a tenth; each row in the middle of its half second.
    const std::vector<float> samples = MadeUpOutput(1.75, [](double) { return std::make_pair(0.25f, 0.1f); });
    const std::vector<PositionalLevelRow> rows =
        MeasurePositionalRows(samples.data(), samples.size() / 2, 2, kRate);
    // The last quarter second is shorter than a row and makes none.
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(rows[i].seconds, 0.25 + 0.5 * static_cast<double>(i));
        EXPECT_FLOAT_EQ(rows[i].emitterX, PositionalEmitterX(rows[i].seconds));
        EXPECT_NEAR(rows[i].leftDb, 20.0 * std::log10(0.25), 1e-6);
        EXPECT_NEAR(rows[i].rightDb, -20.0, 1e-6);
    }
    EXPECT_TRUE(MeasurePositionalRows(samples.data(), samples.size() / 2, 1, kRate).empty());
}

TEST(DemoPositionalSoundTable, OnlyAPassFromLeftToRightPassesBy) {
    struct Case {
        const char* name;
        std::function<std::pair<float, float>(double)> side;
        bool passes;
    };
    const Case cases[] = {
        {"passing by", &PassingBy, true},
        {"from right to left",
         [](double t) {
             const auto [left, right] = PassingBy(t);
             return std::make_pair(right, left);
         },
         false},
        {"one level throughout", [](double) { return std::make_pair(0.3f, 0.1f); }, false},
        {"silent", [](double) { return std::make_pair(0.0f, 0.0f); }, false},
        {"loudest at the end",
         [](double t) {
             const float level = static_cast<float>(0.01 + 0.05 * t);
             return std::make_pair(level * (t < 4.0 ? 2.0f : 0.5f), level * (t < 4.0 ? 0.5f : 2.0f));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> samples = MadeUpOutput(kPositionalSeconds, c.side);
        const std::vector<PositionalLevelRow> rows =
            MeasurePositionalRows(samples.data(), samples.size() / 2, 2, kRate);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kPositionalSeconds / kPositionalRowSeconds));
        const CoreString wrong = CheckPassingBy(rows);
        EXPECT_EQ(wrong.empty(), c.passes) << wrong.c_str();
    }
}

// The pass itself, on the engine as the program starts it, mixed by a stepped output.
class DemoPositionalSoundPass : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AudioLibrary::ResetSettings();
        AudioLibrary::SetDefaultOutput(kAudioOutputNoSoundStepped);
        StartEngine();
    }
    static void TearDownTestSuite() {
        StopEngine();
        AudioLibrary::ResetSettings();
        FrameClock::Instance().Reset();
    }
};

TEST_F(DemoPositionalSoundPass, TheEmitterIsHeardPassingFromLeftToRight) {
    SoundSystem* sound = GetSoundSystem();
    ASSERT_NE(sound, nullptr);
    // The first update starts the library; what it rendered before the pass is dropped.
    sound->Update();
    std::vector<float> samples;
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(sound->GetLibrarySystem(), &samples, nullptr), kAudioOk);

    LogCapture log;
    PositionalSoundPass pass;
    ASSERT_TRUE(RunPositionalSound(*sound, pass));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(pass.framesRun, kPositionalFrames);
    EXPECT_EQ(pass.frameCount, static_cast<uint64_t>(kPositionalFrames) * kPositionalOutputFramesPerFrame);

    int32_t channels = 0;
    samples.clear();
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(sound->GetLibrarySystem(), &samples, &channels), kAudioOk);
    ASSERT_EQ(samples.size(), pass.frameCount * static_cast<uint64_t>(channels));
    const std::vector<PositionalLevelRow> rows =
        MeasurePositionalRows(samples.data(), pass.frameCount, channels, 48000);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPositionalSeconds / kPositionalRowSeconds));
    CoreString table;
    for (const PositionalLevelRow& row : rows)
        table += FormatToString("\n  %.2f s: x %.1f, left %.1f dB, right %.1f dB", row.seconds,
                                static_cast<double>(row.emitterX), row.leftDb, row.rightDb)
                     .c_str();
    const CoreString wrong = CheckPassingBy(rows);
    EXPECT_TRUE(wrong.empty()) << wrong.c_str() << table.c_str();
    // Nearest in the middle: at the closest point the emitter is heard near full level.
    EXPECT_GT(std::max(rows[rows.size() / 2].leftDb, rows[rows.size() / 2].rightDb), -20.0);
}

} // namespace

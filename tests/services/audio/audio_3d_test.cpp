/*
 * Checks how position, orientation and velocity shape a 3D voice: level by distance, panning,
 * cones, Doppler shift and placement on surround layouts. Most tests play a constant tone of 0.5,
 * so the first rendered frame already shows the gain of each speaker and can be compared with a
 * computed value. The Doppler test uses a real frequency and counts waves instead. Expected levels
 * build on equal-power panning, in which the squares of the speaker levels add up to the square of
 * the source level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "tests/support/audio_test_system.h"

namespace {

class Audio3DTest : public AudioTestSystem {
protected:
    // A constant 0.5 tone in 3D at position, heard by the default listener at the origin facing +z.
    AudioChannel* Play3D(AudioTestTone* tone, const AudioVector& position, AudioMode rolloff = 0) {
        AudioChannel* channel = PlayTone(tone);
        EXPECT_EQ(FMOD_Channel_SetMode(channel, FMOD_3D | rolloff), kAudioOk);
        // The rolloff and cone figures below depend on these distances: full level up to 2, and no
        // further change past 10.
        EXPECT_EQ(FMOD_Channel_Set3DMinMaxDistance(channel, 2.0f, 10.0f), kAudioOk);
        EXPECT_EQ(FMOD_Channel_Set3DAttributes(channel, &position, nullptr), kAudioOk);
        return channel;
    }
    // Left and right of the first frame.
    std::pair<float, float> Heard() {
        std::vector<float> out = Render(8);
        return {out[0], out[1]};
    }
};

// Level on each side for a centred voice, about 0.354: equal-power panning gives both speakers
// half the power.
const float kCentre = 0.5f * std::sqrt(0.5f);

// Keeps the distance that the callback was given so that the test can check it; -1 would show that
// it was not called.
float gCustomDistance = -1.0f;
float HalfPastFour(AudioChannel*, float distance) {
    gCustomDistance = distance;
    return distance > 4.0f ? 0.5f : 1.0f;
}

TEST_F(Audio3DTest, RolloffModesSetTheLevelByDistance) {
    ASSERT_EQ(FMOD_System_Set3DRolloffCallback(system_, &HalfPastFour), kAudioOk);
    struct Case {
        const char* name;
        AudioMode mode;
        float distance;
        float gain;
    };
    // The logarithmic gain is minimum over distance: 2 / 4 = 0.5, and held at 2 / 10 = 0.2 from
    // the maximum on. The linear gain is (10 - 6) / (10 - 2) = 0.5 and reaches 0 at the maximum.
    // The custom case stands last so that its distance is the one left in gCustomDistance.
    const Case cases[] = {
        {"logarithmic inside the minimum", 0, 1.0f, 1.0f},
        {"logarithmic at twice the minimum", FMOD_3D_LOGROLLOFF, 4.0f, 0.5f},
        {"logarithmic held past the maximum", 0, 40.0f, 0.2f},
        {"linear half way", FMOD_3D_LINEARROLLOFF, 6.0f, 0.5f},
        {"linear past the maximum", FMOD_3D_LINEARROLLOFF, 12.0f, 0.0f},
        {"custom by the callback", FMOD_3D_CUSTOMROLLOFF, 5.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTestTone tone;
        // Straight ahead of the listener, so panning is equal and only the distance changes the
        // level.
        AudioChannel* channel = Play3D(&tone, AudioVector{0.0f, 0.0f, c.distance}, c.mode);
        auto heard = Heard();
        EXPECT_NEAR(heard.first, kCentre * c.gain, 1e-5f);
        EXPECT_NEAR(heard.second, kCentre * c.gain, 1e-5f);
        // Stopped before the next case, or both voices would add up in the frame that is measured.
        ASSERT_EQ(FMOD_Channel_Stop(channel), kAudioOk);
    }
    EXPECT_NEAR(gCustomDistance, 5.0f, 1e-5f);
}

// Right of a listener facing +z with up +y is +x; the pan level blends the 2D pan with the 3D one.
TEST_F(Audio3DTest, PositionPansAndPanLevelBlends) {
    AudioTestTone tone;
    AudioChannel* channel = Play3D(&tone, AudioVector{1.0f, 0.0f, 0.0f});
    auto heard = Heard();
    EXPECT_NEAR(heard.first, 0.0f, 1e-6f);
    EXPECT_NEAR(heard.second, 0.5f, 1e-6f);

    const AudioVector forward{1.0f, 0.0f, 0.0f}; // turned to face the source
    const AudioVector up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(FMOD_System_Set3DListenerAttributes(system_, 0, nullptr, nullptr, &forward, &up), kAudioOk);
    heard = Heard();
    EXPECT_NEAR(heard.first, kCentre, 1e-6f);
    EXPECT_NEAR(heard.second, kCentre, 1e-6f);

    ASSERT_EQ(FMOD_Channel_SetPan(channel, -1.0f), kAudioOk);
    // The 2D pan is -1 and the source, now straight ahead, has a 3D pan of 0, so half of each
    // gives -0.5.
    ASSERT_EQ(FMOD_Channel_Set3DPanLevel(channel, 0.5f), kAudioOk); // pan -0.5
    heard = Heard();
    // A pan p corresponds to the angle (p + 1) * pi / 4. For -0.5 that is pi / 8, which gives
    // about 0.462 on the left and 0.191 on the right.
    EXPECT_NEAR(heard.first, 0.5f * std::cos(0.125f * 3.14159265f), 1e-5f);
    EXPECT_NEAR(heard.second, 0.5f * std::sin(0.125f * 3.14159265f), 1e-5f);
    EXPECT_EQ(FMOD_Channel_Set3DPanLevel(channel, 1.5f), kAudioErrInvalidParam);

    // Spread widens the source toward both sides: at 180 degrees a source to the right is centred.
    const AudioVector facing{0.0f, 0.0f, 1.0f};
    // Turns the listener back so that the source is on the right again. With the pan level at 1
    // below, the 2D pan no longer counts, and the centring can come only from the spread.
    ASSERT_EQ(FMOD_System_Set3DListenerAttributes(system_, 0, nullptr, nullptr, &facing, &up), kAudioOk);
    ASSERT_EQ(FMOD_Channel_Set3DPanLevel(channel, 1.0f), kAudioOk);
    ASSERT_EQ(FMOD_Channel_Set3DSpread(channel, 180.0f), kAudioOk);
    heard = Heard();
    EXPECT_NEAR(heard.first, kCentre, 1e-5f);
    EXPECT_NEAR(heard.second, kCentre, 1e-5f);
}

TEST_F(Audio3DTest, ConeAttenuatesOutsideItsAngles) {
    struct Case {
        const char* name;
        AudioVector orientation; // the source at +z 1 faces this way; the listener is behind it at the origin
        float gain;
    };
    // Cone angles are full angles, so a listener 90 degrees off the axis counts as 180. That is
    // half way from 90 to 270, and the gain is half way from 1 to 0.25: 0.625. Directly behind
    // counts as 360, beyond the outer angle.
    const Case cases[] = {
        {"facing the listener: inside", {0.0f, 0.0f, -1.0f}, 1.0f},
        {"facing away: outside", {0.0f, 0.0f, 1.0f}, 0.25f},
        {"side on: 180 degrees, half way between 90 and 270", {1.0f, 0.0f, 0.0f}, 0.625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTestTone tone;
        // Distance 1 is inside the minimum of 2, so rolloff takes nothing away and the cone alone
        // sets the gain.
        AudioChannel* channel = Play3D(&tone, AudioVector{0.0f, 0.0f, 1.0f});
        ASSERT_EQ(FMOD_Channel_Set3DConeSettings(channel, 90.0f, 270.0f, 0.25f), kAudioOk);
        ASSERT_EQ(FMOD_Channel_Set3DConeOrientation(channel, &c.orientation), kAudioOk);
        EXPECT_NEAR(Heard().first, kCentre * c.gain, 1e-5f);
        ASSERT_EQ(FMOD_Channel_Stop(channel), kAudioOk);
    }
    AudioTestTone tone;
    // The inside angle must not be larger than the outside one.
    EXPECT_EQ(FMOD_Channel_Set3DConeSettings(PlayTone(&tone), 200.0f, 100.0f, 0.5f), kAudioErrInvalidParam);
}

// A source moving away at a tenth of the speed of sound sounds lower, by c / (c + v).
TEST_F(Audio3DTest, DopplerShiftsPitchByRelativeVelocity) {
    AudioTestTone tone;
    tone.frequency = 1000.0;
    AudioChannel* channel = Play3D(&tone, AudioVector{0.0f, 0.0f, 1.0f});
    const AudioVector position{0.0f, 0.0f, 1.0f};
    // 34 units a second is a tenth of 340, the speed of sound assumed by the expected 1000 / 1.1,
    // about 909 Hz.
    const AudioVector away{0.0f, 0.0f, 34.0f};
    ASSERT_EQ(FMOD_Channel_Set3DAttributes(channel, &position, &away), kAudioOk);
    // At 48000 frames a second this render lasts one second, so the number of rising crossings on
    // the left is the frequency in hertz.
    EXPECT_NEAR(static_cast<double>(AudioRisingCrossings(Render(48000), 0)), 1000.0 / 1.1, 1.5);

    // The velocity stays set; a Doppler level of 0 must cancel its effect and bring back the
    // original pitch.
    ASSERT_EQ(FMOD_Channel_Set3DDopplerLevel(channel, 0.0f), kAudioOk);
    EXPECT_NEAR(static_cast<double>(AudioRisingCrossings(Render(48000), 0)), 1000.0, 1.0);
}

// On layouts of more than two speakers a 3D voice is heard from its direction, behind included.
TEST_F(Audio3DTest, SurroundLayoutsPlaceTheVoiceAroundTheListener) {
    const float half = 0.5f * std::sqrt(0.5f);
    // Five speakers share the power equally: 0.5 * sqrt(1 / 5) is about 0.224, and five times its
    // square is again 0.25.
    const float even = 0.5f * std::sqrt(0.2f);
    struct Case {
        const char* name;
        int32_t speakerMode;
        AudioVector position;
        float spread;
        std::vector<float> channels; // the first frame
    };
    // The expected values follow the interleaved order of the speakers. In 5.1 the fourth channel
    // carries the low-frequency effects and stays at 0 even when the voice is spread all round.
    const Case cases[] = {
        {"quad, ahead: between the front pair",
         kAudioSpeakerModeQuad,
         {0.0f, 0.0f, 1.0f},
         0.0f,
         {half, half, 0.0f, 0.0f}},
        {"quad, behind on the left",
         kAudioSpeakerModeQuad,
         {-1.0f, 0.0f, -1.0f},
         0.0f,
         {0.0f, 0.0f, 0.5f, 0.0f}},
        {"5.1, ahead: the centre",
         kAudioSpeakerMode5Point1,
         {0.0f, 0.0f, 1.0f},
         0.0f,
         {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f}},
        {"5.1, spread all round",
         kAudioSpeakerMode5Point1,
         {0.0f, 0.0f, 1.0f},
         360.0f,
         {even, even, even, 0.0f, even, even}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The speaker mode has to be chosen before Init, so the running system is closed and
        // started again for each layout.
        ASSERT_EQ(FMOD_System_Close(system_), kAudioOk);
        ASSERT_EQ(FMOD_System_SetSpeakerMode(system_, c.speakerMode), kAudioOk);
        ASSERT_EQ(FMOD_System_Init(system_, 4, 0, nullptr), kAudioOk);
        AudioTestTone tone;
        AudioChannel* channel = Play3D(&tone, c.position);
        ASSERT_EQ(FMOD_Channel_Set3DSpread(channel, c.spread), kAudioOk);
        std::vector<float> out = Render(4);
        // Confirms that the output really has the layout's number of channels; otherwise the
        // indices below would not stand for speakers of the first frame.
        ASSERT_EQ(out.size(), 4 * c.channels.size());
        for (size_t i = 0; i < c.channels.size(); ++i) {
            EXPECT_NEAR(out[i], c.channels[i], 1e-5f) << "channel " << i;
        }
    }
}

} // namespace

/*
 * Checks how reverb zones blend into the properties a listener hears. Distance gives a zone its
 * weight, overlapping zones share, and the ambient properties take what is left over. Blended
 * values are compared with a small margin, while a result that should be one side alone must match
 * it byte for byte.
 */
#include "services/audio/audio_library_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

AudioReverbProperties Room(float decayTime, int32_t room) {
    AudioReverbProperties p = AudioReverbOffProperties();
    p.environment = 3;
    p.room = room;
    p.reverb = 0;
    p.decayTime = decayTime;
    return p;
}

// A zone at the origin heard fully within 10 units, not at all beyond 30.
AudioReverbZone Zone(const AudioReverbProperties& properties, float x = 0.0f) {
    return AudioReverbZone{{x, 0.0f, 0.0f}, 10.0f, 30.0f, properties};
}

bool Same(const AudioReverbProperties& a, const AudioReverbProperties& b) {
    // Byte equality asks for the very same values, so a blend that rounds at full or zero weight
    // fails.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(BlendReverbZones, WeighsAZoneByTheListenersDistance) {
    const AudioReverbProperties ambient = Room(1.0f, -10000);
    const AudioReverbProperties hall = Room(5.0f, 0);
    const AudioReverbZone zones[] = {Zone(hall)};
    struct Case {
        const char* name;
        float distance;
        float decayTime;
        int32_t room;
    };
    // The weight falls in a line from 1 at 10 units to 0 at 30. At 20 units it is 0.5, so the
    // decay time is 1 + 0.5 x 4 = 3. Room levels are hundredths of a decibel and blend as gains:
    // half the gain is -6.02 dB, -602, and not the midpoint -5000.
    const Case cases[] = {
        {"at the centre", 0.0f, 5.0f, 0},
        {"on the minimum distance", 10.0f, 5.0f, 0},
        {"halfway out", 20.0f, 3.0f, -602}, // half the gain of the hall against silence
        {"a quarter from the edge", 25.0f, 2.0f, -1204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioReverbProperties heard = BlendReverbZones({0.0f, c.distance, 0.0f}, zones, 1, ambient);
        EXPECT_NEAR(heard.decayTime, c.decayTime, 1e-4f);
        EXPECT_NEAR(heard.room, c.room, 1);
    }
    EXPECT_TRUE(Same(BlendReverbZones({0.0f, 0.0f, 0.0f}, zones, 1, ambient), hall));
    // The maximum distance itself already counts as outside.
    for (float distance : {30.0f, 100.0f}) {
        SCOPED_TRACE(distance);
        EXPECT_TRUE(Same(BlendReverbZones({distance, 0.0f, 0.0f}, zones, 1, ambient), ambient));
    }
    EXPECT_TRUE(Same(BlendReverbZones({0.0f, 0.0f, 0.0f}, nullptr, 0, ambient), ambient));
    // A position or minimum distance that is not a number must leave the zone unheard and not
    // spread into the result.
    const float nan = std::nanf("");
    EXPECT_TRUE(Same(BlendReverbZones({nan, 0.0f, 0.0f}, zones, 1, ambient), ambient));
    const AudioReverbZone unplaced[] = {{{0.0f, 0.0f, 0.0f}, nan, 30.0f, hall}};
    EXPECT_TRUE(Same(BlendReverbZones({0.0f, 20.0f, 0.0f}, unplaced, 1, ambient), ambient));
}

TEST(BlendReverbZones, OverlappingZonesShareAndLeaveNothingToTheAmbient) {
    const AudioReverbProperties ambient = Room(9.0f, -10000);
    // The zones are centred at 0 and 5, so the listener at 2.5 is 2.5 units from both. Equal
    // shares give (2 + 4) / 2 = 3; any part of the ambient's 9 would raise it.
    const AudioReverbZone zones[] = {Zone(Room(2.0f, 0)), Zone(Room(4.0f, 0), 5.0f)};
    // Inside both minimum distances: equal shares, the ambient not heard at all.
    const AudioReverbProperties heard = BlendReverbZones({2.5f, 0.0f, 0.0f}, zones, 2, ambient);
    EXPECT_NEAR(heard.decayTime, 3.0f, 1e-4f);
    EXPECT_EQ(heard.room, 0);
    EXPECT_EQ(heard.environment, 3);
}

TEST(AudioReverbOffProperties, SilenceEveryPartOfTheReverb) {
    const AudioReverbProperties off = AudioReverbOffProperties();
    // -10000 is -100 dB. The parts are checked one by one because the other tests raise them
    // separately from these properties.
    EXPECT_LE(off.room, -10000);
    EXPECT_LE(off.reflections, -10000);
    EXPECT_LE(off.reverb, -10000);
}

} // namespace

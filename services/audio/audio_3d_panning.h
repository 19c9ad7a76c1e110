#pragma once
// How a voice is heard: distance rolloff, the sound cone, the pan it takes from where it is, the
// doppler pitch, and the pan law that turns a pan into per-speaker gains. Pure functions of the
// listener and the source, so the mixer works them out once per voice per block.
//
// Coordinates are left-handed as the engine's: with forward +z and up +y, right is +x.

#include <cstdint>

#include "services/audio/audio_library.h"

struct AudioListenerPlace {
    AudioVector position;
    AudioVector velocity;
    AudioVector forward;
    AudioVector up;
};

struct AudioSourcePlace {
    AudioVector position; // in listener space when headRelative
    AudioVector velocity;
    AudioVector coneOrientation;
    float minDistance;
    float maxDistance;
    float coneInside;  // degrees, the whole angle
    float coneOutside; // degrees
    float coneOutsideVolume;
    float spread; // degrees
    float dopplerLevel;
    bool headRelative;
};

struct AudioHeard3D {
    float distance;
    float pan;     // -1 left .. 1 right, spread applied
    float azimuth; // radians: 0 ahead, positive to the right, +-pi behind
    float cone;    // 0..1
    float pitch;   // doppler factor
};

// Logarithmic: 1 inside min, min / (min + scale x (d - min)) beyond, held at its value at max.
float AudioLogRolloff(float distance, float minimum, float maximum, float rolloffScale);
// Linear: 1 at min falling to 0 at max.
float AudioLinearRolloff(float distance, float minimum, float maximum);
// Everything but the rolloff, which may need the user's callback.
AudioHeard3D AudioHear3D(const AudioListenerPlace& listener, const AudioSourcePlace& source,
                         float dopplerScale, float distanceFactor);
// Gains, output-major (gains[o * sourceChannels + s]), of a source at pan and volume. Mono sources
// pan at constant power between left and right; sources of more channels keep theirs, the pan
// turning into a balance; a mono output takes the average of everything.
void AudioPanGains(float pan, float volume, int32_t sourceChannels, int32_t outputChannels, float* gains);
// Gains of a mono source heard from azimuth on a layout of more than two speakers: constant power
// between the two speakers either side of it (the low-frequency channel takes none), spread
// widening it evenly over all of them (360 degrees: the same from everywhere). False, and gains
// untouched, for layouts of one or two channels, where AudioPanGains serves.
bool AudioSurroundGains(float azimuth, float spread, float volume, int32_t speakerMode, float* gains);

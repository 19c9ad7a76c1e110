#pragma once
// The positional-sound demo: a listener entity at the origin facing +z (a SoundListener, with a
// ReverbEffect of the preset table's small room on it, so the whole mix sounds in a room) and an
// emitter entity (a SoundEmitter looping the demo's WAV tone as a 3D clip) that the frame loop
// carries along a line past the listener, from x = -40 to x = +40 at z = 2 in eight seconds. The
// frame clock and the mixer both advance by a fixed step a frame (a thirtieth of a second, 1600
// output frames), so the pass sounds the same on every run. Once the sound system has closed the
// output file, the program reads the pass back from it and prints the left and right levels of
// every half second: rising as the emitter nears, louder on the left while it comes from there,
// crossing sides as it passes, louder on the right and falling as it leaves.
//
//   PositionalSoundPass pass;
//   RunPositionalSound(*GetSoundSystem(), pass);   // with the sound system running
//   ... StopEngine() ...
//   AppendPositionalSoundReport(text, pass);       // reads the closed output file
//
// Main thread.

#include <cstdint>
#include <vector>

#include "core/memory/category_stl_allocator.h"

class SoundSystem;

inline constexpr float kPositionalStartX = -40.0f;
inline constexpr float kPositionalEndX = 40.0f;
inline constexpr float kPositionalLineZ = 2.0f;
inline constexpr double kPositionalSeconds = 8.0;
inline constexpr double kPositionalFrameRate = 30.0;
inline constexpr int32_t kPositionalFrames = 240; // the seconds at the frame rate
// The mixer's frames of one frame of the pass (48 kHz at the frame rate).
inline constexpr uint32_t kPositionalOutputFramesPerFrame = 1600;
inline constexpr double kPositionalRowSeconds = 0.5;
// The emitter is heard at full level from this close; the nearest point of the line is this far.
inline constexpr float kPositionalMinDistance = 2.0f;

// Where the pass sits in the output: its first output frame and how many it lasts.
struct PositionalSoundPass {
    uint64_t firstFrame = 0;
    uint64_t frameCount = 0;
    int32_t framesRun = 0; // of the frame loop
};

// The emitter's x at a time of the pass (from 0 to kPositionalSeconds).
float PositionalEmitterX(double seconds);

// Builds the two entities, plays the emitter and runs the pass's frames through the frame loop on
// the stepped clock, then stops and destroys everything it made. False when an entity, the clip or
// the emitter's channel cannot be made (reported or printed).
bool RunPositionalSound(SoundSystem& sound, PositionalSoundPass& pass);

// The levels of one row of the table: RMS in dBFS of each side over the row's time.
struct PositionalLevelRow {
    double seconds; // the middle of the row
    float emitterX; // where the emitter was then
    double leftDb;
    double rightDb;
};
// The rows of a pass's output (interleaved, at least two channels: left first, right second), a
// row every kPositionalRowSeconds at the rate; a last part shorter than a row makes none.
std::vector<PositionalLevelRow> MeasurePositionalRows(const float* samples, uint64_t frames, int32_t channels,
                                                      int32_t rate);
// Empty when the rows sound like the emitter passing by (the loudest row inside the pass, the
// first and last rows well below it, the left side louder at the start and the right at the end);
// otherwise what is wrong.
CoreString CheckPassingBy(const std::vector<PositionalLevelRow>& rows);

// The output file's name, the table of the pass and whether it passes by; or why it cannot be read.
void AppendPositionalSoundReport(CoreString& out, const PositionalSoundPass& pass);

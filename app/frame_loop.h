#pragma once
// The program's frame loop. Every frame reads the seconds clock once and feeds the frame clock
// with it, sets the clock's fixed step to the frame period, lets the culling registry test its
// clients, then runs the per-frame update twice, first with the clock's phase flag clear and then
// with it set (the playback manager ticks one of its two lists per call), and sleeps until the next
// frame is due. A frame that comes late is not made up for: the schedule starts again from it.
//
// The sound system in slot 3, when there is one, takes its settings and lazy start before the
// first phase, runs its first component pass and the library's update after it and its second
// pass after the second phase.
//
//   FrameLoopSettings settings;                      // 30 frames a second, 3 seconds
//   settings.update = &TickPlayers;                  // the playback manager's UpdateAll
//   RunFrameLoop(settings, {&GetSecondsSinceStart, &OsSleepMilliseconds}, &PrintFrame, nullptr);
//
// The clock and the sleep are handed in, so tests run the loop on a clock of their own. Main thread.

#include <cstdint>

class FrameClock;

inline constexpr double kFrameLoopRate = 30.0;
inline constexpr int32_t kFrameLoopDefaultFrames = 90;

// Where the loop takes its time from.
struct FrameLoopTimer {
    double (*secondsSinceStart)();          // a monotonic seconds clock
    void (*sleepMilliseconds)(uint32_t ms); // at least that long
};

struct FrameLoopSettings {
    int32_t frameCount = kFrameLoopDefaultFrames; // 0: no frame runs
    double framesPerSecond = kFrameLoopRate;
    // Runs twice a frame, after the culling update; null: nothing runs there.
    void (*update)() = nullptr;
};

// Told at the end of every frame, with the frame's number from 1.
using FrameObserver = void (*)(int32_t frame, const FrameClock& clock, void* user);

// Runs the frames and answers how many ran. A timer without both functions, or a rate that is not
// positive, runs none (reported).
int32_t RunFrameLoop(const FrameLoopSettings& settings, const FrameLoopTimer& timer, FrameObserver observer,
                     void* user);

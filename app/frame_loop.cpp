#include "app/frame_loop.h"

#include "audio/sound_system.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/render_core/culling_registry.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// The sound's two component passes follow the update phases they match: what the first phase has
// moved is heard from this frame's library update, the rest from the second pass.
void RunUpdatePhases(void (*update)(), FrameClock& clock) {
    SoundSystem* sound = GetSoundSystem();
    if (sound != nullptr)
        sound->Update();
    clock.SetSecondPhase(false);
    if (update != nullptr)
        update();
    if (sound != nullptr)
        sound->UpdateComponents();
    clock.SetSecondPhase(true);
    if (update != nullptr)
        update();
    if (sound != nullptr)
        sound->UpdateComponentsSecondPhase();
}

} // namespace

int32_t RunFrameLoop(const FrameLoopSettings& settings, const FrameLoopTimer& timer, FrameObserver observer,
                     void* user) {
    if (timer.secondsSinceStart == nullptr || timer.sleepMilliseconds == nullptr ||
        !(settings.framesPerSecond > 0.0)) {
        LogMessage("The frame loop needs a clock, a sleep and a positive frame rate", 0, __FILE__, __LINE__,
                   kLogModeError, 0, 0);
        return 0;
    }
    const double period = 1.0 / settings.framesPerSecond;
    FrameClock& clock = FrameClock::Instance();
    double due = 0.0;
    int32_t frame = 0;
    while (frame < settings.frameCount) {
        const double start = timer.secondsSinceStart();
        ++frame;
        // More than a whole frame late (a slow frame, a clock that jumped): the schedule restarts
        // here rather than running short frames to catch up.
        if (frame == 1 || start > due + period || start < due - period)
            due = start;
        clock.Advance(start);
        // The systems that advance by a constant amount each frame take the frame period.
        clock.SetFixedDeltaTime(static_cast<float>(period));
        CullingRegistry::Instance().Update();
        RunUpdatePhases(settings.update, clock);
        if (observer != nullptr)
            observer(frame, clock, user);
        if (frame == settings.frameCount)
            break;
        due += period;
        // A clock that went back during the frame would ask for a long wait: the frame never
        // waits past the time it was given from its own start.
        double wait = due - timer.secondsSinceStart();
        if (wait > due - start)
            wait = due - start;
        const uint32_t milliseconds =
            wait > 0.0 ? static_cast<uint32_t>(wait * kMillisecondsPerSecond + 0.5) : 0;
        if (milliseconds > 0)
            timer.sleepMilliseconds(milliseconds);
    }
    return frame;
}

#pragma once
// The demo's playback script: what the program does with the demo scene's clip player while the
// frame loop runs. The player starts "Lantern Swing" on its own when the scene loads; at 0.9 s
// the script cross-fades to "Lantern Sway" and queues a duplicate of "Lantern Swing" behind it,
// which starts once "Lantern Sway" (played once) has the queue entry's fade length left. Every
// frame it writes one line with each playback's time, local time, weight and enabled flag, and the
// pose the clips gave the lantern (demo_lantern.h).
//
//   DemoPlaybackScript script(FindDemoClipPlayer(scene));
//   ... each frame, before the manager's first tick: script.BeforeTick(clock.GetTime(), out);
//   ... after the frame:                             script.AfterFrame(frame, clock.GetTime(), out);
//
// Main thread.

#include <cstddef>
#include <cstdint>

#include "app/demo_lantern.h"
#include "core/memory/category_stl_allocator.h"

class ClipPlayerComponent;
struct LoadedScene;

inline constexpr float kDemoPoseTime = 0.5f;
inline constexpr double kDemoCrossFadeTime = 0.9;
inline constexpr const char* kDemoCrossFadeClip = "Lantern Sway";
inline constexpr float kDemoCrossFadeLength = 0.5f;
inline constexpr const char* kDemoQueuedClip = "Lantern Swing";
inline constexpr float kDemoQueueFadeLength = 0.3f;

// The first clip player of the scene's roots, or null.
ClipPlayerComponent* FindDemoClipPlayer(const LoadedScene& scene);

class DemoPlaybackScript {
public:
    // A null player: the script does nothing and writes nothing.
    explicit DemoPlaybackScript(ClipPlayerComponent* player);

    // Before the frames: poses the lantern from the default clip at kDemoPoseTime without the player
    // (SampleClipOnObject) and writes the pose.
    void PoseOnce(CoreString& out);
    // Issues the cues whose time has come, a line for each.
    void BeforeTick(double now, CoreString& out);
    // The frame's line, after a line saying so when a queued playback started in the frame.
    void AfterFrame(int32_t frame, double now, CoreString& out);

    bool CrossFaded() const { return crossFaded_; }
    bool QueuedStarted() const { return queuedStarted_; }

private:
    ClipPlayerComponent* player_;
    DemoLantern lantern_;
    bool crossFaded_ = false;
    bool queuedStarted_ = false;
    size_t queueLength_ = 0;
};

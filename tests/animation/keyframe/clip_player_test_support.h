#pragma once
// The clip player tests' scene: an active entity with a clip player, clips made to order, the
// playback manager of slot 8, and a script component whose Game.Hook.OnHook method (the function
// name of the clips' events) runs whatever the test hands it, as a script callback inside a tick
// would. A stand-in player records its ticks and what each apply step saw.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/playback_manager.h"
#include "tests/support/script_scene.h"

// What one apply step saw of one playback.
struct AppliedPlayback {
    std::string name;
    bool enabled;
    float weight;
    float localTime;
};

// A clip player that counts its ticks from the manager and records every apply step.
class RecordingPlayer : public ClipPlayerComponent {
public:
    using ClipPlayerComponent::ClipPlayerComponent;

    void TickFromManager(double now) override;
    void ApplyCurves() override;

    int ticks = 0;
    std::function<void(RecordingPlayer&)> onTick;
    std::vector<std::vector<AppliedPlayback>> applied;
};

// Which manager list a player is in.
enum class PlayerList { kNone, kFirst, kSecond };

class PlayerTest : public ScriptSceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An active entity with a transform and a script component running Game.Hook.
    SceneEntity* NewActor(const char* name);
    // A registered clip of that name over [start, stop] (a ramp curve on the entity's transform),
    // with a hook event at each given time.
    KeyframeClip* MakeClip(const char* name, float start, float stop, int32_t wrapMode = kPlaybackWrapNone,
                           std::initializer_list<float> hookTimes = {});
    // A recording player on the entity (registered as a clip player), its clips listed.
    RecordingPlayer* AddRecordingPlayer(SceneEntity* entity, std::initializer_list<KeyframeClip*> clips);
    // A plain clip player on the entity, its clips listed.
    ClipPlayerComponent* AddPlayer(SceneEntity* entity, std::initializer_list<KeyframeClip*> clips);
    static PlayerList ListOf(ClipPlayerComponent& player);
    // What Game.Hook.OnHook runs from now on (null: nothing); the calls are counted.
    static void SetHookAction(std::function<void()> action);
    static int HookCalls();

    SceneEntity* entity_ = nullptr;
    PlaybackManager* manager_ = nullptr;
};

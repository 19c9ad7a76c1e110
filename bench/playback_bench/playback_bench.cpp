// Clip player ticking: PlaybackManager::UpdateAll over 2,000 ticked players, each with four
// playbacks (a loop with 16 events, a clip cross-fading in, a clamped clip fading out at its end,
// and a queued duplicate waiting for the loop), beside 2,000 idle players that are in no list;
// against a naive loop over all 4,000 players that sorts each player's playbacks every tick into
// a temporary taken from the heap, advances them and scans every clip's whole event list for the
// events crossed. Both start from the same state (fixed seed) and run the same frames of 1/60 s;
// their times and weights are compared, the players' event cursors checked and the naive loop's
// events counted before any figure is printed. The figure is nanoseconds per ticked player per
// UpdateAll; it is measured again with the idle players doubled, which must leave it unchanged
// (within 15%). Run by hand: scripts/bench playback_bench.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "animation/keyframe/clip_event_dispatch.h"
#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/playback_manager.h"
#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"

namespace {

constexpr int kTickedPlayers = 2000;
constexpr int kIdlePlayers = 2000;
constexpr int kEventCount = 16;
constexpr int kFramesPerRun = 100;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kTargetNs = 500.0;
constexpr double kTargetSpeedUp = 1.5;
constexpr double kIdleTolerance = 1.15;

BenchRandom gRandom(20240611u);

template <class T> T* New(TypeId typeId) {
    return static_cast<T*>(CreateObjectOfClass(typeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
}

KeyframeClip* MakeClip(const char* name, float stop, int32_t wrapMode, int events) {
    auto* clip = New<KeyframeClip>(KeyframeClip::kTypeId);
    clip->SetName(name);
    clip->SetWrapMode(wrapMode);
    FloatKeyCurve ramp;
    ramp.GetKeys().PushBack(FloatKey(0.0f, 0.0f));
    ramp.GetKeys().PushBack(FloatKey(stop, 1.0f));
    clip->SetCurveByProperty("", TransformComponent::kTypeId, ObjectRef(), "blend", &ramp);
    for (int i = 0; i < events; ++i) {
        ClipEvent event;
        event.time = stop * static_cast<float>(i) / static_cast<float>(events);
        event.functionName = "OnStep";
        clip->InsertEvent(event);
    }
    return clip;
}

struct Clips {
    KeyframeClip* loop;
    KeyframeClip* crossFade;
    KeyframeClip* clamped;
};

ClipPlayerComponent* AddPlayer(const Clips& clips) {
    auto* entity = New<SceneEntity>(SceneEntity::kTypeId);
    entity->AddComponent(New<TransformComponent>(TransformComponent::kTypeId));
    entity->SetActive(true);
    auto* player = New<ClipPlayerComponent>(ClipPlayerComponent::kTypeId);
    player->Clips().push_back(ObjectRef(clips.loop));
    player->Clips().push_back(ObjectRef(clips.crossFade));
    player->Clips().push_back(ObjectRef(clips.clamped));
    entity->AddComponent(player);
    return player;
}

// A ticked player: the loop at a random phase, the cross-fade beginning, the clamped clip one
// second into its automatic fade-out, a duplicate of the loop queued behind it.
ClipPlayerComponent* AddTickedPlayer(const Clips& clips) {
    ClipPlayerComponent* player = AddPlayer(clips);
    ClipPlayback* loop = player->FindPlayback("loop");
    ClipPlayback* crossFade = player->FindPlayback("crossFade");
    ClipPlayback* clamped = player->FindPlayback("clamped");
    loop->SetEnabled(true);
    loop->SetWeightNow(1.0f, false);
    loop->SetTime(2.0 * gRandom.Next());
    crossFade->SetLayer(1);
    crossFade->SetEnabled(true);
    crossFade->FadeTo(1.0f, 100.0f, false);
    clamped->SetLayer(1);
    clamped->SetEnabled(true);
    clamped->SetWeightNow(1.0f, false);
    clamped->SetFadeLength(50.0f);
    clamped->SetTime(51.0);
    player->EnqueueClip("loop", 0.5f, false, kPlayClipSameLayer);
    return player;
}

// An idle player: its playbacks built, but culled (rule 1, no renderer in view): in no list.
ClipPlayerComponent* AddIdlePlayer(const Clips& clips) {
    ClipPlayerComponent* player = AddPlayer(clips);
    player->SetCullingRule(kCullUnlessRendererVisible);
    player->PlayClip("loop", kPlayClipSameLayer);
    return player;
}

// The naive loop's copy of one playback's state.
struct NaivePlayback {
    CoreString name;
    KeyframeClip* clip;
    int32_t layer;
    int32_t wrapMode;
    bool enabled;
    double time;
    double lastClockTime;
    float localTime;
    float speed;
    float weight;
    float fadeSpeed;
    bool fading;
    float start;
    float stop;
};

struct NaivePlayer {
    ClipPlayerComponent* target; // its entity receives the events
    bool idle;
    std::vector<NaivePlayback> playbacks;
    float queuedFadeLength;
    int32_t queuedLayer;
};

NaivePlayer CopyForNaiveLoop(ClipPlayerComponent* player, bool idle) {
    NaivePlayer naive{player, idle, {}, 0.0f, 0};
    for (const ClipPlayback* p : player->Playbacks()) {
        NaivePlayback copy{p->GetName(),
                           p->GetClip(),
                           p->GetLayer(),
                           p->GetWrapMode(),
                           p->HasFlags(kPlaybackEnabled),
                           p->GetTime(),
                           p->GetLastClockTime(),
                           p->GetLocalTime(),
                           p->GetSpeed(),
                           p->GetWeight(),
                           p->GetFadeSpeed(),
                           p->HasFlags(kPlaybackFading),
                           p->GetRange().first,
                           p->GetRange().second};
        naive.playbacks.push_back(copy);
    }
    if (!player->PlayQueue().empty()) {
        naive.queuedFadeLength = player->PlayQueue()[0].fadeLength;
        naive.queuedLayer = player->PlayQueue()[0].playback->GetLayer();
    }
    return naive;
}

long gNaiveEvents = 0;

void NaiveAdvance(NaivePlayback& p, double now, ClipPlayerComponent* target) {
    const float delta = static_cast<float>(now - p.lastClockTime);
    p.lastClockTime = now;
    const float step = static_cast<float>(p.speed * delta);
    const float oldLocal = p.localTime;
    p.time += step;
    p.localTime = WrapPlaybackTime(static_cast<float>(p.time), {p.start, p.stop}, p.wrapMode);
    // Every event of the clip is looked at, every tick.
    const bool wrapped = p.localTime < oldLocal;
    for (ClipEvent& event : p.clip->Events()) {
        const bool crossed = wrapped ? (event.time > oldLocal || event.time <= p.localTime)
                                     : (event.time > oldLocal && event.time <= p.localTime);
        if (crossed) {
            DispatchClipEvent(event, nullptr, target);
            ++gNaiveEvents;
        }
    }
    if (p.fading)
        p.weight += p.fadeSpeed * delta;
}

__attribute__((noinline)) void NaiveTick(std::vector<NaivePlayer>& players, double now) {
    for (NaivePlayer& player : players) {
        if (player.idle)
            continue;
        // A fresh, sorted copy of the list every tick.
        std::vector<NaivePlayback*>* order = new std::vector<NaivePlayback*>();
        for (NaivePlayback& p : player.playbacks)
            order->push_back(&p);
        std::sort(order->begin(), order->end(), [](const NaivePlayback* a, const NaivePlayback* b) {
            return a->layer != b->layer ? a->layer > b->layer : a->name.compare(b->name) > 0;
        });
        float layerLeft = 0.0f;
        for (NaivePlayback* p : *order) {
            if (!p->enabled)
                continue;
            NaiveAdvance(*p, now, player.target);
            const bool ends = p->wrapMode == kPlaybackWrapNone || p->wrapMode == kPlaybackWrapClampStop;
            if (p->layer == player.queuedLayer)
                layerLeft = std::max(layerLeft, ends ? p->stop - static_cast<float>(p->time)
                                                     : std::numeric_limits<float>::infinity());
        }
        // The queued entry waits for the loop: it never starts here.
        if (player.queuedFadeLength >= layerLeft)
            player.queuedFadeLength = layerLeft;
        delete order;
    }
}

__attribute__((noinline)) void RunFrames(PlaybackManager& manager, double& now) {
    FrameClock& clock = FrameClock::Instance();
    for (int frame = 0; frame < kFramesPerRun; ++frame) {
        now += kFrame;
        clock.SetTime(now);
        manager.UpdateAll();
    }
}

void RunNaiveFrames(std::vector<NaivePlayer>& players, double& now) {
    for (int frame = 0; frame < kFramesPerRun; ++frame) {
        now += kFrame;
        NaiveTick(players, now);
    }
}

double NanosecondsPerPlayerTick(double seconds) {
    return seconds * 1e9 / (static_cast<double>(kFramesPerRun) * kTickedPlayers);
}

// The events a loop crosses between two unwrapped times, over its 2 s period.
long EventsCrossed(double from, double to) {
    long count = 0;
    for (int i = 0; i < kEventCount; ++i) {
        const double at = 2.0 * i / kEventCount;
        count += static_cast<long>(std::floor((to - at) / 2.0) - std::floor((from - at) / 2.0));
    }
    return count;
}

// The real players against their naive copies; the loop's event cursor against its local time.
void CheckAgainstNaive(const std::vector<ClipPlayerComponent*>& ticked,
                       const std::vector<NaivePlayer>& naive) {
    for (size_t i = 0; i < ticked.size(); ++i) {
        ClipPlayerComponent* player = ticked[i];
        RequireCorrect(player->PlayQueue().size() == 1, "player %u: the queued duplicate started",
                       unsigned(i));
        for (const NaivePlayback& copy : naive[i].playbacks) {
            const ClipPlayback* p = player->FindPlayback(copy.name.c_str());
            RequireCorrect(p != nullptr && p->HasFlags(kPlaybackEnabled) == copy.enabled,
                           "player %u: playback %s", unsigned(i), copy.name.c_str());
            RequireCorrect(
                std::fabs(p->GetTime() - copy.time) < 1e-6 && std::fabs(p->GetWeight() - copy.weight) < 1e-5f,
                "player %u: %s is at time %g weight %g, the naive copy at %g and %g", unsigned(i),
                copy.name.c_str(), p->GetTime(), double(p->GetWeight()), copy.time, double(copy.weight));
            if (!copy.enabled || copy.clip->Events().empty())
                continue;
            int32_t behind = 0;
            for (const ClipEvent& event : copy.clip->Events())
                behind += event.time <= p->GetLocalTime() ? 1 : 0;
            RequireCorrect(p->GetNextEvent() == behind,
                           "player %u: the event cursor is at %d, %d events are behind", unsigned(i),
                           p->GetNextEvent(), behind);
        }
    }
}

} // namespace

int main() {
    StartObjectRuntime();
    SetWorldRunning(true);
    FrameClock& clock = FrameClock::Instance();
    clock.SetTime(0.0);
    PlaybackManager* manager = PlaybackManager::Instance();
    RequireCorrect(manager != nullptr, "no playback manager after start-up");

    const Clips clips{MakeClip("loop", 2.0f, kPlaybackWrapRepeat, kEventCount),
                      MakeClip("crossFade", 2.0f, kPlaybackWrapRepeat, 0),
                      MakeClip("clamped", 100.0f, kPlaybackWrapClampStop, 0)};
    std::vector<ClipPlayerComponent*> ticked;
    std::vector<ClipPlayerComponent*> idle;
    for (int i = 0; i < kTickedPlayers; ++i)
        ticked.push_back(AddTickedPlayer(clips));
    for (int i = 0; i < kIdlePlayers; ++i)
        idle.push_back(AddIdlePlayer(clips));
    int listed = 0;
    for (IntrusiveListNode* node = manager->FirstList().First(); node != nullptr;
         node = manager->FirstList().Next(node))
        ++listed;
    RequireCorrect(listed == kTickedPlayers, "%d players are listed, %d should be", listed, kTickedPlayers);

    // One tick starts the clamped clips' fade-out; the naive loop copies the state from there.
    double now = kFrame;
    clock.SetTime(now);
    manager->UpdateAll();
    std::vector<NaivePlayer> naive;
    for (ClipPlayerComponent* player : ticked)
        naive.push_back(CopyForNaiveLoop(player, false));
    for (ClipPlayerComponent* player : idle)
        naive.push_back(CopyForNaiveLoop(player, true));
    const auto loopOf = [](NaivePlayer& player) -> NaivePlayback& {
        for (NaivePlayback& p : player.playbacks) {
            if (p.name == "loop")
                return p;
        }
        RequireCorrect(false, "a ticked player has no loop");
        return player.playbacks[0];
    };
    std::vector<double> loopStart;
    for (int i = 0; i < kTickedPlayers; ++i)
        loopStart.push_back(loopOf(naive[static_cast<size_t>(i)]).time);

    double realNow = now;
    const double real = NanosecondsPerPlayerTick(BestOfThree([&] { RunFrames(*manager, realNow); }));
    double naiveNow = now;
    const double baseline = NanosecondsPerPlayerTick(BestOfThree([&] { RunNaiveFrames(naive, naiveNow); }));
    RequireCorrect(realNow == naiveNow, "the two loops ran different frames");
    CheckAgainstNaive(ticked, naive);
    long expectedEvents = 0;
    for (int i = 0; i < kTickedPlayers; ++i)
        expectedEvents +=
            EventsCrossed(loopStart[static_cast<size_t>(i)], loopOf(naive[static_cast<size_t>(i)]).time);
    RequireCorrect(gNaiveEvents == expectedEvents, "the naive loop fired %ld events, %ld were crossed",
                   gNaiveEvents, expectedEvents);

    // Twice the idle players: the ticked ones cost what they did.
    for (int i = 0; i < kIdlePlayers; ++i)
        AddIdlePlayer(clips);
    const double withMoreIdle = NanosecondsPerPlayerTick(BestOfThree([&] { RunFrames(*manager, realNow); }));

    std::printf(
        "playback_bench: %d ticked players x 4 playbacks, %d idle, %d frames of 1/60 s per run, best of 3 "
        "after a warm-up\n",
        kTickedPlayers, kIdlePlayers, kFramesPerRun);
    ReportAgainstAnchor("UpdateAll, per ticked player", real, "naive", baseline, kTargetNs, kTargetSpeedUp);
    std::printf("%-34s %7.2f ns   with %d idle %7.2f ns   %5.2fx   target <= %.2fx", "idle players doubled",
                withMoreIdle, kIdlePlayers, real, withMoreIdle / real, kIdleTolerance);
    PrintVerdict(withMoreIdle <= real * kIdleTolerance);
    StopObjectRuntime();
    return 0;
}

/*
 * Builds the scene the clip player tests run in and records what the player does there. SetUp
 * registers a script method whose native function runs an action chosen by the test. MakeClip puts
 * events with that method's name into its clips, so a tick that passes such an event calls back
 * into the test. The action and its call count are globals shared by all fixtures, and each SetUp
 * clears them.
 */
#include "tests/animation/keyframe/clip_player_test_support.h"

#include <new>

#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/memory/memory_system.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/render_core/culling_registry.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_type.h"
#include "tests/animation/keyframe/clip_test_support.h"

namespace {

// Global because the script runtime is given a plain function pointer, which has no way to carry
// the fixture along.
std::function<void()> gHookAction;
int gHookCalls = 0;

// Counts the call even when no action is set, and before running it, so the action already sees
// itself counted.
void* RunHook(void*, void**, void**) {
    ++gHookCalls;
    if (gHookAction)
        gHookAction();
    return nullptr;
}

} // namespace

// The callback runs before the real tick and can therefore change the player that is about to
// advance.
void RecordingPlayer::TickFromManager(double now) {
    ++ticks;
    if (onTick)
        onTick(*this);
    ClipPlayerComponent::TickFromManager(now);
}

// Copies names and values before the base class applies them, since playbacks may be changed back
// or deleted once the step is over.
void RecordingPlayer::ApplyCurves() {
    std::vector<AppliedPlayback> seen;
    for (const ClipPlayback* playback : Playbacks())
        seen.push_back(AppliedPlayback{playback->GetName().c_str(), playback->HasFlags(kPlaybackEnabled),
                                       playback->GetWeight(), playback->GetLocalTime()});
    applied.push_back(seen);
    ClipPlayerComponent::ApplyCurves();
}

void PlayerTest::SetUp() {
    ScriptSceneTest::SetUp();
    // Other tests of this program install hooks of their own.
    ClipPlayerComponentPostInit();
    FrameClock::Instance().Reset();
    CullingRegistry::Instance().ClearViewVolume();
    SetWorldRunning(true);
    gHookAction = nullptr;
    gHookCalls = 0;
    // Must come before NewActor below, whose script component is an instance of this type.
    const ScriptType hook = ScriptType::Register("Game", "Hook", ScriptType(), 4);
    ASSERT_TRUE(hook);
    ASSERT_TRUE(ScriptMethod::Register(hook, "OnHook", &RunHook, 0, nullptr));
    manager_ = PlaybackManager::Instance();
    ASSERT_NE(manager_, nullptr);
    entity_ = NewActor("actor");
}

SceneEntity* PlayerTest::NewActor(const char* name) {
    SceneEntity* entity = NewEntity(name);
    AddComponent<TransformComponent>(entity);
    AddScriptComponent(entity, NewScriptCode("Game", "Hook"));
    return entity;
}

void PlayerTest::TearDown() {
    // Dropped first: the action may hold references to locals of a test that has already returned.
    gHookAction = nullptr;
    SetWorldRunning(false);
    ScriptSceneTest::TearDown();
    FrameClock::Instance().Reset();
    CullingRegistry::Instance().ClearViewVolume();
}

void PlayerTest::SetHookAction(std::function<void()> action) {
    gHookAction = std::move(action);
}

int PlayerTest::HookCalls() {
    return gHookCalls;
}

// The clip belongs to no player yet; the caller lists it or adds it.
KeyframeClip* PlayerTest::MakeClip(const char* name, float start, float stop, int32_t wrapMode,
                                   std::initializer_list<float> hookTimes) {
    auto* clip = static_cast<KeyframeClip*>(NewObject(KeyframeClip::kTypeId));
    clip->SetName(name);
    clip->SetWrapMode(wrapMode);
    FillRampClip(*clip, start, stop, hookTimes, "OnHook");
    return clip;
}

RecordingPlayer* PlayerTest::AddRecordingPlayer(SceneEntity* entity,
                                                std::initializer_list<KeyframeClip*> clips) {
    // Made as the class factory makes a clip player; it answers the clip player's TypeId.
    void* memory =
        MemorySystem::Allocate(sizeof(RecordingPlayer), 4, kMemCategoryGlobalNew, 0, __FILE__, __LINE__);
    // Built by hand because NewObject would make a plain ClipPlayerComponent, without the
    // overrides that record.
    auto* player = new (memory) RecordingPlayer(kMemCategoryGlobalNew, kCreateRegisterLocked);
    RegisterObjectWithNewId(player);
    // Listed before the component joins the entity, so the player already has its clips at that
    // point.
    for (KeyframeClip* clip : clips)
        player->Clips().push_back(ObjectRef(clip));
    entity->AddComponent(player);
    return player;
}

ClipPlayerComponent* PlayerTest::AddPlayer(SceneEntity* entity, std::initializer_list<KeyframeClip*> clips) {
    auto* player = static_cast<ClipPlayerComponent*>(NewObject(ClipPlayerComponent::kTypeId));
    for (KeyframeClip* clip : clips)
        player->Clips().push_back(ObjectRef(clip));
    entity->AddComponent(player);
    return player;
}

// Finds the player by the address of its list node. A player that claims to be linked but is in
// neither list fails the test.
PlayerList PlayerTest::ListOf(ClipPlayerComponent& player) {
    PlaybackManager* manager = PlaybackManager::Instance();
    if (manager == nullptr || !player.IsInManagerList())
        return PlayerList::kNone;
    for (IntrusiveListNode* node = manager->FirstList().First(); node != nullptr;
         node = manager->FirstList().Next(node)) {
        if (node == &player.ManagerNode())
            return PlayerList::kFirst;
    }
    for (IntrusiveListNode* node = manager->SecondList().First(); node != nullptr;
         node = manager->SecondList().Next(node)) {
        if (node == &player.ManagerNode())
            return PlayerList::kSecond;
    }
    ADD_FAILURE() << "the player is linked into a list the manager does not hold";
    return PlayerList::kNone;
}

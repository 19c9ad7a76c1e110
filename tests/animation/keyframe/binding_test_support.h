#pragma once
// The curve binding tests' scene: the clip player scene, transforms in a small hierarchy, clips
// whose curves are made to order, and a component with fields of every kind curves may (and may
// not) animate, which counts its post-load calls.

#include <initializer_list>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/entities/enableable_component.h"
#include "core/math/vector3.h"
#include "core/scripting/script_component.h"
#include "tests/animation/keyframe/clip_player_test_support.h"

// Stored fields: level (float), lit (bool), toggle (UInt8, animatable), plain (UInt8), count (int),
// offset (Vector3). Schema pass only: the other passes visit the enableable part alone.
class FieldsProbe : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(FieldsProbe, EnableableComponent, 66)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    FieldsProbe(MemCategory category, int32_t creationMode) : EnableableComponent(category, creationMode) {}
    void PostLoad(int32_t mode) override;

    float level = 0.0f;
    bool lit = false;
    uint8_t toggle = 0;
    uint8_t plain = 0;
    int32_t count = 0;
    Vector3 offset;
    // Post-load calls with mode 0 (writes of animated values), and of any other mode.
    int writeNotices = 0;
    int otherPostLoads = 0;
};

// A script component that counts its post-load calls with mode 0.
class CountingScriptComponent : public ScriptComponent {
    LODESTAR_DECLARE_CLASS(CountingScriptComponent, ScriptComponent, 67)

public:
    CountingScriptComponent(MemCategory category, int32_t creationMode)
        : ScriptComponent(category, creationMode) {}
    void PostLoad(int32_t mode) override;

    int writeNotices = 0;
};

class BindingTest : public PlayerTest {
protected:
    // An active entity with a transform under the parent's transform (a root for null).
    SceneEntity* NewNode(const char* name, SceneEntity* parent);
    KeyframeClip* NewClip(const char* name);
    FieldsProbe* AddProbe(SceneEntity* entity);
    // Game.Lamp: glow (float), lit (bool) and blink (toggle byte) in its 8 bytes, and beyond (float)
    // outside them. A counting script component running it, added to the entity.
    CountingScriptComponent* AddLamp(SceneEntity* entity);
    // The address of an instance field of the lamp's script (0 glow, 4 lit, 5 blink).
    static void* LampField(ScriptComponent& lamp, int32_t byteOffset);

    // Curves with a key at each time; the values rise with the time.
    static void AddRotationCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times);
    static void AddPositionCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times);
    static void AddScaleCurve(KeyframeClip& clip, const char* path, std::initializer_list<float> times);
    static void AddFloatCurve(KeyframeClip& clip, const char* path, TypeId classId, const char* attribute,
                              std::initializer_list<float> times, BaseObject* script = nullptr);

    // A clip player on the entity with the clips, its playbacks made and its curves bound.
    ClipPlayerComponent* BoundPlayer(SceneEntity* entity, std::initializer_list<KeyframeClip*> clips);
    static ClipPlayback* PlaybackOf(ClipPlayerComponent& player, const char* name);
    // The index of the record whose target is that address, or -1.
    static int32_t RecordAt(ClipPlayerComponent& player, const void* target);
    static const void* CurveOf(ClipPlayback& playback, int32_t record);
};

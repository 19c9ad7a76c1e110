#pragma once
// ClipPlayback: the playing state of one KeyframeClip inside one clip player. It keeps the blend
// weight and its fade, the playback time (an unwrapped double time and the wrapped float local
// time at which the curves are sampled), speed, layer, wrap mode and stop time, the cursor into
// the clip's event list with the rules that fire the events crossed between two ticks, and the
// transforms it may drive. A plain heap object owned by its player; the player's blend step and
// curve binding read its weight, local time and curve map.
//
// Per tick the player calls AdvanceTime with the frame clock's time: the time moves by speed x
// step, the local time wraps by the wrap mode, the events crossed fire in the walk direction
// (through DispatchClipEvent, to the script components of the player's entity), and the weight
// fade steps. A callback may set the time (the walk stops and the cursor re-synchronises on the
// next tick), reverse the speed (the time snaps to the event and the walk resumes with the
// neighbouring event the other way), or stop it (the cursor parks on the event until the next
// non-zero SetSpeed). A zero-length range has no period: every mode then holds the time at the
// range start, as clamping would.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <utility>

#include "animation/keyframe/curve_wrap_mode.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_id.h"
#include "core/objects/script_handle.h"
#include "services/intrusive_list/intrusive_list.h"

class ClipPlayback;
class EntityComponent;
class KeyframeClip;
class TransformComponent;

// Flag bits.
enum ClipPlaybackFlag : uint32_t {
    kPlaybackFading = 0x1,
    kPlaybackEnabled = 0x2,
    kPlaybackStopAtFadeEnd = 0x4,
    kPlaybackQueued = 0x8,
    kPlaybackOwnsCurveMap = 0x10,
    kPlaybackAutoFadeOut = 0x20,
    kPlaybackRemove = 0x40,
    kPlaybackHasEvents = 0x80,
    kPlaybackDuplicate = 0x100,
    kPlaybackResyncEvents = 0x200,
    kPlaybackNoEventAhead = 0x400,
    // Both: the speed became 0 inside an event callback; the cursor is parked on that event.
    kPlaybackEventCursorParked = 0x600,
};

// Player dirty bits, collected and cleared by the player every tick.
inline constexpr uint32_t kPlayerDirtyRebind = 0x1;
inline constexpr uint32_t kPlayerDirtyResort = 0x2;

// Blend modes: layered playbacks share the pose by layer and weight; additive ones add their motion
// (against their curves' first keys) on top of it.
inline constexpr int32_t kPlaybackBlendLayered = 0;
inline constexpr int32_t kPlaybackBlendAdditive = 1;

// One epsilon for weights and fade speeds, shared by the player and its blend step.
inline constexpr float kPlaybackWeightEpsilon = 0.0001f;
// Fades not longer than this are instant: the weight moves by the difference times the factor.
inline constexpr double kPlaybackMinimumFadeLength = 0.0001;
inline constexpr double kPlaybackInstantFadeFactor = 100000.0;
// A fade speed this close to the reference would never end by the strict end test; it is
// replaced so the fade ends within the next step.
inline constexpr float kPlaybackFadeSpeedReference = 0.0f;
inline constexpr float kPlaybackFadeSpeedReplacement = 1.0f;
// The weight shown with the stopped pose: just enough to take part. Alone on its curves the
// playback still gets their full share, so a clip that stops at its end shows its last pose; beside
// playbacks at full weight (the end of a cross-fade) it adds next to nothing instead of pulling the
// pose halfway back for a frame.
inline constexpr float kPlaybackStoppedPoseWeight = 2.0f * kPlaybackWeightEpsilon;
// Subtracted from negative values before truncating in FloorToInt.
inline constexpr double kFloorToIntNegativeBias = 0.99999999;

inline constexpr int kPlaybackLineUnknownWrapMode = 520;
inline constexpr int kPlaybackLineMixingTransformMissing = 744;

// x >= 0: the fraction discarded; x < 0: the bias subtracted first.
int32_t FloorToInt(float x);
// start + ((t - start) - floor((t - start) / L) L), L = stop - start, in double precision; the
// range start when L is 0.
double RepeatTimeDouble(double t, double start, double stop);
// t itself inside [start, stop); otherwise the bound t passed (modes 1 and 8), repeated (2),
// ping-ponged (4) or t unchanged (other modes). A zero-length range gives its start in every mode.
float WrapPlaybackTime(float t, std::pair<float, float> range, int32_t mode);

// The playback's link in its clip's users list.
using ClipPlaybackNode = IntrusiveListOwnedNode<ClipPlayback>;

class ClipPlayback {
public:
    ClipPlayback();
    ~ClipPlayback();
    ClipPlayback(const ClipPlayback&) = delete;
    ClipPlayback& operator=(const ClipPlayback&) = delete;

    // Binds the clip (null detaches) and resets weight, time, speed, layer, fade and cursor; now is
    // the frame clock's time.
    void AttachClip(const char* name, KeyframeClip* clip, double now, int32_t wrapMode, bool duplicate);

    // The per-record curve map of the player's blend step.
    void AllocateCurveMap(uint32_t count);
    void BorrowCurveMap(const ClipPlayback& other);
    void ReleaseCurveMap();
    void** CurveMap() const { return curveMap_; }

    // Turning on takes the frame clock's time as the last clock time, so no time passes for the
    // disabled span.
    void SetEnabled(bool on);
    void FadeTo(float target, float length, bool stopAtEnd);
    void SetWeightNow(float weight, bool stopAtEnd);
    void SetFadeLength(float seconds) { fadeLength_ = seconds; }
    void SetTime(double time);
    void SetSpeed(float speed);
    void SetWrapMode(int32_t mode);
    void Stop();
    // Returns true when the playback stopped at the end of a fade in this call. target: the
    // component that advances the playback, whose entity's scripts receive the events.
    bool AdvanceTime(double now, EntityComponent* target);
    void ShowStoppedPose();
    void HideStoppedPose();

    void AddMixingTransform(TransformComponent* transform, bool recursive);
    void RemoveMixingTransform(TransformComponent* transform);
    bool AffectsTransform(TransformComponent* transform) const;

    // The clip-users hook: clip non-null when its data changed, null when it goes away.
    static void OnClipChanged(KeyframeClip* clip, IntrusiveList& users);
    static void RegisterClipChangedCallback();

    // State.
    KeyframeClip* GetClip() const { return clip_; }
    float GetWeight() const { return weight_; }
    void SetWeight(float weight) { weight_ = weight; }
    float GetLocalTime() const { return localTime_; }
    double GetTime() const { return time_; }
    double GetLastClockTime() const { return lastClockTime_; }
    int32_t GetLayer() const { return layer_; }
    void SetLayer(int32_t layer) { layer_ = layer; }
    float GetSpeed() const { return speed_; }
    float GetEffectiveSpeed() const { return effectiveSpeed_; }
    // Layer timing alignment rewrites the effective speed alone.
    void SetEffectiveSpeed(float speed) { effectiveSpeed_ = speed; }
    float GetStopTime() const { return stopTime_; }
    float GetFadeLength() const { return fadeLength_; }
    float GetFadeTarget() const { return fadeTarget_; }
    float GetFadeSpeed() const { return fadeSpeed_; }
    uint32_t GetFlags() const { return flags_; }
    bool HasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
    void SetFlags(uint32_t bits, bool on) { flags_ = on ? (flags_ | bits) : (flags_ & ~bits); }
    int32_t GetNextEvent() const { return nextEvent_; }
    uint32_t GetPlayerDirtyBits() const { return playerDirty_; }
    void SetPlayerDirtyBits(uint32_t bits) { playerDirty_ = bits; }
    int32_t GetWrapMode() const { return wrapMode_; }
    int32_t GetBlendMode() const { return blendMode_; }
    void SetBlendMode(int32_t mode) { blendMode_ = mode; }
    float GetStoppedLocalTime() const { return stoppedLocalTime_; }
    std::pair<float, float> GetRange() const { return {rangeStart_, rangeStop_}; }
    const CoreString& GetName() const { return name_; }
    const CoreString& GetSourceName() const { return sourceName_; }
    void SetSourceName(const char* name) { sourceName_ = name; }
    ScriptHandle GetScriptHandle() const { return scriptHandle_; }
    void SetScriptHandle(ScriptHandle handle) { scriptHandle_ = handle; }
    ClipPlaybackNode& ClipNode() { return clipNode_; }
    size_t GetMixingTransformCount() const { return mixing_.size(); }

private:
    using MixingSet = std::map<ObjectId, uint8_t, std::less<ObjectId>,
                               CategoryStlAllocator<std::pair<const ObjectId, uint8_t>>>;

    void UpdateStopTime();
    bool StepFade(float delta);
    // Applies the fade end test; true when the playback stopped with it.
    bool EndFadeIfDone();
    bool FinishFade();
    bool DispatchCrossedEvents(float to, bool forward, EntityComponent* target, float c, double d, bool e);
    void ResetEventCursor(int32_t next);
    float Wrap(double time) const;

    ScriptHandle scriptHandle_;
    void** curveMap_;
    float weight_;
    float localTime_;
    double time_;
    double lastClockTime_;
    int32_t layer_;
    float speed_;
    float effectiveSpeed_;
    float stopTime_;
    float fadeLength_;
    float fadeTarget_;
    uint32_t flags_;
    int32_t nextEvent_;
    uint32_t playerDirty_;
    int32_t wrapMode_;
    int32_t blendMode_;
    float fadeSpeed_;
    float stoppedLocalTime_;
    float savedWeight_;
    float rangeStart_;
    float rangeStop_;
    KeyframeClip* clip_;
    ClipPlaybackNode clipNode_;
    CoreString name_;
    CoreString sourceName_;
    MixingSet mixing_;
};

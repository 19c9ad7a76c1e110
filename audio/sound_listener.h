#pragma once
// SoundListener (TypeId 81): the ear of the 3D mix. Every frame it hands its entity's position,
// velocity, forward and up to the library as listener 0; emitters measure their distance from its
// last position. The effect filters and script DSP units of its entity run on the library's master
// group, so they process the whole mix. With several listeners, the one linked last is heard.
//
// Stored form: the EnableableComponent part only. Main thread.

#include <cstdint>

#include "audio/sound_component_base.h"
#include "core/math/vector3.h"
#include "services/intrusive_list/intrusive_list.h"

class BaseObject;
class ScriptComponent;

inline constexpr const char* kSoundListenerSourceName = "sound_listener.cpp";
inline constexpr int kSoundListenerFactoryLine = 16;
inline constexpr int kSoundListenerAttachLine = 144;

class SoundListener : public SoundComponentBase {
    LODESTAR_DECLARE_CLASS(SoundListener, SoundComponentBase, 81)

public:
    SoundListener(MemCategory category, int32_t creationMode);
    ~SoundListener() override;

    void UpdateAttributes();
    void AttachFilters();
    void DetachFilters();
    // Enable: placed, linked, filters attached; disable: unlinked.
    void AddToManager() override;
    void RemoveFromManager() override;
    // The two per-frame entry points; each runs UpdateAttributes only in the listener's own phase.
    void UpdateComponent() override;
    void UpdateComponentSecondPhase() override;

    const Vector3& GetLastPosition() const { return lastPosition_; }
    int32_t GetUpdatePhase() const { return updatePhase_; }
    IntrusiveListNode* GetListNode() { return &listNode_; }
    static SoundListener* FromListNode(IntrusiveListNode* node) {
        return IntrusiveListOwnedNode<SoundListener>::OwnerOf(node);
    }

private:
    void RunUpdatePhase(int32_t phase);

    Vector3 lastPosition_;
    int32_t updatePhase_ = 0;
    IntrusiveListOwnedNode<SoundListener> listNode_{this};
};

// Below this length a direction has none: NormalizeOrFallback gives the fallback axis (+z).
inline constexpr float kSoundNormalizeEpsilon = 1e-5f;
float VectorLength(const Vector3& v);
Vector3 NormalizeOrFallback(const Vector3& v);
// The object when its class derives from ScriptComponent, else null.
ScriptComponent* AsScriptComponent(BaseObject* object);

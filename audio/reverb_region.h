#pragma once
// ReverbRegion (TypeId 167): one 3D reverb of the audio library placed at its entity, heard fully
// within the minimum distance and fading out at the maximum; the library blends the reverbs of all
// active regions by the listener's place. The reverb is a table preset (0..26) or, for any other
// preset value, built from the region's own fields. Setting a preset copies its values into the
// fields, so they always show what is heard and a switch to custom starts from the last preset.
//
// Enabled on an active entity, the region makes and activates its reverb and joins the sound
// system's region list, whose first pass places it every frame; disabled, the reverb goes quiet
// (it is kept until released by a sound-system shutdown or the destructor).
//
// Stored form (no version), after the EnableableComponent part, 4 bytes each: minimum distance,
// maximum distance, preset, room, room HF, decay time, decay HF ratio, reflections, reflections
// delay, reverb, reverb delay, HF reference, room rolloff factor, diffusion, density, LF reference,
// room LF. Main thread.

#include <cstdint>

#include "audio/reverb_preset_table.h"
#include "core/entities/enableable_component.h"
#include "services/audio/audio_library.h"
#include "services/intrusive_list/intrusive_list.h"

inline constexpr const char* kReverbRegionSourceName = "reverb_region.cpp";
inline constexpr int kReverbRegionFactoryLine = 12;
inline constexpr int kReverbRegionCreateLine = 102;
// The default sphere; the minimum distance default also bounds the room rolloff factor.
inline constexpr float kReverbRegionDistanceDefault = 10.0f;
inline constexpr float kReverbRegionMaximumDefault = 25.0f;

class ReverbRegion : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(ReverbRegion, EnableableComponent, 167)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ReverbRegion(MemCategory category, int32_t creationMode);
    ~ReverbRegion() override;

    // The record the library gets for preset: a table copy for 0..26, the fields otherwise.
    AudioReverbProperties FillReverbRecord(int32_t preset) const;
    void CopyPresetToCustom();
    // A new index stores it and overwrites the custom fields; the current one does nothing.
    void SetPreset(int32_t preset);
    int32_t GetPreset() const { return preset_; }
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    float GetMinDistance() const { return minDistance_; }
    float GetMaxDistance() const { return maxDistance_; }

    // Places the reverb and sends its record; nothing without a reverb.
    void Update();
    void UpdatePosition();
    void CreateReverb();
    void ReleaseReverb();
    AudioReverb* GetReverb() const { return reverb_; }
    IntrusiveListNode* GetRegionNode() { return &regionNode_; }
    static ReverbRegion* FromRegionNode(IntrusiveListNode* node) {
        return IntrusiveListOwnedNode<ReverbRegion>::OwnerOf(node);
    }

    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void Reset();
    // The inherited check, then the clamps of every field.
    void CheckConsistency() override;

    void AddToManager() override;
    void RemoveFromManager() override;
    void UpdateComponent() override { Update(); }

    // The custom fields, public for the inspector, the demo and tests; CheckConsistency clamps them.
    int32_t room = 0;
    int32_t roomHF = 0;
    int32_t roomLF = 0;
    float decayTime = 0.0f;
    float decayHFRatio = 0.0f;
    int32_t reflections = 0;
    float reflectionsDelay = 0.0f;
    int32_t reverb = 0;
    float reverbDelay = 0.0f;
    float hfReference = 0.0f;
    float lfReference = 0.0f;
    // Kept in the stored form; the library's record has no place for it.
    float roomRolloffFactor = 0.0f;
    float diffusion = 0.0f;
    float density = 0.0f;

private:
    template <class Pass> void TransferBinary(Pass& pass);
    template <class Region, class Record, class Pair>
    static void ForEachCustomField(Region& region, Record& record, Pair pair);

    IntrusiveListOwnedNode<ReverbRegion> regionNode_{this};
    float minDistance_ = kReverbRegionDistanceDefault;
    float maxDistance_ = kReverbRegionMaximumDefault;
    int32_t preset_ = kReverbPresetGeneric;
    AudioReverb* reverb_ = nullptr;
};

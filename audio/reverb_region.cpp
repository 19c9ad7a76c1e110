// ReverbRegion: the region's library reverb, its record and its place in the sound system's list.

#include "audio/reverb_region.h"

#include <algorithm>

#include "audio/audio_result_text.h"
#include "audio/sound_system.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "services/log/log_service.h"

// Feeds one library reverb from a region's preset, fields and distances. preset_ decides the
// source: a table index sends the table's record, another value sends one built from the public
// fields, and both go through FillReverbRecord. Joining the manager creates or reactivates the
// reverb, then Update sends position and record. Until that reverb exists Update returns early, so
// setters and loading may run before it and their values go out on creation.
LODESTAR_IMPLEMENT_CLASS_AT(ReverbRegion, "ReverbRegion", kClassConcrete, nullptr, nullptr,
                            kReverbRegionSourceName, kReverbRegionFactoryLine)

namespace {

// The three arguments share one T, so integer levels need integer bounds and float fields need
// float ones.
template <class T> void ClampField(T& value, T low, T high) {
    value = std::min(std::max(value, low), high);
}

} // namespace

ReverbRegion::ReverbRegion(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode) {
    // The fields start at zero; this fills them from the generic preset, for example room -1000
    // and decayTime 1.49.
    CopyPresetToCustom();
}

ReverbRegion::~ReverbRegion() {
    ReleaseReverb();
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveReverbRegion(this);
    // Runs even when there is no sound system to remove the region, so no list keeps a node inside
    // a destroyed object.
    IntrusiveList::Unlink(&regionNode_);
}

// Pairs each custom field of the region with its member of the library's record; the rolloff
// factor has no member.
template <class Region, class Record, class Pair>
void ReverbRegion::ForEachCustomField(Region& region, Record& record, Pair pair) {
    // Region or Record may deduce as const, so this one pairing serves both directions: fields
    // into a record, and a record into fields.
    pair(region.room, record.room);
    pair(region.roomHF, record.roomHF);
    pair(region.roomLF, record.roomLF);
    pair(region.decayTime, record.decayTime);
    pair(region.decayHFRatio, record.decayHFRatio);
    pair(region.reflections, record.reflections);
    pair(region.reflectionsDelay, record.reflectionsDelay);
    pair(region.reverb, record.reverb);
    pair(region.reverbDelay, record.reverbDelay);
    pair(region.hfReference, record.hfReference);
    pair(region.lfReference, record.lfReference);
    pair(region.diffusion, record.diffusion);
    pair(region.density, record.density);
}

AudioReverbProperties ReverbRegion::FillReverbRecord(int32_t preset) const {
    // With a table preset the fields are not read, so edits to them reach the library only under a
    // custom preset.
    if (ReverbPresetTable::Contains(preset))
        return ReverbPresetTable::Get(preset);
    AudioReverbProperties record{};
    record.instance = 0;
    record.environment = -1;
    record.envDiffusion = 1.0f;
    record.decayLFRatio = 1.0f;
    record.modulationTime = kReverbModulationTime;
    record.modulationDepth = 0.0f;
    record.flags = kReverbCustomFlags;
    ForEachCustomField(*this, record, [](const auto& field, auto& member) { member = field; });
    return record;
}

// For a custom preset the record is built from the fields and written straight back, which leaves
// them unchanged. The rolloff factor is zeroed in either case, since no record carries it.
void ReverbRegion::CopyPresetToCustom() {
    const AudioReverbProperties record = FillReverbRecord(preset_);
    ForEachCustomField(*this, record, [](auto& field, const auto& member) { field = member; });
    roomRolloffFactor = 0.0f;
}

void ReverbRegion::SetPreset(int32_t preset) {
    if (preset == preset_)
        return;
    // Stored before the copy, which reads preset_. Going from 15 to 27 builds the record from
    // fields still holding the concert hall, so decayTime stays 3.92. The library hears of the
    // change at the next Update.
    preset_ = preset;
    CopyPresetToCustom();
}

void ReverbRegion::SetMinDistance(float distance) {
    minDistance_ = distance;
    // Raises the maximum when the new minimum passes it: 30 against a maximum of 25 makes both 30.
    CheckConsistency();
    Update();
}

void ReverbRegion::SetMaxDistance(float distance) {
    maxDistance_ = distance;
    // The minimum wins here: asking for 5 with a minimum of 10 stores 10.
    CheckConsistency();
    Update();
}

void ReverbRegion::Update() {
    if (reverb_ == nullptr)
        return;
    UpdatePosition();
    const AudioReverbProperties record = FillReverbRecord(preset_);
    FMOD_Reverb_SetProperties(reverb_, &record);
}

void ReverbRegion::UpdatePosition() {
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // Without an entity or transform the reverb is placed at a default Vector3.
    const Vector3 world = transform != nullptr ? transform->GetWorldPosition() : Vector3();
    const AudioVector position{world.x, world.y, world.z};
    FMOD_Reverb_Set3DAttributes(reverb_, &position, minDistance_, maxDistance_);
}

// A failed creation leaves the handle null, which every later library call checks first. A held
// reverb is only activated again: a disabled region keeps its reverb, quiet, until re-enabled.
void ReverbRegion::CreateReverb() {
    if (reverb_ == nullptr) {
        const AudioResult result = FMOD_System_CreateReverb(GetSoundLibrarySystem(), &reverb_);
        if (result != kAudioOk) {
            reverb_ = nullptr;
            LogAudioFailure("Reverb region: making the reverb: ", result, kReverbRegionSourceName,
                            kReverbRegionCreateLine);
            return;
        }
    }
    FMOD_Reverb_SetActive(reverb_, true);
    Update();
}

void ReverbRegion::ReleaseReverb() {
    if (reverb_ == nullptr)
        return;
    FMOD_Reverb_Release(reverb_);
    // Makes a second release do nothing and lets CreateReverb make a new reverb later.
    reverb_ = nullptr;
}

void ReverbRegion::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
    // Stored fields are replaced by the table's values for a table preset, and kept for a custom
    // one apart from the rolloff factor.
    CopyPresetToCustom();
    Update();
}

void ReverbRegion::Reset() {
    minDistance_ = kReverbRegionDistanceDefault;
    maxDistance_ = kReverbRegionMaximumDefault;
    preset_ = kReverbPresetGeneric;
    CopyPresetToCustom();
}

void ReverbRegion::CheckConsistency() {
    EntityComponent::CheckConsistency();
    // The minimum is settled first because it is the floor of the maximum: -5 and -3 become 0 and
    // 0.
    minDistance_ = std::max(minDistance_, 0.0f);
    maxDistance_ = std::max(maxDistance_, minDistance_);
    ClampField(room, kReverbLevelMinimum, 0);
    ClampField(roomHF, kReverbLevelMinimum, 0);
    ClampField(roomLF, kReverbLevelMinimum, 0);
    ClampField(decayTime, kReverbShortTime, kReverbTimeMaximum);
    ClampField(decayHFRatio, kReverbShortTime, kReverbRatioMaximum);
    ClampField(reflections, kReverbLevelMinimum, kReverbReflectionsMaximum);
    ClampField(reflectionsDelay, 0.0f, kReverbReflectionsDelayMaximum);
    ClampField(reverb, kReverbLevelMinimum, kReverbLateMaximum);
    ClampField(reverbDelay, 0.0f, kReverbShortTime);
    // One constant is the floor of the HF reference and the ceiling of the LF reference, so the
    // two ranges meet but never cross.
    ClampField(hfReference, kReverbReferenceMaximum, kReverbFrequencyMaximum);
    ClampField(lfReference, kReverbTimeMaximum, kReverbReferenceMaximum);
    ClampField(roomRolloffFactor, 0.0f, kReverbRegionDistanceDefault);
    ClampField(diffusion, 0.0f, kReverbPercentMaximum);
    ClampField(density, 0.0f, kReverbPercentMaximum);
}

void ReverbRegion::AddToManager() {
    CreateReverb();
    // The region joins the list even when creation failed; its Update then does nothing.
    if (SoundSystem* sound = GetSoundSystem())
        sound->AddReverbRegion(this);
}

void ReverbRegion::RemoveFromManager() {
    if (reverb_ != nullptr)
        FMOD_Reverb_SetActive(reverb_, false);
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveReverbRegion(this);
}

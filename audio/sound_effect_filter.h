#pragma once
// SoundEffectFilter (TypeId 181, abstract): a component that owns one built-in DSP unit of the
// audio library. On an emitter's entity its unit runs on that emitter's effects group; on a
// listener's entity, on the master group (the emitter and listener attach it). The unit is made on
// first need, bypassed while the component is disabled, sent the fields on post-load, on enabling
// and on every component update, and released at sound shutdown and in the destructor.
//
// The six effects (chorus, distortion, echo, high-pass, low-pass, reverb) derive from it; each
// sends its fields in parameter-index order (PushParameters). Stored form: the EnableableComponent
// part, then each effect's fields. Main thread.

#include <cstdint>

#include "core/entities/enableable_component.h"
#include "services/audio/audio_library.h"

// The DSP type of a filter that makes no unit.
inline constexpr int32_t kSoundEffectNoDsp = 0x10000;

class SoundEffectFilter : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(SoundEffectFilter, EnableableComponent, 181)

public:
    SoundEffectFilter(MemCategory category, int32_t creationMode, int32_t dspType = kSoundEffectNoDsp);
    ~SoundEffectFilter() override;

    // Makes the unit when there is none (bypassed while disabled); null when it cannot be made.
    AudioDsp* GetOrCreateDsp();
    AudioDsp* GetDsp() const { return dsp_; }
    int32_t GetDspType() const { return dspType_; }
    // The fields to the unit, in parameter-index order; nothing without a unit.
    virtual void PushParameters() {}
    void ReleaseDsp();

    // Enable: made, sent, un-bypassed; disable: bypassed (kept in its chain).
    void AddToManager() override;
    void RemoveFromManager() override;
    void BypassDsp();
    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void UpdateComponent() override { PushParameters(); }

protected:
    // FMOD_DSP_SetParameter on the unit.
    void SendParameter(int32_t index, float value);

private:
    int32_t dspType_;
    AudioDsp* dsp_ = nullptr;
};

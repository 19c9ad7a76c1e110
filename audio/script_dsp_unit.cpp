// KIT-STUB (sdsp): the script DSP unit and its read callback.
#include "audio/script_dsp_unit.h"

#include "audio/sound_emitter.h"

ScriptDspUnit::ScriptDspUnit(ScriptComponent* owner) : owner_(owner) {}

ScriptDspUnit::~ScriptDspUnit() {
    Release();
}

void ScriptDspUnit::CreateDsp() {}

AudioDsp* ScriptDspUnit::GetOrCreateDsp() {
    if (dsp_ == nullptr)
        CreateDsp();
    return dsp_;
}

void ScriptDspUnit::SetBypass(bool bypass) {
    if (dsp_ != nullptr)
        FMOD_DSP_SetBypass(dsp_, bypass ? 1 : 0);
}

void ScriptDspUnit::Release() {
    if (dsp_ == nullptr)
        return;
    if (playingEmitter_ != nullptr)
        playingEmitter_->Stop();
    FMOD_DSP_Release(dsp_);
    dsp_ = nullptr;
}

AudioResult ScriptDspUnit::ReadCallback(AudioDspState*, float*, float*, uint32_t, int32_t, int32_t) {
    return kAudioOk;
}

void InstallScriptDspUnitFactory() {}

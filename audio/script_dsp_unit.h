#pragma once
// ScriptDspUnit: the custom DSP unit of a script component whose script processes audio. Its read
// callback (on the mixer thread) hands each block to the script's audio method as a float array of
// frames x channels and copies the script's answer to the output. Attached like an effect filter to
// an emitter's effects group or the master group, or played by an emitter without a clip as its
// source. A new unit starts bypassed; its component un-bypasses it while enabled.
//
//   ScriptDspUnit* unit = ...;           // made by the script component through the audio hook
//   AudioDsp* dsp = unit->GetOrCreateDsp();

#include <cstdint>

#include "core/scripting/script_component.h"
#include "services/audio/audio_library.h"

class SoundEmitter;

inline constexpr const char* kScriptDspUnitSourceName = "script_dsp_unit.cpp";
inline constexpr int kScriptDspUnitCreateLine = 66;
inline constexpr int kScriptDspUnitReleaseLine = 87;

class ScriptDspUnit : public ScriptAudioUnit {
public:
    explicit ScriptDspUnit(ScriptComponent* owner);
    ~ScriptDspUnit() override;
    ScriptDspUnit(const ScriptDspUnit&) = delete;
    ScriptDspUnit& operator=(const ScriptDspUnit&) = delete;

    void CreateDsp();
    AudioDsp* GetOrCreateDsp() override;
    AudioDsp* GetDsp() const override { return dsp_; }
    void SetBypass(bool bypass) override;
    // Stops the emitter that plays the unit, then releases the unit (made again on demand).
    void Release() override;

    static AudioResult ReadCallback(AudioDspState* state, float* input, float* output, uint32_t length,
                                    int32_t inChannels, int32_t outChannels);

    ScriptComponent* GetOwner() const { return owner_; }
    SoundEmitter* GetPlayingEmitter() const { return playingEmitter_; }
    void SetPlayingEmitter(SoundEmitter* emitter) { playingEmitter_ = emitter; }
    bool IsBusy() const { return busy_ != 0; }

private:
    // One block of frames x channels interleaved floats through the owner's script.
    void ProcessBlock(const float* input, float* output, uint32_t length, int32_t channels);

    void* domain_ = nullptr;
    AudioDsp* dsp_ = nullptr;
    ScriptComponent* owner_;
    volatile uint8_t busy_ = 0;
    SoundEmitter* playingEmitter_ = nullptr;
};

// Installs the factory through which script components make their units.
void InstallScriptDspUnitFactory();

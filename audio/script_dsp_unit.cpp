#include "audio/script_dsp_unit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/script_sample_buffers.h"
#include "audio/sound_emitter.h"
#include "audio/sound_system.h"
#include "core/memory/memory_system.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_array.h"
#include "services/script_runtime/script_call.h"
#include "services/script_runtime/script_runtime.h"

namespace {

constexpr const char* kUnitName = "script audio";

void LogUnitFailure(const char* step, AudioResult result, int line, const ScriptComponent* owner) {
    CoreString text("Script DSP unit: ");
    text += step;
    text += ": ";
    LogAudioFailure(text.c_str(), result, kScriptDspUnitSourceName, line,
                    owner != nullptr ? owner->GetId() : 0);
}

// Hands one piece of interleaved samples to the script and takes its answer back. The array is the
// sound system's second shared array, which only DSP reads use: the library runs every unit on the
// one thread that mixes, holding its own lock, so no two reads ever share the array and it needs no
// lock of ours. Script clips use the first array, on the stream thread.
void ProcessPiece(ScriptSampleBuffers& buffers, ScriptMethod method, void* instance, const float* input,
                  float* output, uint32_t floats, int32_t channels) {
    void* array = buffers.GetSecond(static_cast<int32_t>(floats));
    float* elements = array != nullptr ? static_cast<float*>(ScriptArrayElements(array)) : nullptr;
    if (elements == nullptr)
        return;
    std::memcpy(elements, input, floats * sizeof(float));
    ScriptCall call;
    call.Init(method);
    call.AddObject(array);
    call.AddInt(channels);
    call.Invoke(instance);
    // A raising script (already reported by the run time) leaves this piece as the library handed it.
    if (!call.Raised())
        std::memcpy(output, elements, floats * sizeof(float));
}

ScriptAudioUnit* CreateUnit(ScriptComponent* owner) {
    void* memory = MemorySystem::Allocate(sizeof(ScriptDspUnit), alignof(ScriptDspUnit),
                                          kMemCategoryGlobalNew, 0, kScriptDspUnitSourceName, __LINE__);
    return memory != nullptr ? new (memory) ScriptDspUnit(owner) : nullptr;
}

void DestroyUnit(ScriptAudioUnit* unit) {
    if (unit == nullptr)
        return;
    unit->~ScriptAudioUnit();
    MemorySystem::Deallocate(unit, kMemCategoryGlobalNew);
}

constexpr ScriptAudioUnitHooks kUnitHooks = {&CreateUnit, &DestroyUnit};

} // namespace

ScriptDspUnit::ScriptDspUnit(ScriptComponent* owner) : owner_(owner) {
    CreateDsp();
}

ScriptDspUnit::~ScriptDspUnit() {
    Release();
}

// A new unit starts bypassed: its component lets it run while it is enabled. The domain is taken
// again every time, so a unit made again after the run time restarted attaches to the new one.
void ScriptDspUnit::CreateDsp() {
    if (dsp_ == nullptr) {
        AudioDspDescription description = {};
        std::strncpy(description.name, kUnitName, sizeof(description.name) - 1);
        description.channels = 0;
        description.read = &ScriptDspUnit::ReadCallback;
        description.userData = this;
        AudioDsp* dsp = nullptr;
        const AudioResult result = FMOD_System_CreateDSP(GetSoundLibrarySystem(), &description, &dsp);
        if (result != kAudioOk) {
            LogUnitFailure("making the unit", result, kScriptDspUnitCreateLine, owner_);
        } else {
            dsp_ = dsp;
            FMOD_DSP_SetBypass(dsp_, 1);
        }
    }
    domain_ = ScriptRuntimeMainContext();
}

AudioDsp* ScriptDspUnit::GetOrCreateDsp() {
    if (dsp_ == nullptr)
        CreateDsp();
    return dsp_;
}

void ScriptDspUnit::SetBypass(bool bypass) {
    if (dsp_ != nullptr)
        FMOD_DSP_SetBypass(dsp_, bypass ? 1 : 0);
}

// The emitter stops before the unit goes, so it never holds a channel whose source is released.
void ScriptDspUnit::Release() {
    if (dsp_ == nullptr)
        return;
    if (playingEmitter_ != nullptr)
        playingEmitter_->Stop();
    playingEmitter_ = nullptr;
    const AudioResult result = FMOD_DSP_Release(dsp_);
    if (result != kAudioOk)
        LogUnitFailure("releasing the unit", result, kScriptDspUnitReleaseLine, owner_);
    dsp_ = nullptr;
}

// The output is treated as having the input's channel count: the unit is made with "any" channels,
// so the library hands it as many as it gets.
AudioResult ScriptDspUnit::ReadCallback(AudioDspState* state, float* input, float* output, uint32_t length,
                                        int32_t inChannels, int32_t /*outChannels*/) {
    void* userData = nullptr;
    if (state == nullptr || FMOD_DSP_GetUserData(state->instance, &userData) != kAudioOk ||
        userData == nullptr)
        return kAudioOk;
    auto* unit = static_cast<ScriptDspUnit*>(userData);
    ScriptComponent* owner = unit->owner_;
    if (owner == nullptr || !owner->GetEnabled())
        return kAudioOk;
    unit->busy_ = 1;
    {
        // The mixer thread is not the run time's: it is attached for the block and detached after.
        ScriptThreadScope thread(unit->domain_);
        unit->ProcessBlock(input, output, length, inChannels);
    }
    unit->busy_ = 0;
    return kAudioOk;
}

// Without the shared array, or without an instance with the audio method, the output stays as the
// library handed it. A block longer than the array is served in pieces of whole frames, one script
// call each.
void ScriptDspUnit::ProcessBlock(const float* input, float* output, uint32_t length, int32_t channels) {
    SoundSystem* sound = GetSoundSystem();
    ScriptSampleBuffers* buffers = sound != nullptr ? sound->GetScriptSampleBuffers() : nullptr;
    if (buffers == nullptr || channels <= 0 || input == nullptr || output == nullptr)
        return;
    const uint32_t framesPerPiece = static_cast<uint32_t>(std::max(buffers->SecondSize(), 0) / channels);
    void* instance = owner_->GetInstance();
    const ScriptMethod method = owner_->GetAudioMethod();
    if (framesPerPiece == 0 || instance == nullptr || !method)
        return;
    const uint32_t stride = static_cast<uint32_t>(channels);
    for (uint32_t done = 0; done < length;) {
        const uint32_t frames = std::min(framesPerPiece, length - done);
        ProcessPiece(*buffers, method, instance, input + done * stride, output + done * stride,
                     frames * stride, channels);
        done += frames;
    }
}

void InstallScriptDspUnitFactory() {
    SetScriptAudioUnitHooks(&kUnitHooks);
}

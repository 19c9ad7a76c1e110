#pragma once
// Helpers for the effect filter tests: filters made alone or on an entity of a started sound
// system, the parameters the library's call log shows them sending, and the values their units hold.

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/chorus_effect.h"
#include "audio/distortion_effect.h"
#include "audio/echo_effect.h"
#include "audio/high_pass_effect.h"
#include "audio/low_pass_effect.h"
#include "audio/reverb_effect.h"
#include "audio/sound_effect_filter.h"
#include "core/objects/object_registry.h"
#include "tests/audio/sound_system_fixture.h"

struct FilterDeleter {
    void operator()(SoundEffectFilter* filter) const { DestroyObjectLocked(filter); }
};
using FilterPtr = std::unique_ptr<SoundEffectFilter, FilterDeleter>;

// A filter of the class on no entity.
inline FilterPtr NewFilter(TypeId typeId) {
    return FilterPtr(static_cast<SoundEffectFilter*>(ScriptSceneTest::NewObject(typeId)));
}

// The FMOD_DSP_SetParameter lines of a call log, as "index,value".
inline std::vector<std::string> SentParameters(const std::vector<std::string>& log) {
    const std::string prefix = "FMOD_DSP_SetParameter(";
    std::vector<std::string> sent;
    for (const std::string& line : log) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            sent.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    }
    return sent;
}

// The value the unit holds for a parameter.
inline float UnitParameter(AudioDsp* dsp, int32_t index) {
    float value = -1.0f;
    EXPECT_EQ(FMOD_DSP_GetParameter(dsp, index, &value, nullptr, 0), kAudioOk);
    return value;
}

inline bool UnitBypassed(AudioDsp* dsp) {
    AudioBool bypass = 0;
    EXPECT_EQ(FMOD_DSP_GetBypass(dsp, &bypass), kAudioOk);
    return bypass != 0;
}

// Runs check(pointer) once per effect class, with a null pointer of the class for its type.
template <class Check> inline void ForEachEffectClass(Check check) {
    check(static_cast<ChorusEffect*>(nullptr));
    check(static_cast<DistortionEffect*>(nullptr));
    check(static_cast<EchoEffect*>(nullptr));
    check(static_cast<HighPassEffect*>(nullptr));
    check(static_cast<LowPassEffect*>(nullptr));
    check(static_cast<ReverbEffect*>(nullptr));
}

// Every clamped field below its range (low) or above it.
template <class Effect> inline void PushBeyondRanges(Effect& effect, bool low) {
    effect.ForEachField([&](auto& value, const EffectFieldRow& row) {
        using T = std::remove_reference_t<decltype(value)>;
        if (!row.clamped)
            return;
        if constexpr (std::is_unsigned_v<T>)
            value = low ? 0u : static_cast<T>(2.0f * row.maximum);
        else
            value = static_cast<T>(low ? row.minimum - 1.0f - std::fabs(row.minimum)
                                       : row.maximum + 1.0f + std::fabs(row.maximum));
    });
}

class EffectFilterSoundTest : public SoundSystemTest {
protected:
    // A filter of the class enabled on a new entity (which makes, sends and un-bypasses its unit
    // once the system has started).
    SoundEffectFilter* AddFilter(TypeId typeId) {
        SceneEntity* entity = NewEntity("filtered");
        auto* filter = static_cast<SoundEffectFilter*>(NewObject(typeId));
        entity->AddComponent(filter);
        return filter;
    }
};

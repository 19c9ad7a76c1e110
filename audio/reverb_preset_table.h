#pragma once
// ReverbPresetTable: the engine's 27 reverb environments, shared by reverb regions and the reverb
// effect filter. Record 0 is the off reverb (no reflections, no tail); records 1..26 run from a
// plain generic room through ever larger spaces to open country, so a higher index sounds bigger.
//
//   AudioReverbProperties hall = ReverbPresetTable::Get(kReverbPresetConcertHall);
//
// The reverb fields are clamped to the library's own ranges (audio_effect_limits.h).

#include <cstdint>

#include "services/audio/audio_effect_limits.h"
#include "services/audio/audio_library.h"

inline constexpr int32_t kReverbPresetCount = 27;
inline constexpr int32_t kReverbPresetOff = 0;
inline constexpr int32_t kReverbPresetGeneric = 1;
inline constexpr int32_t kReverbPresetConcertHall = 15;

// The modulation time of every custom reverb.
inline constexpr float kReverbModulationTime = 0.25f;
// Flags of a custom reverb: every decay and level scale bit, and the HF decay limit.
inline constexpr uint32_t kReverbCustomFlags = 0x33F;

class ReverbPresetTable {
public:
    // True for 0..26.
    static bool Contains(int32_t index) { return index >= 0 && index < kReverbPresetCount; }
    // The record at index, which must be in the table.
    static const AudioReverbProperties& Get(int32_t index);
};

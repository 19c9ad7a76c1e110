#pragma once
// The clip player's temporary arrays (the tick's stopped playbacks, the blend step's weights and
// lists): a TempArray on the stack below 2000 bytes, else from the temporary category, with any
// failure reported under the player's source name and the array's own line. A null data() with a
// non-zero count means the block could not be had (already reported): the caller skips its work.

#include <cstdint>

#include "animation/keyframe/clip_player_component.h"
#include "core/memory/temp_array.h"

template <class T> class PlayerTemporary : public TempArray<T> {
public:
    PlayerTemporary(uint32_t count, int line)
        : TempArray<T>(count, alignof(T), kClipPlayerSourceName, line) {}
};

// Their lines: the blend weights of the active playbacks, the per-playback weights of the
// unmasked blend, the additive playbacks, and the normalisation's slot of each playback, slot
// sums and slot scales.
inline constexpr int kClipPlayerLineBlendWeights = 1018;
inline constexpr int kClipPlayerLineUnmaskedWeights = 1214;
inline constexpr int kClipPlayerLineAdditivePlaybacks = 1399;
inline constexpr int kClipPlayerLineWeightSlots = 844;
inline constexpr int kClipPlayerLineSlotSums = 847;
inline constexpr int kClipPlayerLineSlotScales = 910;

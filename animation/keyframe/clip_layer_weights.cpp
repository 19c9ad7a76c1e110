/*
 * Turns playback weights into shares of a whole, letting higher layers claim their part first.
 * Both normalizing functions run NormalizeWeights and differ only in the test that includes a
 * playback: a bit of a mask, or a layered blend with a curve for the record. It sums the weights
 * of each layer group, derives a scale for each group from the top down, then applies the scales
 * and renormalizes.
 */
#include "animation/keyframe/clip_layer_weights.h"

#include "animation/keyframe/clip_playback.h"
#include "animation/keyframe/clip_player_temporary.h"

namespace {

template <class Includes>
void NormalizeWeights(ClipPlayback* const* playbacks, uint32_t count, float* weights, Includes includes) {
    if (count == 0)
        return;
    PlayerTemporary<uint32_t> slotOf(count, kClipPlayerLineWeightSlots);
    PlayerTemporary<float> slotSums(count, kClipPlayerLineSlotSums);
    PlayerTemporary<float> slotScales(count, kClipPlayerLineSlotScales);
    if (slotOf.data() == nullptr || slotSums.data() == nullptr || slotScales.data() == nullptr) {
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = 0.0f;
        return;
    }

    uint32_t slot = 0;
    // Starting from the first entry's own layer keeps slot at 0 on the first step, so it reaches
    // at most count - 1 and stays within the arrays.
    int32_t previousLayer = playbacks[0]->GetLayer();
    for (uint32_t i = 0; i < count; ++i)
        slotSums[i] = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const ClipPlayback& playback = *playbacks[i];
        if (includes(i, playback)) {
            if (playback.GetLayer() != previousLayer)
                ++slot;
            slotSums[slot] += playback.GetWeight();
            slotOf[i] = slot;
            weights[i] = playback.GetWeight();
        } else {
            slotOf[i] = 0;
            weights[i] = 0.0f;
        }
        previousLayer = playback.GetLayer();
    }

    float remaining = 1.0f;
    for (uint32_t s = 0; s <= slot; ++s) {
        const float divisor = slotSums[s] > 1.0f ? slotSums[s] : 1.0f;
        const float scale = divisor > kPlaybackWeightEpsilon ? 1.0f / divisor : 0.0f;
        slotScales[s] = remaining * scale;
        // Groups summing to 0.6 and 0.5 get scales 1 and 0.4. Their scaled sums 0.6 and 0.2 total
        // 0.8, and the final division makes them 0.75 and 0.25. A group above 1 would drive the
        // remainder negative, hence the clamp, which leaves lower groups nothing.
        remaining = remaining - slotSums[s] * remaining;
        if (!(remaining > 0.0f))
            remaining = 0.0f;
    }

    float total = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        weights[i] *= slotScales[slotOf[i]];
        total += weights[i];
    }
    const float inverse = total > kPlaybackWeightEpsilon ? 1.0f / total : 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        weights[i] *= inverse;
}

} // namespace

bool PlaybackBlendsByLayer(const ClipPlayback& playback) {
    return PlaybackAnimates(playback) && playback.GetBlendMode() == kPlaybackBlendLayered;
}

bool PlaybackIsAdditive(const ClipPlayback& playback) {
    return PlaybackAnimates(playback) && playback.GetBlendMode() == kPlaybackBlendAdditive;
}

void NormalizeLayerWeights(ClipPlayback* const* playbacks, uint32_t count, float* weights, uint32_t mask) {
    // The bound is tested first because shifting a 32-bit value by 32 or more is undefined;
    // entries from 32 on count as excluded.
    NormalizeWeights(playbacks, count, weights,
                     [mask](uint32_t i, const ClipPlayback&) { return i < 32 && (mask >> i & 1u) != 0; });
}

void NormalizeCurveWeights(ClipPlayback* const* playbacks, uint32_t count, uint32_t record, float* weights) {
    // Only null is tested here; record must already be a valid index into the curve map.
    NormalizeWeights(playbacks, count, weights, [record](uint32_t, const ClipPlayback& playback) {
        return PlaybackBlendsByLayer(playback) && playback.CurveMap() != nullptr &&
               playback.CurveMap()[record] != nullptr;
    });
}

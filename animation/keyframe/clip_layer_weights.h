#pragma once
// Blend weights by layer. The playback list is sorted by layer descending, so the first group of
// included playbacks is the highest layer present: it takes what it needs up to a full weight of 1
// (a group weighing more than 1 is scaled down to 1), each lower group shares what the groups above
// left, and a final division makes the weights sum to 1. A group starts where an included
// playback's layer differs from the list entry just before it, whether or not that entry was
// included: an excluded entry of another layer between two included ones still splits them, and
// an included entry after an excluded one of its own layer joins the group before.
//
//   float weights[kMaxActivePlaybacks];
//   NormalizeLayerWeights(player.ActivePlaybacks(), player.GetActiveCount(), weights, record.mask);
//
// Excluded playbacks get 0. With nothing included every weight is 0. The working arrays are
// player temporaries; when one cannot be had (reported) every weight is 0.

#include <cstdint>

class ClipPlayback;

// A playback that takes part in the layered blend: it animates (clip, enabled, weight above the
// epsilon) and blends by layer.
bool PlaybackBlendsByLayer(const ClipPlayback& playback);
// A playback whose motion is added on top of the blend: it animates and is additive.
bool PlaybackIsAdditive(const ClipPlayback& playback);

// Bit i of mask includes playbacks[i] (so count is at most 32).
void NormalizeLayerWeights(ClipPlayback* const* playbacks, uint32_t count, float* weights, uint32_t mask);
// Over a whole playback list: included are the playbacks that blend by layer and have a curve for
// record index record.
void NormalizeCurveWeights(ClipPlayback* const* playbacks, uint32_t count, uint32_t record, float* weights);

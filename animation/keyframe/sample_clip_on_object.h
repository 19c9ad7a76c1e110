#pragma once
// Poses an entity once from one clip at one time, without a clip player: every curve of 2 keys or
// more is bound on the spot below the entity's transform and its clamped value at the wrapped time
// written into its target. No weights, layers or transform change notices; the owner of every
// value written (materials aside) gets its post-load hook with mode 0, once per value.
//
// Curves whose target cannot be found are skipped; an entity without a transform is left as it
// is. Main thread only.

#include <cstdint>

class KeyframeClip;
class SceneEntity;

void SampleClipOnObject(SceneEntity& entity, KeyframeClip& clip, float time, int32_t wrapMode);

#pragma once
// Curve binding: from the curves of the clips a player plays to its bound-curve records. Every
// distinct binding key gets one record (the animated value's address, or a material target, its
// kind and its owner), and every playback a curve map from record index to its own clip's curve.
//
//   BindingKeyMap map;  InitBindingKeyMap(map);
//   uint32_t next = 0;
//   for each playback with a clip: CollectBindingKeys(map, clip, next);
//   BindAllCurves(cache, map, root, records, materialTargets, notified, changeMask);
//   for each playback: AllocateCurveMap(map.size()), then BindPlaybackCurves(map, clip, records, playback);
//
// Keys that cannot be bound (no object at the path, no component, an attribute that does not
// resolve) are dropped silently, the records renumbered without gaps. Main thread only.

#include <cstdint>

#include "animation/keyframe/binding_key_map.h"
#include "animation/keyframe/bound_curve_record.h"
#include "core/memory/category_stl_allocator.h"

class ClipPlayback;
class KeyframeClip;
class TransformComponent;
class TypeTreeCache;

// Enters the keys of the clip's curves (whatever their key count) that the map lacks, numbered from
// nextIndex on.
void CollectBindingKeys(BindingKeyMap& map, KeyframeClip& clip, uint32_t& nextIndex);

// One record per map entry that binds; entries that do not are erased and the map values follow
// the records' new positions. notified gets the top-most transforms that some record animates,
// changeMask the transform change bits of the transform attributes bound.
void BindAllCurves(TypeTreeCache& cache, BindingKeyMap& map, TransformComponent& root,
                   CoreVector<BoundCurveRecord>& records, CoreVector<MaterialTargetEntry>& materialTargets,
                   CoreVector<TransformComponent*>& notified, uint32_t& changeMask);

// Finds the key's object below root, its component and the animated place; false (record left as
// it was) when any is missing.
bool BindOneCurve(TypeTreeCache& cache, const BindingKey& key, BoundCurveRecord& record,
                  TransformComponent& root);

// The playback's curve map word of each record its clip has a curve of 2 keys or more for; transform
// records of transforms outside its mixing set stay unbound.
void BindPlaybackCurves(const BindingKeyMap& map, KeyframeClip& clip,
                        const CoreVector<BoundCurveRecord>& records, ClipPlayback& playback);

// The binding mark of a transform is its extra byte.
void ClearTransformMarks(TransformComponent& transform);
// Appends the marked transforms nearest the root, leaving out those below them.
void CollectMarkedTransforms(TransformComponent& transform, CoreVector<TransformComponent*>& out);

#pragma once
// The map from binding key to record index that one binding rebuild works with: a dense hash map
// hashing by the key's cached hash, its buckets charged to the binding-key map's category. The
// empty and deleted keys differ from every real key by their hash (0 and 1).
//
//   BindingKeyMap map;
//   InitBindingKeyMap(map);      // reserved keys set, 1024 buckets
//   ... CollectBindingKeys, BindAllCurves, BindPlaybackCurves ...

#include <cstdint>
#include <functional>
#include <utility>

#include <sparsehash/dense_hash_map>

#include "animation/keyframe/binding_key.h"
#include "core/memory/sparsehash_allocator.h"

using BindingKeyMap = google::dense_hash_map<
    BindingKey, uint32_t, BindingKeyHasher, std::equal_to<BindingKey>,
    SparsehashAllocator<std::pair<const BindingKey, uint32_t>, kMemCategoryBindingKeyMap>>;

// Enough buckets that a rebuild of a few hundred keys never grows the map.
inline constexpr uint32_t kBindingKeyMapBuckets = 1024;

void InitBindingKeyMap(BindingKeyMap& map);

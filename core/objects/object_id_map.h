#pragma once
// The process-wide map from ObjectId to live object. It is a dense hash map keyed by HashInt32 with
// -1 as the empty key and -2 as the deleted key; its bucket array is charged to the strings'
// memory category. BuildClassTables creates it and CleanupClassTables frees it.
//
// The inline ObjectRef resolution reads the map without the object lock, so the map is exposed
// here as a plain global.

#include <cstddef>
#include <cstdint>
#include <utility>

#include <sparsehash/dense_hash_map>

#include "core/math/hash_int32.h"
#include "core/memory/sparsehash_allocator.h"
#include "core/objects/object_id.h"

class BaseObject;

// Buckets are charged to the strings' category.
template <class T> using ObjectIdMapAllocator = SparsehashAllocator<T, kMemCategoryString>;

using ObjectIdMap = google::dense_hash_map<ObjectId, BaseObject*, HashInt32Hasher, std::equal_to<ObjectId>,
                                           ObjectIdMapAllocator<std::pair<const ObjectId, BaseObject*>>>;

inline constexpr ObjectId kObjectIdMapEmptyKey = -1;
inline constexpr ObjectId kObjectIdMapDeletedKey = -2;

// Null before BuildClassTables and after CleanupClassTables.
extern ObjectIdMap* gObjectIdMap;

inline bool ObjectIdMapExists() {
    return gObjectIdMap != nullptr;
}
void CreateObjectIdMap(uint32_t expectedEntries);
// Frees the bucket array and the map; objects still listed are left alone.
void DestroyObjectIdMap();

// The mapped object, or null; no lock.
inline BaseObject* LookUpObjectIdMap(ObjectId id) {
    // The two reserved keys are never stored; asking for them would trip the map's own checks.
    if (gObjectIdMap == nullptr || id == kObjectIdMapEmptyKey || id == kObjectIdMapDeletedKey)
        return nullptr;
    ObjectIdMap::const_iterator found = gObjectIdMap->find(id);
    return found != gObjectIdMap->end() ? found->second : nullptr;
}

// Erases the id's entry; the bucket is left holding the deleted key and a null object.
void EraseFromObjectIdMap(ObjectId id);

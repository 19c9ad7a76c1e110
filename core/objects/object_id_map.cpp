/*
 * Manages the lifetime of the global map and the removal of entries; creating it twice keeps the
 * first map.
 */
#include "core/objects/object_id_map.h"

ObjectIdMap* gObjectIdMap = nullptr;

void CreateObjectIdMap(uint32_t expectedEntries) {
    if (gObjectIdMap != nullptr)
        return;
    gObjectIdMap = new ObjectIdMap(expectedEntries);
    // dense_hash_map needs its empty key before any insert or lookup, and its deleted key before
    // any erase.
    gObjectIdMap->set_empty_key(kObjectIdMapEmptyKey);
    gObjectIdMap->set_deleted_key(kObjectIdMapDeletedKey);
}

void DestroyObjectIdMap() {
    delete gObjectIdMap;
    gObjectIdMap = nullptr;
}

void EraseFromObjectIdMap(ObjectId id) {
    if (gObjectIdMap == nullptr || id == kObjectIdMapEmptyKey || id == kObjectIdMapDeletedKey)
        return;
    ObjectIdMap::iterator found = gObjectIdMap->find(id);
    if (found == gObjectIdMap->end())
        return;
    // Nulled before the erase, so the bucket does not keep the old object's pointer.
    found->second = nullptr;
    gObjectIdMap->erase(found);
}

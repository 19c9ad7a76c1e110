/*
 * Ties ids to live objects through one shared map and turns to the asset store for positive ids
 * that the map lacks. Creation runs the class factory, sets the given id or the next one from a
 * counter, and enters the object in the map. Lookups try the map first and may then load. The
 * counter and the map are guarded by the same lock: functions with an Unlocked twin take it
 * themselves, while the twins leave it to the caller.
 */
#include "core/objects/object_registry.h"

#include <algorithm>

#include "core/memory/memory_system.h"
#include "core/memory/thread_identity.h"
#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_id_map.h"
#include "services/asset_store/asset_store.h"
#include "services/sync/sync_lock.h"

namespace {

// Even and below 0, and two below the map's deleted key, so that the first id handed out (-4) can
// never collide with the map's reserved keys -1 and -2.
ObjectId gNewIdCounter = -2;

constexpr ObjectId kReservedIdRangeTop = -10000;

// Created on first use, so static initialisers elsewhere can take the lock whatever order they run
// in.
SyncLock& ObjectLock() {
    // Never destroyed: objects may still be destroyed by other statics at exit.
    static SyncLock* lock = new SyncLock();
    return *lock;
}

void InsertObject(BaseObject* object) {
    // Without a map the object is left unlisted, and lookups by id do not find it.
    if (object == nullptr || gObjectIdMap == nullptr)
        return;
    const ObjectId id = object->GetId();
    if (id == kObjectIdMapEmptyKey || id == kObjectIdMapDeletedKey)
        return; // the map's reserved keys cannot be stored
    gObjectIdMap->resize(gObjectIdMap->size() + 1);
    gObjectIdMap->insert(ObjectIdMap::value_type(id, object)); // a present id keeps its object
}

void DestroyUnderLock(BaseObject* object) {
    LockObjects();
    DestroyObject(object);
    UnlockObjects();
}

// Takes no lock. The visitor must not register objects, since an insertion can rehash the map and
// invalidate the iterator.
template <class Visit> void ForEachLiveObject(Visit visit) {
    if (gObjectIdMap == nullptr)
        return;
    for (ObjectIdMap::const_iterator it = gObjectIdMap->begin(); it != gObjectIdMap->end(); ++it) {
        if (it->second != nullptr)
            visit(it->first, it->second);
    }
}

} // namespace

void LockObjects() {
    ObjectLock().Enter();
}

void UnlockObjects() {
    ObjectLock().Leave();
}

void RegisterObjectWithIdUnlocked(BaseObject* object) {
    InsertObject(object);
}

void RegisterObjectWithId(BaseObject* object) {
    LockObjects();
    InsertObject(object);
    UnlockObjects();
}

BaseObject* RegisterObjectWithNewIdUnlocked(BaseObject* object) {
    if (object == nullptr)
        return nullptr;
    // The first id is -4, the next -6. Steps of 2 keep bit 0 clear, which ObjectRef needs for its
    // tag.
    gNewIdCounter -= 2;
    object->SetId(gNewIdCounter);
    InsertObject(object);
    return object;
}

BaseObject* RegisterObjectWithNewId(BaseObject* object) {
    LockObjects();
    RegisterObjectWithNewIdUnlocked(object);
    UnlockObjects();
    return object;
}

// Moving the counter from -2 to -10000 makes the next new id -10002, so -4 down to -10000 are not
// handed out by it afterwards. A counter already at -10000 or lower stays put, which keeps it from
// going back over used ids.
ObjectId ReserveObjectIdRange() {
    if (gNewIdCounter >= kReservedIdRangeTop + 1)
        gNewIdCounter = kReservedIdRangeTop;
    return kReservedIdRangeTop;
}

BaseObject* CreateObjectOfClass(TypeId typeId, ObjectId id, MemCategory category, int32_t mode) {
    const ClassRecord* record = IsClassRegistered(typeId);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    BaseObject* object = record->factory(category, mode);
    if (object == nullptr)
        return nullptr;
    // An explicit id in mode 1 matches neither branch below, so the object leaves with its id set
    // but unlisted. With id 0, mode 1 is registered under the lock like mode 0, because a new id
    // has to come from the shared counter.
    if (id != 0) {
        object->SetId(id);
        if (mode == kCreateRegisterLocked)
            RegisterObjectWithId(object);
        else if (mode == kCreateRegisterUnlocked)
            RegisterObjectWithIdUnlocked(object);
    } else if (mode == kCreateRegisterUnlocked) {
        RegisterObjectWithNewIdUnlocked(object);
    } else {
        RegisterObjectWithNewId(object);
    }
    return object;
}

BaseObject* FindObjectById(ObjectId id) {
    // Ids from the counter are negative and belong to objects made at run time, so there is
    // nothing to load for them.
    if (id <= 0)
        return nullptr;
    return AssetStore().GetObjectById(id);
}

BaseObject* ResolveObjectId(const ObjectId* word) {
    const ObjectId id = *word;
    if (id == 0)
        return nullptr;
    BaseObject* object = LookUpObjectIdMap(id);
    return object != nullptr ? object : FindObjectById(id);
}

// The lock covers the lookup only. Whoever uses the returned pointer must make sure the object is
// not destroyed meanwhile.
BaseObject* ObjectIdToObject(ObjectId id) {
    LockObjects();
    BaseObject* object = LookUpObjectIdMap(id);
    UnlockObjects();
    return object;
}

BaseObject* ObjectIdToObjectOrLoad(ObjectId id) {
    if (IsCurrentThread(MainThreadId()))
        return ResolveObjectId(&id);
    BaseObject* object = ObjectIdToObject(id);
    // The lock is already released here, which matters because the store's object factory
    // registers what it creates under that same lock.
    if (object == nullptr)
        object = AssetStore().LoadObjectById(id);
    return object;
}

bool ObjectExistsOrLoadable(ObjectId id) {
    if (LookUpObjectIdMap(id) != nullptr)
        return true;
    return AssetStore().IsLoadable(id);
}

void DestroyObject(BaseObject* object) {
    if (object == nullptr)
        return;
    // Read before the destructor runs, since the object cannot be asked afterwards.
    const MemCategory category = object->GetMemoryCategory();
    object->~BaseObject();
    MemorySystem::Deallocate(object, category);
}

void DestroyObjectLocked(BaseObject* object) {
    if (object == nullptr)
        return;
    DestroyUnderLock(object);
}

void DeleteObject(BaseObject* object) {
    if (object == nullptr)
        return;
    // The id is taken while the object still exists, and the store is told before the lock is
    // entered.
    if (object->IsPersistent())
        AssetStore().ForgetObject(object->GetId(), 1);
    DestroyUnderLock(object);
}

void DestroyObjectById(ObjectId id) {
    AssetStore().ForgetObject(id, 0);
    // The lookup is made under the lock, so that of two threads destroying one id only the first
    // finds the object.
    LockObjects();
    BaseObject* object = LookUpObjectIdMap(id);
    if (object != nullptr)
        DestroyObject(object);
    UnlockObjects();
}

int32_t CountObjectsOfClass(TypeId typeId) {
    int32_t count = 0;
    ForEachLiveObject([&](ObjectId, BaseObject* object) {
        if (IsDerivedFrom(object->GetTypeId(), typeId))
            ++count;
    });
    return count;
}

int32_t FindObjectIdsOfClass(TypeId typeId, std::vector<ObjectId>* out, bool sort) {
    if (out == nullptr)
        return CountObjectsOfClass(typeId);
    int32_t appended = 0;
    ForEachLiveObject([&](ObjectId id, BaseObject* object) {
        if (IsDerivedFrom(object->GetTypeId(), typeId)) {
            out->push_back(id);
            ++appended;
        }
    });
    // Sorts the whole vector, including what the caller already had in it: {50} with matches 8 and
    // 2 becomes {2, 8, 50}. Without a match the old order stays.
    if (sort && appended != 0)
        std::sort(out->begin(), out->end());
    return appended;
}

int32_t FindObjectPointersOfClass(TypeId typeId, std::vector<BaseObject*>* out, bool sort) {
    if (out == nullptr)
        return CountObjectsOfClass(typeId);
    int32_t appended = 0;
    ForEachLiveObject([&](ObjectId, BaseObject* object) {
        if (IsDerivedFrom(object->GetTypeId(), typeId)) {
            out->push_back(object);
            ++appended;
        }
    });
    // std::less orders unrelated pointers reliably, which the bare operator does not promise. The
    // order follows addresses, so it can differ between runs.
    if (sort && appended != 0)
        std::sort(out->begin(), out->end(), std::less<BaseObject*>());
    return appended;
}

void DropLoadedIds(ObjectId* ids, int32_t count) {
    if (ids == nullptr || gObjectIdMap == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const ObjectId id = ids[i];
        // The reserved keys cannot be entries, so they are not looked up and stay in the array:
        // {8, -1, 12} with only 8 mapped becomes {0, -1, 12}.
        if (id == kObjectIdMapEmptyKey || id == kObjectIdMapDeletedKey)
            continue;
        if (gObjectIdMap->find(id) != gObjectIdMap->end())
            ids[i] = 0;
    }
}

#pragma once
// The object registry: every live object is listed by id in one process-wide map. This file holds
// id hand-out, the locked and unlocked ways of registering and finding objects, creation by
// class, destruction and the searches over live objects of a class.
//
// Locking: one lock guards registration, locked lookups and destruction; LockObjects and
// UnlockObjects enter and leave that same lock for callers of the unlocked twins. The inline
// ObjectRef resolution, ResolveObjectId, FindObjectById, the searches and DropLoadedIds read the
// map without it and are used from the main thread or while no other thread changes the map.

#include <cstdint>
#include <vector>

#include "core/memory/mem_category.h"
#include "core/objects/object_id.h"

class BaseObject;

void LockObjects();
void UnlockObjects();

// Enters the object under its id (already set). A second object for a present id is ignored.
void RegisterObjectWithId(BaseObject* object);
void RegisterObjectWithIdUnlocked(BaseObject* object);
// Gives the object the next new id (the counter minus 2) and enters it.
BaseObject* RegisterObjectWithNewId(BaseObject* object);
BaseObject* RegisterObjectWithNewIdUnlocked(BaseObject* object);
// Moves the counter to -10000 when it is -9999 or higher; answers -10000.
ObjectId ReserveObjectIdRange();

// Creates an object through its class factory. id 0 hands out a new id. Modes (ObjectCreationMode):
// 0 registers under the lock, 1 leaves an explicit id unregistered, 2 registers without the lock
// (the caller holds it). Null for an unregistered or abstract class or a failed factory.
BaseObject* CreateObjectOfClass(TypeId typeId, ObjectId id, MemCategory category, int32_t mode);

// 0 and negative ids give null; positive ids are asked from the object store, which may load.
BaseObject* FindObjectById(ObjectId id);
// The out-of-line form of the ObjectRef resolution for a word holding an untagged id; the caller
// writes the answer back into its reference.
BaseObject* ResolveObjectId(const ObjectId* word);
// Under the lock: the mapped object, or null.
BaseObject* ObjectIdToObject(ObjectId id);
// For any thread: on the main thread as ResolveObjectId, elsewhere the locked lookup and then the
// object store's load.
BaseObject* ObjectIdToObjectOrLoad(ObjectId id);
bool ObjectExistsOrLoadable(ObjectId id);

// Runs the virtual destructor and frees the memory in the object's own category.
void DestroyObject(BaseObject* object);
void DestroyObjectLocked(BaseObject* object);
// As DestroyObjectLocked; a persistent object is first forgotten by the object store.
void DeleteObject(BaseObject* object);
// Tells the object store to forget the id, then destroys the mapped object under the lock.
void DestroyObjectById(ObjectId id);

int32_t CountObjectsOfClass(TypeId typeId);
// With a null vector: the count. Otherwise appends every match (sorted ascending when sort is set
// and something was appended) and answers the number appended.
int32_t FindObjectIdsOfClass(TypeId typeId, std::vector<ObjectId>* out, bool sort);
int32_t FindObjectPointersOfClass(TypeId typeId, std::vector<BaseObject*>* out, bool sort);

// Replaces by 0 every id of the array that has an entry in the map.
void DropLoadedIds(ObjectId* ids, int32_t count);

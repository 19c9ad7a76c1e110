#pragma once
// The object store: supplies persistent objects by ObjectId and converts between stored references
// {file id, path id} and ids. The system calls the one current store through the accessor, fetched
// right before each call:
//
//   BaseObject* object = AssetStore().GetObjectById(id);
//
// AssetStore is a handle that picks up the current ObjectStore when it is made; with no store
// installed every lookup answers null, false or 0.

#include <cstdint>

#include "services/serialization/stored_reference.h"

class BaseObject;

// The store's interface; SerializedFileStore is the engine's implementation.
class ObjectStore {
public:
    virtual ~ObjectStore() = default;
    // The live object with that (positive) id, loaded if need be; null when it cannot be supplied.
    virtual BaseObject* GetObjectById(ObjectId id) = 0;
    // The same, asked from threads other than the main thread after the locked map lookup failed.
    virtual BaseObject* LoadObjectById(ObjectId id) = 0;
    // True when the store can supply the id.
    virtual bool IsLoadable(ObjectId id) = 0;
    // Drops the store's entry for the id: flag 1 when a persistent object is deleted (the id is no
    // longer loadable), 0 when the object is destroyed (it may be loaded again).
    virtual void ForgetObject(ObjectId id, int32_t flag) = 0;
    // Reads the object's stored fields into it again; false when it has none or they cannot be read.
    virtual bool ReloadObject(BaseObject* object) = 0;
    // The ObjectId of a stored reference (0 for {0, 0} and for what the store does not know).
    virtual void StoredReferenceToId(const StoredReference* reference, ObjectId* result) = 0;
    // The stored reference for an id ({0, 0} for 0 and for what the store cannot name).
    virtual void IdToStoredReference(ObjectId id, StoredReference* reference) = 0;
};

// Installs the current store (null: none) and the reference mapping the passes use.
void SetCurrentObjectStore(ObjectStore* store);
ObjectStore* CurrentObjectStore();

class AssetStore {
public:
    AssetStore() : store_(CurrentObjectStore()) {}

    BaseObject* GetObjectById(ObjectId id) const { return store_ ? store_->GetObjectById(id) : nullptr; }
    BaseObject* LoadObjectById(ObjectId id) const { return store_ ? store_->LoadObjectById(id) : nullptr; }
    bool IsLoadable(ObjectId id) const { return store_ ? store_->IsLoadable(id) : false; }
    void ForgetObject(ObjectId id, int32_t flag) const {
        if (store_)
            store_->ForgetObject(id, flag);
    }
    bool ReloadObject(BaseObject* object) const { return store_ ? store_->ReloadObject(object) : false; }
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) const {
        if (store_)
            store_->StoredReferenceToId(reference, result);
        else
            *result = 0;
    }
    void IdToStoredReference(ObjectId id, StoredReference* reference) const {
        if (store_)
            store_->IdToStoredReference(id, reference);
        else
            *reference = StoredReference{0, 0};
    }
    ObjectStore* Get() const { return store_; }

private:
    ObjectStore* store_;
};

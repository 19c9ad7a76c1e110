#pragma once
// An object store that answers from a small table and records what it was asked.

#include <map>
#include <utility>
#include <vector>

#include "services/asset_store/asset_store.h"
#include "services/sync/sync_lock.h"

class RecordingObjectStore : public ObjectStore {
public:
    RecordingObjectStore() { SetCurrentObjectStore(this); }
    ~RecordingObjectStore() override { SetCurrentObjectStore(nullptr); }

    BaseObject* GetObjectById(ObjectId id) override {
        SyncLockScope scope(lock);
        getCalls.push_back(id);
        auto found = objects.find(id);
        return found != objects.end() ? found->second : nullptr;
    }
    BaseObject* LoadObjectById(ObjectId id) override {
        SyncLockScope scope(lock);
        loadCalls.push_back(id);
        auto found = objects.find(id);
        return found != objects.end() ? found->second : nullptr;
    }
    bool IsLoadable(ObjectId id) override { return objects.count(id) != 0; }
    // Objects are destroyed from several threads at once in the registry tests.
    void ForgetObject(ObjectId id, int32_t flag) override {
        SyncLockScope scope(lock);
        forgetCalls.emplace_back(id, flag);
    }
    bool ReloadObject(BaseObject*) override { return false; }
    // Stored pairs map to fileId * 1000 + pathId; ids map back the same way.
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) override {
        *result = reference->fileId * 1000 + reference->pathId;
    }
    void IdToStoredReference(ObjectId id, StoredReference* reference) override {
        *reference = StoredReference{id / 1000, id % 1000};
    }

    SyncLock lock;
    std::map<ObjectId, BaseObject*> objects;
    std::vector<ObjectId> getCalls;
    std::vector<ObjectId> loadCalls;
    std::vector<std::pair<ObjectId, int32_t>> forgetCalls;
};

#pragma once
// An object store that answers from a small table and records what it was asked.

#include <map>
#include <utility>
#include <vector>

#include "services/asset_store/asset_store.h"

class RecordingObjectStore : public ObjectStore {
public:
    RecordingObjectStore() { SetCurrentObjectStore(this); }
    ~RecordingObjectStore() override { SetCurrentObjectStore(nullptr); }

    BaseObject* GetObjectById(ObjectId id) override {
        getCalls.push_back(id);
        auto found = objects.find(id);
        return found != objects.end() ? found->second : nullptr;
    }
    BaseObject* LoadObjectById(ObjectId id) override {
        loadCalls.push_back(id);
        auto found = objects.find(id);
        return found != objects.end() ? found->second : nullptr;
    }
    bool IsLoadable(ObjectId id) override { return objects.count(id) != 0; }
    void ForgetObject(ObjectId id, int32_t flag) override { forgetCalls.emplace_back(id, flag); }
    bool ReloadObject(BaseObject*) override { return false; }
    // Stored pairs map to fileId * 1000 + pathId; ids map back the same way.
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) override {
        *result = reference->fileId * 1000 + reference->pathId;
    }
    void IdToStoredReference(ObjectId id, StoredReference* reference) override {
        *reference = StoredReference{id / 1000, id % 1000};
    }

    std::map<ObjectId, BaseObject*> objects;
    std::vector<ObjectId> getCalls;
    std::vector<ObjectId> loadCalls;
    std::vector<std::pair<ObjectId, int32_t>> forgetCalls;
};

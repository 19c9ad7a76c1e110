#pragma once
// SerializedFileStore: the object store over serialized files (serialized_file_format.h).
//
// Ids: every object of an opened file gets a positive even ObjectId (2, 4, 6, ...) on first sight of
// its {file, path id}; StoredReferenceToId and IdToStoredReference map between the two, with file ids
// local to the file being read or written (0: that file; k: its k-th external file). Outside a read
// or write a file id is the store's own file number (OpenFile's answer).
//
// Loading: the object is created through the installed ObjectFactory with its id, its data is
// checked against the stored tree, then read with the native or swapped pass when the stored tree
// is identical to the class's current one, else with the tolerant pass; PostLoad follows. Objects
// that could not be read are destroyed again and reported once, naming the file and path id. A
// reference read from a file to a path id that the file does not hold reads as null; it is reported
// once per file and path id.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/asset_store/asset_store.h"
#include "services/asset_store/object_factory.h"
#include "services/asset_store/serialized_file_format.h"
#include "services/sync/sync_lock.h"

class SerializedFileStore : public ObjectStore {
public:
    SerializedFileStore();
    ~SerializedFileStore() override;
    SerializedFileStore(const SerializedFileStore&) = delete;
    SerializedFileStore& operator=(const SerializedFileStore&) = delete;

    void SetObjectFactory(ObjectFactory* factory) { factory_ = factory; }
    ObjectFactory* GetObjectFactory() const { return factory_; }

    // Registers a file by path (once) and reads its tables; its objects become loadable. Answers the
    // store's file number (from 1), or 0 when the file cannot be read (reported).
    int32_t OpenFile(const char* path);
    // Writes the objects into a file, path ids 1, 2, ... in the given order, and registers the file
    // (the written objects keep their ids and are entered as stored there). References to objects
    // of other registered files become external references; references to objects the store cannot
    // name are written as null with a warning. False (reported) on failure.
    bool WriteFile(const char* path, const std::vector<BaseObject*>& objects, bool otherByteOrder = false);

    // The id of {file number, path id}, handing out a new one on first sight; 0 when unknown.
    ObjectId IdForStoredObject(int32_t fileNumber, int32_t pathId);
    // The file number and path id of an id; false when the store does not know it.
    bool StoredObjectForId(ObjectId id, int32_t* fileNumber, int32_t* pathId) const;
    // The type trees the store computed for the classes' current layout.
    const TypeTree* CurrentTree(TypeId typeId) const;

    // ObjectStore.
    BaseObject* GetObjectById(ObjectId id) override;
    BaseObject* LoadObjectById(ObjectId id) override;
    bool IsLoadable(ObjectId id) override;
    void ForgetObject(ObjectId id, int32_t flag) override;
    bool ReloadObject(BaseObject* object) override;
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) override;
    void IdToStoredReference(ObjectId id, StoredReference* reference) override;

private:
    struct FileRecord {
        std::string path;
        bool opened = false;
        bool failed = false;
        std::unique_ptr<SerializedFileContents> contents;
        std::unordered_map<int32_t, uint32_t> objectIndex; // path id -> record index
        std::vector<int32_t> externalNumbers;              // file id k -> store file number
    };
    struct Entry {
        int32_t fileNumber = 0;
        int32_t pathId = 0;
        BaseObject* object = nullptr;
        bool deleted = false;
    };
    struct ReadContext {
        int32_t fileNumber;
    };
    struct WriteContext {
        int32_t fileNumber;
        std::vector<std::string>* externals;
        std::map<int32_t, int32_t>* externalIds; // store file number -> file id in the file
        const std::unordered_map<ObjectId, int32_t>* localPathIds;
    };

    int32_t RegisterFilePath(const std::string& path);
    bool EnsureOpened(int32_t fileNumber);
    BaseObject* Load(ObjectId id, Entry& entry);
    bool ReadInto(BaseObject* object, const Entry& entry, bool reload);
    const TypeTree* CurrentTreeFor(BaseObject* object, TypeId typeId);
    // Reports a reference, read from the file, to a path id the file lacks (once per path id).
    void ReportMissingLocalObject(int32_t fileNumber, int32_t pathId);

    mutable SyncLock lock_;
    ObjectFactory* factory_ = nullptr;
    std::vector<FileRecord> files_; // file number k at index k - 1
    std::unordered_map<std::string, int32_t> fileNumbers_;
    std::unordered_map<ObjectId, Entry> entries_;
    std::map<std::pair<int32_t, int32_t>, ObjectId> idsByStored_;
    std::unordered_map<const BaseObject*, ObjectId> idsByObject_;
    std::unordered_map<TypeId, std::unique_ptr<TypeTree>> currentTrees_;
    ObjectId nextId_ = 2;
    std::vector<ReadContext> reading_;
    std::vector<WriteContext> writing_;
    std::set<std::pair<int32_t, int32_t>> missingReported_; // {file number, path id}
};

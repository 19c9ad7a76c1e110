/*
 * Maps object ids to stored objects and back, opens files when they are first needed, and loads,
 * reloads and writes objects through the factory. A file number is a 1-based position in files_;
 * entries_ ties an id to its file number, path id and live object. Loading runs from GetObjectById
 * through Load to ReadInto, which picks the exact or the tolerant read. The reading_ and writing_
 * stacks tell the reference conversions whose file ids they are handling. Methods that take lock_
 * call one another while holding it, so it must allow re-entry by its owner.
 */
#include "services/asset_store/serialized_file_store.h"

#include "services/log/log_service.h"
#include "services/serialization/serialization.h"

SerializedFileStore::SerializedFileStore() = default;

SerializedFileStore::~SerializedFileStore() {
    if (CurrentObjectStore() == this)
        SetCurrentObjectStore(nullptr);
}

// Numbers a path without touching the disk, so referenced files get numbers before they are
// opened. The number is the size after the push: the first path gets 1, and 0 stays free to mean
// no file.
int32_t SerializedFileStore::RegisterFilePath(const std::string& path) {
    auto it = fileNumbers_.find(path);
    if (it != fileNumbers_.end())
        return it->second;
    FileRecord record;
    record.path = path;
    files_.push_back(std::move(record));
    const int32_t number = static_cast<int32_t>(files_.size());
    fileNumbers_[path] = number;
    return number;
}

bool SerializedFileStore::EnsureOpened(int32_t fileNumber) {
    if (fileNumber <= 0 || static_cast<size_t>(fileNumber) > files_.size())
        return false;
    FileRecord& file = files_[fileNumber - 1];
    if (file.opened)
        return true;
    // A failed read is remembered, so further requests do not read and report the same broken file
    // again; OpenFile and WriteFile clear the mark.
    if (file.failed)
        return false;
    std::unique_ptr<SerializedFileContents> contents(new SerializedFileContents());
    if (!ReadSerializedFile(file.path.c_str(), *contents)) {
        file.failed = true;
        return false;
    }
    file.contents = std::move(contents);
    file.opened = true;
    file.objectIndex.clear();
    for (uint32_t i = 0; i < file.contents->objects.size(); ++i)
        file.objectIndex[file.contents->objects[i].pathId] = i;
    std::vector<int32_t> externals;
    for (const std::string& path : file.contents->externals)
        externals.push_back(RegisterFilePath(path));
    // files_ may have grown: take the record again.
    FileRecord& again = files_[fileNumber - 1];
    again.externalNumbers = std::move(externals);
    for (const StoredObjectRecord& r : again.contents->objects)
        IdForStoredObject(fileNumber, r.pathId);
    return true;
}

int32_t SerializedFileStore::OpenFile(const char* path) {
    SyncLockScope scope(lock_);
    if (path == nullptr)
        return 0;
    const int32_t number = RegisterFilePath(path);
    // Gives a file that failed before another try. A file already open is not read again.
    files_[number - 1].failed = false;
    return EnsureOpened(number) ? number : 0;
}

// Does not check that the object exists, so a reference into an unopened file gets its id at once
// and the file is opened only when the object is wanted.
ObjectId SerializedFileStore::IdForStoredObject(int32_t fileNumber, int32_t pathId) {
    SyncLockScope scope(lock_);
    if (pathId == 0 || fileNumber <= 0 || static_cast<size_t>(fileNumber) > files_.size())
        return 0;
    const auto key = std::make_pair(fileNumber, pathId);
    auto it = idsByStored_.find(key);
    if (it != idsByStored_.end())
        return it->second;
    // Ids of stored objects are positive and even: bit 0 is the unresolved tag of references.
    if (nextId_ > 0x7FFFFFF0) {
        LogMessage("The object store has run out of object ids", 0, __FILE__, __LINE__, kLogModeInternal, 0,
                   0);
        return 0;
    }
    const ObjectId id = nextId_;
    // A step of 2 keeps bit 0 clear. With the limit above, the last id given out is at most
    // 0x7FFFFFF0, which leaves nextId_ at 0x7FFFFFF2 without overflow.
    nextId_ += 2;
    idsByStored_[key] = id;
    Entry entry;
    entry.fileNumber = fileNumber;
    entry.pathId = pathId;
    entries_[id] = entry;
    return id;
}

bool SerializedFileStore::StoredObjectForId(ObjectId id, int32_t* fileNumber, int32_t* pathId) const {
    SyncLockScope scope(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    if (fileNumber)
        *fileNumber = it->second.fileNumber;
    if (pathId)
        *pathId = it->second.pathId;
    return true;
}

// Only looks up what CurrentTreeFor has built, since building a tree needs an object to visit.
// Null can mean just that none was built yet.
const TypeTree* SerializedFileStore::CurrentTree(TypeId typeId) const {
    SyncLockScope scope(lock_);
    auto it = currentTrees_.find(typeId);
    return it == currentTrees_.end() ? nullptr : it->second.get();
}

// Describes the class by running a SchemaPass over one object and reuses the tree for later ones,
// so the fields described must not depend on which object is visited. The caller holds lock_.
const TypeTree* SerializedFileStore::CurrentTreeFor(BaseObject* object, TypeId typeId) {
    auto it = currentTrees_.find(typeId);
    if (it != currentTrees_.end())
        return it->second.get();
    std::unique_ptr<TypeTree> tree(new TypeTree());
    const char* name = factory_->GetClassName(typeId);
    SchemaPass schema(*tree, name ? name : "");
    factory_->VisitFields(object, schema);
    if (!schema.Finish())
        return nullptr;
    const TypeTree* result = tree.get();
    currentTrees_[typeId] = std::move(tree);
    return result;
}

// The file must be open and the path id present in objectIndex, as Load and ReloadObject check
// first; operator[] would otherwise insert the id with index 0 and select the wrong record.
bool SerializedFileStore::ReadInto(BaseObject* object, const Entry& entry, bool reload) {
    FileRecord& file = files_[entry.fileNumber - 1];
    const SerializedFileContents& c = *file.contents;
    const StoredObjectRecord& record = c.objects[file.objectIndex[entry.pathId]];
    const std::string stream = FormatToString("%s (path id %d)", file.path.c_str(), entry.pathId);
    const TypeTree* stored = c.FindTree(record.typeId);
    const TypeTree* current = CurrentTreeFor(object, record.typeId);
    const uint8_t* data = c.bytes.data() + c.dataOffset + record.offset;
    const bool usesOutOfLine = (record.flags & kStoredObjectUsesOutOfLine) != 0;
    const bool identical = current != nullptr && TypeTree::Identical(*stored, *current);
    if (current == nullptr) {
        LogMessage(
            FormatToString("Cannot read '%s': the class's field description is malformed", stream.c_str())
                .c_str(),
            0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    // Data that uses the out-of-line region is laid out by its class, not by the tree alone.
    if (!usesOutOfLine && !stored->Validate(data, record.size, c.swapped)) {
        LogMessage(FormatToString("Cannot read '%s': its data does not match its type tree (truncated or "
                                  "corrupted)",
                                  stream.c_str())
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    // Validate was skipped for such data, so equal trees are the only evidence here that the
    // straight read fits it.
    if (usesOutOfLine && !identical) {
        LogMessage(FormatToString("Cannot read '%s': data with out-of-line arrays needs the layout it was "
                                  "written with",
                                  stream.c_str())
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    // While this is on top, file ids in references are resolved against this file. A stack lets a
    // load started in the middle of this read use its own file and then restore this one.
    reading_.push_back(ReadContext{entry.fileNumber});
    bool ok;
    // Equal trees mean that the stored bytes follow the class's present fields and can be read
    // straight through. Otherwise TolerantReadPass gets both trees to reconcile them, for example
    // after a field was added.
    if (identical) {
        BufferedReader reader;
        reader.OpenMemory(data, record.size, stream.c_str());
        reader.SetResourceFilePath(file.path.c_str());
        reader.SetOutOfLineData(c.outOfLineSize ? c.bytes.data() + c.outOfLineOffset : nullptr,
                                c.outOfLineSize, c.outOfLineOffset);
        if (c.swapped) {
            SwappedReadPass pass(reader, kTransferMapReferences);
            factory_->VisitFields(object, pass);
        } else {
            NativeReadPass pass(reader, kTransferMapReferences);
            factory_->VisitFields(object, pass);
        }
        ok = !reader.Failed();
    } else {
        TolerantReadPass pass(*stored, current, data, record.size,
                              kTransferMapReferences | (c.swapped ? kTransferOtherByteOrder : 0u),
                              stream.c_str());
        factory_->VisitFields(object, pass);
        ok = !pass.Failed();
    }
    // Popped before PostLoad, so references converted there are not resolved against this read's
    // file.
    reading_.pop_back();
    if (ok)
        factory_->PostLoad(object, reload);
    return ok;
}

BaseObject* SerializedFileStore::Load(ObjectId id, Entry& entry) {
    if (entry.object != nullptr)
        return entry.object;
    // A deleted entry stays unloadable, although the file still holds its data, until WriteFile
    // writes its object again.
    if (entry.deleted || factory_ == nullptr || !EnsureOpened(entry.fileNumber))
        return nullptr;
    FileRecord& file = files_[entry.fileNumber - 1];
    // An id can exist for a path id that the file lacks, because IdForStoredObject does not check;
    // it loads as null.
    auto index = file.objectIndex.find(entry.pathId);
    if (index == file.objectIndex.end())
        return nullptr;
    const TypeId typeId = file.contents->objects[index->second].typeId;
    BaseObject* object = factory_->CreateObject(typeId, id);
    if (object == nullptr) {
        LogMessage(FormatToString("Cannot create the object of class %d for '%s' (path id %d)", typeId,
                                  file.path.c_str(), entry.pathId)
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return nullptr;
    }
    // Entered before reading, so references of the object to itself resolve.
    entry.object = object;
    idsByObject_[object] = id;
    if (!ReadInto(object, entry, false)) {
        // Both links are undone before the object is destroyed, so neither map keeps a pointer to
        // it and a later request starts afresh.
        idsByObject_.erase(object);
        // The factory's destruction may call ForgetObject; the entry stays loadable.
        entry.object = nullptr;
        factory_->DestroyObject(object);
        entries_[id].object = nullptr;
        return nullptr;
    }
    return object;
}

BaseObject* SerializedFileStore::GetObjectById(ObjectId id) {
    SyncLockScope scope(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return nullptr;
    return Load(id, it->second);
}

// GetObjectById already loads on demand, so both names behave alike.
BaseObject* SerializedFileStore::LoadObjectById(ObjectId id) {
    return GetObjectById(id);
}

// May open and parse the file but creates no object. True means that the object is live or has a
// record; its data is checked only when read, so loading can still fail.
bool SerializedFileStore::IsLoadable(ObjectId id) {
    SyncLockScope scope(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.deleted)
        return false;
    if (it->second.object != nullptr)
        return true;
    if (!EnsureOpened(it->second.fileNumber))
        return false;
    const FileRecord& file = files_[it->second.fileNumber - 1];
    return file.objectIndex.count(it->second.pathId) != 0;
}

void SerializedFileStore::ForgetObject(ObjectId id, int32_t flag) {
    SyncLockScope scope(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    if (it->second.object != nullptr)
        idsByObject_.erase(it->second.object);
    // The entry stays, so the id remains tied to its file and path id, and the object is not
    // destroyed here. A flag of 1 bars later loads; otherwise the next request reads the object
    // anew.
    it->second.object = nullptr;
    if (flag == 1)
        it->second.deleted = true;
}

bool SerializedFileStore::ReloadObject(BaseObject* object) {
    SyncLockScope scope(lock_);
    if (object == nullptr || factory_ == nullptr)
        return false;
    ObjectId id = 0;
    auto known = idsByObject_.find(object);
    // An object without a link in idsByObject_, such as one given up through ForgetObject, is
    // identified by the factory's id.
    id = known != idsByObject_.end() ? known->second : factory_->GetObjectId(object);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.deleted || !EnsureOpened(it->second.fileNumber))
        return false;
    const FileRecord& file = files_[it->second.fileNumber - 1];
    if (file.objectIndex.count(it->second.pathId) == 0)
        return false;
    // Linked before the read, as in Load, so references of the object to itself resolve. A failed
    // read leaves these links in place.
    it->second.object = object;
    idsByObject_[object] = id;
    return ReadInto(object, it->second, true);
}

void SerializedFileStore::StoredReferenceToId(const StoredReference* reference, ObjectId* result) {
    SyncLockScope scope(lock_);
    *result = 0;
    if (reference == nullptr || reference->pathId == 0)
        return;
    // Outside a read the file id is a store-wide file number. During a read it is local: with file
    // 3 on top and externalNumbers {7, 9}, file id 0 gives 3, file id 2 gives 9, and file id 3 is
    // out of range and leaves 0.
    int32_t fileNumber = reference->fileId;
    if (!reading_.empty()) {
        const int32_t reader = reading_.back().fileNumber;
        if (reference->fileId == 0) {
            fileNumber = reader;
            ReportMissingLocalObject(reader, reference->pathId);
        } else {
            const FileRecord& file = files_[reader - 1];
            if (reference->fileId < 0 || static_cast<size_t>(reference->fileId) > file.externalNumbers.size())
                return;
            fileNumber = file.externalNumbers[reference->fileId - 1];
        }
    }
    *result = IdForStoredObject(fileNumber, reference->pathId);
}

// The reference still reads as the id of {file, path id}, which supplies nothing, as before; the
// report names the file once for each missing path id, however many references name it.
void SerializedFileStore::ReportMissingLocalObject(int32_t fileNumber, int32_t pathId) {
    const FileRecord& file = files_[fileNumber - 1];
    if (file.objectIndex.count(pathId) != 0 ||
        !missingReported_.insert(std::make_pair(fileNumber, pathId)).second)
        return;
    LogMessage(FormatToString("'%s' holds a reference to path id %d, which the file does not contain; it "
                              "reads as null",
                              file.path.c_str(), pathId)
                   .c_str(),
               0, __FILE__, __LINE__, kLogModeError, 0, 0);
}

void SerializedFileStore::IdToStoredReference(ObjectId id, StoredReference* reference) {
    SyncLockScope scope(lock_);
    *reference = StoredReference{0, 0};
    if (id == 0)
        return;
    if (!writing_.empty()) {
        WriteContext& w = writing_.back();
        // Looked up first, so an object in the set being written gets its new local path id even
        // if it already belongs to another file.
        auto local = w.localPathIds->find(id);
        if (local != w.localPathIds->end()) {
            *reference = StoredReference{0, local->second};
            return;
        }
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second.deleted) {
            LogMessage(
                FormatToString("A reference to object %d cannot be stored: it belongs to no file and is "
                               "not written; it is stored as null",
                               id)
                    .c_str(),
                0, __FILE__, __LINE__, kLogModeWarning, id, 0);
            return;
        }
        if (it->second.fileNumber == w.fileNumber) {
            *reference = StoredReference{0, it->second.pathId};
            return;
        }
        auto ext = w.externalIds->find(it->second.fileNumber);
        int32_t fileId;
        if (ext != w.externalIds->end()) {
            fileId = ext->second;
        } else {
            // The first reference to another file appends its path and takes the new size as file
            // id. With files 7 and 9 met in that order, 7 becomes 1 and 9 becomes 2, and later
            // references reuse these.
            w.externals->push_back(files_[it->second.fileNumber - 1].path);
            fileId = static_cast<int32_t>(w.externals->size());
            (*w.externalIds)[it->second.fileNumber] = fileId;
        }
        *reference = StoredReference{fileId, it->second.pathId};
        return;
    }
    // With no write in progress the result carries the store-wide file number, the form
    // StoredReferenceToId accepts outside a read.
    auto it = entries_.find(id);
    if (it != entries_.end() && !it->second.deleted)
        *reference = StoredReference{it->second.fileNumber, it->second.pathId};
}

bool SerializedFileStore::WriteFile(const char* path, const std::vector<BaseObject*>& objects,
                                    bool otherByteOrder) {
    SyncLockScope scope(lock_);
    if (path == nullptr || factory_ == nullptr)
        return false;
    const int32_t fileNumber = RegisterFilePath(path);
    // Path ids are fixed for the whole set before the first object is written, so forward and
    // circular references work: for objects A and B, A's reference to B is stored as {0, 2} before
    // B is reached.
    std::unordered_map<ObjectId, int32_t> localPathIds;
    for (size_t i = 0; i < objects.size(); ++i)
        localPathIds[factory_->GetObjectId(objects[i])] = static_cast<int32_t>(i + 1);
    std::vector<std::string> externals;
    std::map<int32_t, int32_t> externalIds;
    std::vector<StoredClassTree> trees;
    std::vector<StoredObjectRecord> records;
    BufferedWriter data;
    data.OpenMemory(64 * 1024);
    writing_.push_back(WriteContext{fileNumber, &externals, &externalIds, &localPathIds});
    bool ok = true;
    for (size_t i = 0; i < objects.size() && ok; ++i) {
        BaseObject* object = objects[i];
        const TypeId typeId = factory_->GetTypeId(object);
        const TypeTree* tree = CurrentTreeFor(object, typeId);
        if (tree == nullptr) {
            ok = false;
            break;
        }
        bool known = false;
        for (const StoredClassTree& t : trees)
            known = known || t.typeId == typeId;
        if (!known)
            trees.push_back(StoredClassTree{typeId, *tree});
        // From position 37 this writes 11 zero bytes and the object starts at 48. The padding
        // comes before record.offset and so belongs to no object.
        while (data.Position() % 16 != 0) {
            const uint8_t zero = 0;
            data.Write(&zero, 1);
        }
        StoredObjectRecord record;
        record.pathId = static_cast<int32_t>(i + 1);
        record.typeId = typeId;
        record.offset = data.Position();
        // The writer gathers out-of-line data for the whole file, so this object's share is found
        // by comparison: it is flagged if the first use falls within it or the region grew, say
        // from 100 to 160 bytes.
        const bool outOfLineBefore = data.UsedOutOfLine();
        const uint32_t outOfLineSizeBefore = static_cast<uint32_t>(data.OutOfLineData().size());
        NativeWritePass pass(data, kTransferMapReferences);
        factory_->VisitFields(object, pass);
        record.size = data.Position() - record.offset;
        record.flags =
            (data.UsedOutOfLine() && (!outOfLineBefore || data.OutOfLineData().size() != outOfLineSizeBefore))
                ? kStoredObjectUsesOutOfLine
                : 0;
        if (record.flags == 0 && !tree->Validate(data.Data() + record.offset, record.size, false)) {
            // The class's binary form disagrees with its field description: such data could not be
            // read by name later.
            LogMessage(FormatToString("Writing '%s': the binary form of class %d does not match its field "
                                      "description",
                                      path, typeId)
                           .c_str(),
                       0, __FILE__, __LINE__, kLogModeInternal, 0, 0);
            ok = false;
        }
        records.push_back(record);
    }
    writing_.pop_back();
    ok = ok && !data.Failed();
    std::vector<uint8_t> outOfLine = data.OutOfLineData();
    std::vector<uint8_t> bytes = data.TakeData();
    // The data is in native order up to here, and WriteSerializedFile converts it when asked.
    // Entries are changed only after it succeeds, so a failed write leaves ids and live objects as
    // they were.
    if (ok)
        ok = WriteSerializedFile(path, trees, records, externals, bytes, outOfLine, otherByteOrder);
    if (!ok)
        return false;
    // The file's objects: the written ones keep their ids.
    FileRecord& file = files_[fileNumber - 1];
    // Makes the next use parse the new file from disk instead of relying on the old contents.
    file.opened = false;
    file.failed = false;
    file.contents.reset();
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectId id = factory_->GetObjectId(objects[i]);
        const auto key = std::make_pair(fileNumber, static_cast<int32_t>(i + 1));
        auto old = idsByStored_.find(key);
        // The pair may have belonged to another object. If {3, 1} had id 10 and now goes to id 24,
        // entry 10 is dropped and that id no longer loads.
        if (old != idsByStored_.end() && old->second != id)
            entries_.erase(old->second);
        idsByStored_[key] = id;
        Entry& entry = entries_[id];
        entry.fileNumber = fileNumber;
        entry.pathId = static_cast<int32_t>(i + 1);
        entry.object = objects[i];
        entry.deleted = false;
        idsByObject_[objects[i]] = id;
    }
    return true;
}

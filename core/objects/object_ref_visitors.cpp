#include "core/objects/object_ref_visitors.h"

#include "core/serialization/field_visitors.h"
#include "services/asset_store/asset_store.h"

namespace {

uintptr_t TaggedWord(ObjectId id) {
    return static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u;
}

template <class Pass> void ReadObjectRefBinary(Pass& pass, ObjectRef& value) {
    int32_t fileId = 0;
    int32_t pathId = 0;
    pass.Read(fileId);
    pass.Read(pathId);
    if (pass.Failed())
        return;
    value.SetWord(TaggedWord(StoredPairToId(pass, fileId, pathId)));
}

} // namespace

ObjectId StoredPairToId(const PassBase& pass, int32_t fileId, int32_t pathId) {
    if (!pass.MapsReferences())
        return fileId;
    const StoredReference reference{fileId, pathId};
    ObjectId id = 0;
    AssetStore().StoredReferenceToId(&reference, &id);
    return id;
}

void VisitObjectRef(SchemaPass& pass, const char* name, const char* referenceTypeName, const ObjectRef& value,
                    uint32_t flags) {
    pass.BeginField(name, referenceTypeName, &value, flags);
    VisitSchemaLeaf(pass, FieldNameFileId(), TypeNameIntB(), nullptr, 4);
    VisitSchemaLeaf(pass, FieldNamePathId(), TypeNameIntB(), nullptr, 4);
    pass.EndField();
}

void VisitObjectRef(NativeReadPass& pass, const char*, const char*, ObjectRef& value, uint32_t) {
    ReadObjectRefBinary(pass, value);
}

void VisitObjectRef(SwappedReadPass& pass, const char*, const char*, ObjectRef& value, uint32_t) {
    ReadObjectRefBinary(pass, value);
}

void VisitObjectRef(NativeWritePass& pass, const char*, const char*, const ObjectRef& value, uint32_t) {
    const ObjectId id = value.GetId();
    StoredReference reference{id, 0};
    if (pass.MapsReferences())
        AssetStore().IdToStoredReference(id, &reference);
    pass.Write(reference.fileId);
    pass.Write(reference.pathId);
}

namespace {

// The two integers of a stored pair, inside the reference's open field.
void ReadStoredPairTolerant(TolerantReadPass& pass, ObjectRef& value) {
    int32_t fileId = 0;
    int32_t pathId = 0;
    VisitIntFieldB(pass, FieldNameFileId(), fileId);
    VisitIntFieldB(pass, FieldNamePathId(), pathId);
    if (!pass.Failed())
        value.SetWord(TaggedWord(StoredPairToId(pass, fileId, pathId)));
}

} // namespace

void VisitObjectRef(TolerantReadPass& pass, const char* name, const char* referenceTypeName, ObjectRef& value,
                    uint32_t) {
    VisitTolerantField(pass, name, referenceTypeName, &value, [&] { ReadStoredPairTolerant(pass, value); });
}

void ReadObjectRefArrayTolerant(TolerantReadPass& pass, const char* referenceTypeName,
                                CoreVector<ObjectRef>& list) {
    uint32_t count = 0;
    if (!pass.BeginArray(kContainerName, &count))
        return;
    CoreVector<ObjectRef> read(count, ObjectRef(), list.get_allocator());
    if (count != 0) {
        const int probe = pass.BeginField(kElementName, referenceTypeName, nullptr);
        if (probe == 2) {
            for (ObjectRef& element : read) {
                pass.NextElement();
                ReadStoredPairTolerant(pass, element);
            }
            pass.EndField();
        } else {
            if (probe != 0)
                pass.EndField();
            for (ObjectRef& element : read)
                VisitObjectRef(pass, kElementName, referenceTypeName, element);
        }
    }
    pass.EndArray();
    if (!pass.Failed())
        list.swap(read);
}

void VisitObjectRef(ReferenceRemapPass& pass, const char*, const char*, ObjectRef& value, uint32_t flags) {
    pass.BeginField(flags);
    const ObjectId mapped = pass.Remap(value.GetId());
    if (pass.StoresBack())
        value.SetWord(TaggedWord(mapped));
    pass.EndField();
}

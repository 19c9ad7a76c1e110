/*
 * Converts object references between their stored form, two 32-bit integers, and the one-word
 * ObjectRef, with one overload for each kind of pass. Reads map the pair to an id in
 * StoredPairToId and leave that id tagged in the word, so reading fields never looks up the
 * objects they name. Writes start from GetId, which does not resolve either. Lists reuse the
 * single-reference code, except that out-of-line binary data is decoded straight from its bytes. A
 * list read fills a separate vector and swaps it in at the end, so a failed read cannot leave a
 * half-filled list.
 */
#include "core/objects/object_ref_visitors.h"

#include "core/serialization/field_visitors.h"
#include "services/asset_store/asset_store.h"
#include "services/serialization/byte_swap.h"

namespace {

// The cast through uint32_t stops a negative id from sign-extending into the upper half of a
// 64-bit word: -4 becomes 0xFFFFFFFC, and 0xFFFFFFFD with the tag. Ids must be even, because bit 0
// is cleared to get the id back. Id 0 gives the word 1, which counts as unresolved and resolves to
// null, where SetId would store 0.
uintptr_t TaggedWord(ObjectId id) {
    return static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u;
}

template <class Pass> void ReadObjectRefBinary(Pass& pass, ObjectRef& value) {
    int32_t fileId = 0;
    int32_t pathId = 0;
    pass.Read(fileId);
    pass.Read(pathId);
    // After a failed read the two integers mean nothing, so they are not mapped and value keeps
    // its old word.
    if (pass.Failed())
        return;
    value.SetWord(TaggedWord(StoredPairToId(pass, fileId, pathId)));
}

} // namespace

ObjectId StoredPairToId(const PassBase& pass, int32_t fileId, int32_t pathId) {
    // An unmapped write puts the id in the file id and 0 in the path id, so the path id carries
    // nothing here: {-4, 0} reads back as -4.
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
    // The two integers have no counterpart in memory, where the reference is a single word, so
    // they are described without an address and with their stored size of 4 bytes each.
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
    // A tagged reference is written from its word alone, so writing loads nothing. A resolved one
    // asks the object for its id, so that object must still be alive.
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
    // Built with the list's own allocator, because swapping two vectors whose allocators differ is
    // not generally allowed.
    CoreVector<ObjectRef> read(count, ObjectRef(), list.get_allocator());
    // An empty array has no element to probe, yet it still replaces the list with an empty one
    // below.
    if (count != 0) {
        // Opening the first element shows how all of them are stored. With answer 2 this one field
        // stays open for the whole run: NextElement steps to each element, the first included, and
        // a single EndField closes it.
        const int probe = pass.BeginField(kElementName, referenceTypeName, nullptr);
        if (probe == 2) {
            for (ObjectRef& element : read) {
                pass.NextElement();
                ReadStoredPairTolerant(pass, element);
            }
            pass.EndField();
        } else {
            // Any other nonzero answer also opened a field, which must be closed before the
            // elements are visited by name, since each visit opens its own. With 0 nothing was
            // opened.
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
    // The id is taken without resolving, and the new one is stored tagged even if the reference
    // was resolved before, so the next Get looks up the new object instead of keeping the old
    // pointer. A pass that does not store back still sees the id.
    const ObjectId mapped = pass.Remap(value.GetId());
    if (pass.StoresBack())
        value.SetWord(TaggedWord(mapped));
    pass.EndField();
}

// --- Lists of references ------------------------------------------------------------------------

namespace {

// A stored reference: file id, path id.
constexpr uint32_t kStoredReferenceBytes = 8;

// Out of line, the references lie in the out-of-line region as stored: in the swapped pass each
// word is reversed on the way out.
template <class Pass>
void ReadObjectRefListBinary(Pass& pass, const char* referenceTypeName, CoreVector<ObjectRef>& list) {
    uint32_t count = 0;
    if (pass.OutOfLine()) {
        const auto* bytes =
            static_cast<const uint8_t*>(pass.ReadOutOfLineArray(count, kStoredReferenceBytes));
        if (pass.Failed())
            return;
        // A null pointer gives an empty list whatever count says, which also keeps the loop from
        // touching bytes.
        CoreVector<ObjectRef> read(bytes != nullptr ? count : 0, ObjectRef(), list.get_allocator());
        for (uint32_t i = 0; i < read.size(); ++i) {
            // Each pair takes 8 bytes: for i = 3 the file id starts at byte 24 and the path id at
            // byte 28.
            const uint8_t* stored = bytes + i * kStoredReferenceBytes;
            const auto fileId = static_cast<int32_t>(LoadUInt32(stored, Pass::kSwapsBytes));
            const auto pathId = static_cast<int32_t>(LoadUInt32(stored + 4, Pass::kSwapsBytes));
            read[i].SetId(StoredPairToId(pass, fileId, pathId));
        }
        list.swap(read);
        return;
    }
    // The count is checked before it sizes the vector below, so a damaged count is refused before
    // memory is allocated for it.
    if (!pass.ReadArrayCount(count, kStoredReferenceBytes))
        return;
    CoreVector<ObjectRef> read(count, ObjectRef(), list.get_allocator());
    // There is no check inside the loop: once the pass has failed, the remaining elements stay
    // null and the whole vector is dropped.
    for (ObjectRef& element : read)
        VisitObjectRef(pass, kElementName, referenceTypeName, element);
    if (!pass.Failed())
        list.swap(read);
}

} // namespace

void VisitObjectRefList(SchemaPass& pass, const char* name, const char* referenceTypeName,
                        const CoreVector<ObjectRef>& list, uint32_t flags) {
    pass.BeginField(name, kTypeNameVector, &list, flags);
    pass.BeginArray(kContainerName, &list, flags);
    // The schema describes the element type, not the contents, so one null sample stands for every
    // element and an empty list gives the same description.
    const ObjectRef element;
    VisitObjectRef(pass, kElementName, referenceTypeName, element);
    pass.EndArray();
    pass.EndField();
}

void VisitObjectRefList(NativeReadPass& pass, const char*, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t) {
    ReadObjectRefListBinary(pass, referenceTypeName, list);
}

void VisitObjectRefList(SwappedReadPass& pass, const char*, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t) {
    ReadObjectRefListBinary(pass, referenceTypeName, list);
}

void VisitObjectRefList(NativeWritePass& pass, const char*, const char* referenceTypeName,
                        const CoreVector<ObjectRef>& list, uint32_t) {
    pass.Write(static_cast<uint32_t>(list.size()));
    for (const ObjectRef& element : list)
        VisitObjectRef(pass, kElementName, referenceTypeName, element);
}

void VisitObjectRefList(TolerantReadPass& pass, const char* name, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t) {
    VisitTolerantField(pass, name, kTypeNameVector, &list,
                       [&] { ReadObjectRefArrayTolerant(pass, referenceTypeName, list); });
}

void VisitObjectRefList(ReferenceRemapPass& pass, const char*, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t flags) {
    pass.BeginField(flags);
    // Only the words change, never the length: a reference mapped to 0 stays in the list as a null
    // entry.
    for (ObjectRef& element : list)
        VisitObjectRef(pass, kElementName, referenceTypeName, element);
    pass.EndField();
}

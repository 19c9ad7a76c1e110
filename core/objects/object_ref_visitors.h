#pragma once
// Object references as fields, one overload per pass like the value visitors of
// core/serialization/field_visitors.h, which they are built on: the stored pair {file id, path id},
// two int type B fields. Reads leave the ObjectRef word holding the id with bit 0 set; it resolves
// on first use.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_id.h"
#include "core/objects/object_ref.h"
#include "services/serialization/serialization.h"

void VisitObjectRef(SchemaPass& pass, const char* name, const char* referenceTypeName, const ObjectRef& value,
                    uint32_t flags = kReferenceFieldFlags);
void VisitObjectRef(NativeReadPass& pass, const char* name, const char* referenceTypeName, ObjectRef& value,
                    uint32_t flags = kReferenceFieldFlags);
void VisitObjectRef(SwappedReadPass& pass, const char* name, const char* referenceTypeName, ObjectRef& value,
                    uint32_t flags = kReferenceFieldFlags);
void VisitObjectRef(NativeWritePass& pass, const char* name, const char* referenceTypeName,
                    const ObjectRef& value, uint32_t flags = kReferenceFieldFlags);
void VisitObjectRef(TolerantReadPass& pass, const char* name, const char* referenceTypeName, ObjectRef& value,
                    uint32_t flags = kReferenceFieldFlags);
void VisitObjectRef(ReferenceRemapPass& pass, const char* name, const char* referenceTypeName,
                    ObjectRef& value, uint32_t flags = kReferenceFieldFlags);

// The array part of a stored vector of references, inside its open field, by the array protocol:
// the elements read in place when they are stored as today, else each matched by name. The list
// takes what was read; it is left as it was when the array is missing or the read fails.
void ReadObjectRefArrayTolerant(TolerantReadPass& pass, const char* referenceTypeName,
                                CoreVector<ObjectRef>& list);

// A vector of references as its own field: a 32-bit count, then each stored pair. Binary reads
// check the count against the bytes left and take references stored out of line (the reader's
// array mode) as they lie there; the list takes what was read and is left as it was when the read
// fails. The tolerant read is ReadObjectRefArrayTolerant inside the field, which may be missing.
void VisitObjectRefList(SchemaPass& pass, const char* name, const char* referenceTypeName,
                        const CoreVector<ObjectRef>& list, uint32_t flags = 0);
void VisitObjectRefList(NativeReadPass& pass, const char* name, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t flags = 0);
void VisitObjectRefList(SwappedReadPass& pass, const char* name, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t flags = 0);
void VisitObjectRefList(NativeWritePass& pass, const char* name, const char* referenceTypeName,
                        const CoreVector<ObjectRef>& list, uint32_t flags = 0);
void VisitObjectRefList(TolerantReadPass& pass, const char* name, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t flags = 0);
void VisitObjectRefList(ReferenceRemapPass& pass, const char* name, const char* referenceTypeName,
                        CoreVector<ObjectRef>& list, uint32_t flags = 0);

// The id a stored pair names: mapped through the object store with transfer bit 0, else the file
// id itself.
ObjectId StoredPairToId(const PassBase& pass, int32_t fileId, int32_t pathId);

// A typed reference field (a bare ObjectId, resolved with ObjectRef::Resolve on every use).
inline void ReadObjectRef(NativeReadPass& pass, ObjectId& field) {
    pass.VisitObjectRefTyped(field);
}

#pragma once
// The one visitor kit for relocatable blob records (clip, rig and controller blobs), in the six
// passes. A record's fields are visited once, as a template over the pass, through these visitors;
// binary passes ignore names, the schema and tolerant passes use them.
//
// Shapes:
//   VisitBlobScalar / VisitBlobFlag / VisitBlobFloat4 / VisitBlobTransform   one leaf or small record
//   VisitBlobAlign                                 4-byte alignment (schema and binary passes)
//   VisitBlobRecord                                a RelativePointer field; its record follows in place
//   VisitBlobRecordPointers                        an array of RelativePointers, a record per element
//   VisitBlobInlineArray                           an array of records held in the array
//   VisitRelativeIntArray / VisitRelativeFloatArray (core/blob)   32-bit values in one block
//   VisitBlobFixedArray                            a fixed-capacity array held in the record
//   MendSharedCount                                two arrays stored with one shared count
//
// Records a pass finds missing (a null pointer, a new array element) are created from the pass's
// blob allocator as their default (T()), so a write makes the blob gain them. The schema and remap
// passes never touch the live blob: they visit default local records.
//
// Reads bound every count by the bytes left before anything is resized; storage that cannot be had
// leaves the array empty and its stored elements are read past, so the next field is read from the
// right place. An array announced as out of line consumes its (count, offset), hands them to the
// reader's out-of-line region and keeps its elements.
//
// Fixed-capacity arrays are stored as a count followed by the elements; a write stores the full
// capacity. A read keeps at most the capacity and reads the surplus past without keeping it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "animation/blob_layouts/fixed_capacity_array.h"
#include "core/blob/blob_allocator.h"
#include "core/blob/blob_arena.h"
#include "core/blob/relative_array.h"
#include "core/blob/relative_array_visitors.h"
#include "core/blob/resize_relative_array.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "services/serialization/serialization.h"

// A zeroed record of T from the pass's blob allocator, or null when the pass has none or the
// allocation failed (reported).
void* AllocateZeroedBlobRecord(PassBase& pass, uint32_t size, uint32_t alignment);

// The target of a relative pointer, computed through an integer address: the target lies outside
// the pointer field, and the compiler's object-size checks must not take it for part of the field.
template <class T> T* ResolveRelativeTarget(RelativePointer<T>& field) {
    if (field.IsNull()) {
        field.cache = nullptr;
        return nullptr;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(&field) + static_cast<uintptr_t>(field.offset);
    field.cache = reinterpret_cast<T*>(address);
    return field.cache;
}

template <class T> T* ResolveOrCreateRecord(PassBase& pass, RelativePointer<T>& field) {
    if (field.IsNull()) {
        field.Set(static_cast<T*>(AllocateZeroedBlobRecord(pass, sizeof(T), 4)));
    }
    return ResolveRelativeTarget(field);
}

// The alignment a record or array element of T is created with: its own, at least 4 for records.
template <class T> constexpr uint32_t BlobRecordAlignment() {
    return alignof(T) < 4 ? 4u : static_cast<uint32_t>(alignof(T));
}

// A default record of T (T(), over zeroed bytes) from the allocator, or null.
template <class T> T* CreateDefaultBlobRecord(BlobAllocator& allocator) {
    void* storage = allocator.Allocate(static_cast<uint32_t>(sizeof(T)), BlobRecordAlignment<T>());
    if (storage == nullptr)
        return nullptr;
    std::memset(storage, 0, sizeof(T));
    return new (storage) T();
}
// The same from the pass's blob allocator, or null (reported).
template <class T> T* CreateDefaultBlobRecord(PassBase& pass) {
    void* storage = AllocateZeroedBlobRecord(pass, sizeof(T), BlobRecordAlignment<T>());
    return storage != nullptr ? new (storage) T() : nullptr;
}

template <class T> T* ResolveOrCreateDefaultRecord(PassBase& pass, RelativePointer<T>& field) {
    if (field.IsNull()) {
        field.Set(CreateDefaultBlobRecord<T>(pass));
    }
    return ResolveRelativeTarget(field);
}

// A stored blob size is only a hint for the arena's first chunk: one larger than the stream could
// hold (the bytes left, the root and a chunk) is not reserved and the arena grows on demand. Passes
// without a known stream size reserve at most kMaxUnboundedBlobReserve.
inline constexpr uint64_t kMaxUnboundedBlobReserve = 16u * 1024u * 1024u;
template <class Pass> uint64_t BlobReserveBound(Pass& pass, uint32_t rootSize) {
    if constexpr (std::is_base_of_v<BinaryReadPass<false>, Pass> ||
                  std::is_base_of_v<BinaryReadPass<true>, Pass>) {
        return static_cast<uint64_t>(pass.Reader().Remaining()) + rootSize + kBlobArenaDefaultChunkSize;
    } else {
        return kMaxUnboundedBlobReserve;
    }
}

// The root of an owner's blob before a pass visits it: while there is no root the arena is reserved
// by the stored blob size (within BlobReserveBound), and passes that fill the blob (create set) get
// a default root. Null when there is none.
template <class Pass, class T>
T* PrepareBlobRoot(Pass& pass, BlobArena& arena, T*& root, uint32_t blobSize, bool create) {
    if (root == nullptr) {
        if (blobSize <= BlobReserveBound(pass, static_cast<uint32_t>(sizeof(T)))) {
            arena.Reserve(blobSize);
        }
        if (create) {
            root = CreateDefaultBlobRecord<T>(arena);
        }
    }
    return root;
}

// Consumes the (count, offset) pair of an array announced as out of line and hands it to the
// reader's out-of-line region (count x elementSize bytes, bounded there); the elements stay.
template <class Pass> void ConsumeOutOfLineAnnouncement(Pass& pass, uint32_t elementSize) {
    uint32_t count = 0;
    pass.ReadOutOfLineArray(count, elementSize);
}

// Two arrays that share one count field are each read with their own stored count, so neither
// count runs past storage; the shared field takes the smaller, so no loop over both overruns
// either. Stored counts that differ were never written by this engine: the stream is refused with
// one report (none more when it had failed already). Passes that do not read see equal counts.
std::string SharedCountMismatchText(uint32_t first, uint32_t second, const char* recordTypeName);
inline void RefuseBlobStream(SchemaPass&, const char*) {}
inline void RefuseBlobStream(NativeWritePass&, const char*) {}
inline void RefuseBlobStream(ReferenceRemapPass&, const char*) {}
inline void RefuseBlobStream(TolerantReadPass& pass, const char* what) {
    pass.Fail(what);
}
template <class Pass> void RefuseBlobStream(Pass& pass, const char* what) {
    pass.Reader().Fail(what);
}
template <class Pass>
void MendSharedCount(Pass& pass, uint32_t& shared, uint32_t first, uint32_t second,
                     const char* recordTypeName) {
    shared = first < second ? first : second;
    if (first != second) {
        RefuseBlobStream(pass, SharedCountMismatchText(first, second, recordTypeName).c_str());
    }
}

// Reads the elements of an open tolerant array, n of them, each a record of elementType whose
// fields readElement(pass, element) reads inside the element's field: in one loop when the stored
// elements have the layout of now (probe answer 2), else matched one by one (converter where the
// stored type differs).
template <class T, class ReadElement>
void ReadTolerantElements(TolerantReadPass& pass, const char* elementType, T* elements, uint32_t n,
                          ReadElement readElement) {
    if (n == 0) {
        return;
    }
    const int probe = pass.BeginField(kElementName, elementType, nullptr);
    if (probe == 2) {
        for (uint32_t i = 0; i < n; ++i) {
            pass.NextElement();
            readElement(pass, elements[i]);
        }
        pass.EndField();
        return;
    }
    if (probe != 0) {
        pass.EndField();
    }
    for (uint32_t i = 0; i < n; ++i) {
        VisitTolerantField(pass, kElementName, elementType, &elements[i],
                           [&] { readElement(pass, elements[i]); });
    }
}

// --- Fixed-capacity arrays ----------------------------------------------------------------------

// visitElement(pass, element) reads one element; storedSize is the bytes one stored element takes.
template <class Pass, class T, uint32_t N, class VisitElement>
void ReadFixedArrayBinary(Pass& pass, FixedCapacityArray<T, N>& array, uint32_t storedSize,
                          VisitElement visitElement) {
    if (pass.OutOfLine()) {
        ConsumeOutOfLineAnnouncement(pass, static_cast<uint32_t>(sizeof(T)));
        return;
    }
    uint32_t count = 0;
    if (!pass.ReadArrayCount(count, storedSize)) {
        return;
    }
    const uint32_t kept = count < N ? count : N;
    for (uint32_t i = 0; i < kept; ++i) {
        visitElement(pass, array.elements[i]);
    }
    if (count > kept) {
        // ReadArrayCount has bounded count x storedSize by the bytes left.
        pass.Reader().Skip((count - kept) * storedSize);
    }
}

template <class T, uint32_t N, class VisitElement>
void WriteFixedArray(NativeWritePass& pass, FixedCapacityArray<T, N>& array, VisitElement visitElement) {
    pass.Write(N);
    for (uint32_t i = 0; i < N; ++i) {
        visitElement(pass, array.elements[i]);
    }
}

// The schema: an array of one element type, the element described by describeElement(pass, element).
template <class T, uint32_t N, class DescribeElement>
void SchemaFixedArray(SchemaPass& pass, const char* name, const char* elementType,
                      FixedCapacityArray<T, N>& array, DescribeElement describeElement) {
    pass.BeginField(name, kTypeNameFixedCapacityArray, &array, 0);
    pass.BeginArray(kContainerName, &array, 0);
    pass.BeginField(kElementName, elementType, &array.elements[0], 0);
    describeElement(pass, array.elements[0]);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}

// readElement(pass, element) reads the fields of one matched element field.
template <class T, uint32_t N, class ReadElement>
void TolerantFixedArray(TolerantReadPass& pass, const char* name, const char* elementType,
                        FixedCapacityArray<T, N>& array, ReadElement readElement) {
    // A null target: a fixed array stored as another type is passed over, no converter asked for.
    VisitTolerantField(pass, name, kTypeNameFixedCapacityArray, nullptr, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count)) {
            return;
        }
        const uint32_t kept = count < N ? count : N;
        ReadTolerantElements(pass, elementType, array.elements, kept, readElement);
        pass.EndArray();
    });
}

// --- Relative arrays of records held in the array ---------------------------------------------

// Element types whose new elements take the value-layout form {0, 0, 6, 0} instead of T().
template <class T> struct BlobElementTakesValueLayoutForm : std::false_type {};

// New storage for n elements of T, each a default element; null (array left empty) when it cannot
// be had.
template <class T>
T* ResizeBlobRecordArray(BlobAllocator& allocator, RelativePointer<T>& data, uint32_t& count, uint32_t n,
                         const char* typeName) {
    if constexpr (BlobElementTakesValueLayoutForm<T>::value) {
        return ResizeRelativeIntRecordArray(data, count, allocator, false, n, typeName);
    } else {
        T* elements =
            ResizeRelativeArray(data, count, allocator, true, n, typeName, static_cast<uint32_t>(alignof(T)));
        for (uint32_t i = 0; elements != nullptr && i < count; ++i) {
            new (&elements[i]) T();
        }
        return elements;
    }
}
template <class T>
T* ResizeBlobRecordArray(BlobAllocator& allocator, RelativeArray<T>& array, uint32_t n,
                         const char* typeName) {
    return ResizeBlobRecordArray(allocator, array.data, array.count, n, typeName);
}
// The same from the pass's blob allocator; a pass without one leaves the array empty.
template <class T>
T* ResizeBlobRecordArray(PassBase& pass, RelativePointer<T>& data, uint32_t& count, uint32_t n,
                         const char* typeName) {
    BlobAllocator* allocator = pass.GetBlobAllocator();
    if (allocator == nullptr) {
        count = 0;
        data.Set(nullptr);
        return nullptr;
    }
    return ResizeBlobRecordArray(*allocator, data, count, n, typeName);
}
template <class T>
T* ResizeBlobRecordArray(PassBase& pass, RelativeArray<T>& array, uint32_t n, const char* typeName) {
    return ResizeBlobRecordArray(pass, array.data, array.count, n, typeName);
}

// readElement(pass, element) reads one stored record of at least storedSize bytes (the bound of
// the stored count). Without storage the stored records are read into a scratch element.
template <class Pass, class T, class ReadElement>
void ReadRecordArrayBinary(Pass& pass, RelativePointer<T>& data, uint32_t& count, uint32_t storedSize,
                           const char* typeName, ReadElement readElement) {
    if (pass.OutOfLine()) {
        ConsumeOutOfLineAnnouncement(pass, static_cast<uint32_t>(sizeof(T)));
        return;
    }
    uint32_t n = 0;
    if (!pass.ReadArrayCount(n, storedSize)) {
        return;
    }
    T* elements = ResizeBlobRecordArray(pass, data, count, n, typeName);
    for (uint32_t i = 0; i < n && !pass.Failed(); ++i) {
        if (elements != nullptr) {
            readElement(pass, elements[i]);
        } else {
            T scratch{};
            readElement(pass, scratch);
        }
    }
}
template <class Pass, class T, class ReadElement>
void ReadRecordArrayBinary(Pass& pass, RelativeArray<T>& array, uint32_t storedSize, const char* typeName,
                           ReadElement readElement) {
    ReadRecordArrayBinary(pass, array.data, array.count, storedSize, typeName, readElement);
}

template <class T, class WriteElement>
void WriteRecordArray(NativeWritePass& pass, RelativePointer<T>& data, uint32_t count,
                      WriteElement writeElement) {
    T* elements = data.Resolve();
    // A count without storage behind it is written as an empty array rather than read past.
    const uint32_t n = elements != nullptr ? count : 0;
    pass.Write(n);
    for (uint32_t i = 0; i < n; ++i) {
        writeElement(pass, elements[i]);
    }
}
template <class T, class WriteElement>
void WriteRecordArray(NativeWritePass& pass, RelativeArray<T>& array, WriteElement writeElement) {
    WriteRecordArray(pass, array.data, array.count, writeElement);
}

// The array field, its array node and one element field around describeElement(pass, element) on
// a default local element; the count is described from countField.
template <class T, class DescribeElement>
void SchemaRecordArray(SchemaPass& pass, const char* name, const char* elementType, const void* countField,
                       DescribeElement describeElement) {
    pass.BeginField(name, kTypeNameRelativeArray, countField, 0);
    pass.BeginArray(kContainerName, countField, 0);
    T element{};
    pass.BeginField(kElementName, elementType, &element, 0);
    describeElement(pass, element);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}
template <class T, class DescribeElement>
void SchemaRecordArray(SchemaPass& pass, const char* name, const char* elementType, RelativeArray<T>& array,
                       DescribeElement describeElement) {
    SchemaRecordArray<T>(pass, name, elementType, &array.count, describeElement);
}

// readElement(pass, element) reads the fields of one element inside its open field.
template <class T, class ReadElement>
void TolerantRecordArray(TolerantReadPass& pass, const char* name, const char* elementType,
                         RelativePointer<T>& data, uint32_t& count, ReadElement readElement) {
    // A null target: a relative array stored as another type is passed over, no converter asked for.
    VisitTolerantField(pass, name, kTypeNameRelativeArray, nullptr, [&] {
        uint32_t n = 0;
        if (!pass.BeginArray(kContainerName, &n)) {
            return;
        }
        T* elements = ResizeBlobRecordArray(pass, data, count, n, elementType);
        if (elements != nullptr) {
            ReadTolerantElements(pass, elementType, elements, n, readElement);
        }
        pass.EndArray();
    });
}
template <class T, class ReadElement>
void TolerantRecordArray(TolerantReadPass& pass, const char* name, const char* elementType,
                         RelativeArray<T>& array, ReadElement readElement) {
    TolerantRecordArray(pass, name, elementType, array.data, array.count, readElement);
}

// --- The kit: one visitor per shape, every pass -------------------------------------------------

// One scalar leaf (int32, uint32 or float), named with its type name.
template <class T> void VisitBlobScalar(SchemaPass& pass, const char* name, const char* typeName, T& value) {
    VisitSchemaLeaf(pass, name, typeName, &value, static_cast<int32_t>(sizeof(T)));
}
template <class Pass, class T> void VisitBlobScalar(Pass& pass, const char*, const char*, T& value) {
    pass.Transfer(value);
}
template <class T>
void VisitBlobScalar(TolerantReadPass& pass, const char* name, const char* typeName, T& value) {
    VisitTolerantScalar32(pass, name, typeName, value);
}
template <class T> void VisitBlobScalar(ReferenceRemapPass&, const char*, const char*, T&) {}

// One bool, stored as a byte.
inline void VisitBlobFlag(SchemaPass& pass, const char* name, bool& value) {
    VisitSchemaLeaf(pass, name, kTypeNameBool, &value, 1);
}
template <class Pass> void VisitBlobFlag(Pass& pass, const char*, bool& value) {
    uint8_t byte = value ? 1 : 0;
    pass.Transfer(byte);
    value = byte != 0;
}
inline void VisitBlobFlag(TolerantReadPass& pass, const char* name, bool& value) {
    uint8_t byte = value ? 1 : 0;
    pass.VisitFlag(&byte, name, kTypeNameBool, 0);
    value = byte != 0;
}
inline void VisitBlobFlag(ReferenceRemapPass&, const char*, bool&) {}

// 4-byte alignment after a run of bytes; the tolerant and remap passes have no alignment step.
inline void VisitBlobAlign(SchemaPass& pass) {
    pass.Align();
}
template <class Pass> void VisitBlobAlign(Pass& pass) {
    pass.Align();
}
inline void VisitBlobAlign(TolerantReadPass&) {}
inline void VisitBlobAlign(ReferenceRemapPass&) {}

inline void VisitBlobFloat4(SchemaPass& pass, const char* name, Float4& value) {
    VisitFloat4Field(pass, name, value);
}
template <class Pass> void VisitBlobFloat4(Pass& pass, const char*, Float4& value) {
    VisitFloat4(pass, value);
}
inline void VisitBlobFloat4(TolerantReadPass& pass, const char* name, Float4& value) {
    VisitFloat4Field(pass, name, value);
}
inline void VisitBlobFloat4(ReferenceRemapPass&, const char*, Float4&) {}

inline void VisitBlobTransform(SchemaPass& pass, const char* name, TransformTRS& value) {
    pass.BeginField(name, kTypeNameTransformTRS, &value, 0);
    VisitTransformTRS(pass, value);
    pass.EndField();
}
template <class Pass> void VisitBlobTransform(Pass& pass, const char*, TransformTRS& value) {
    VisitTransformTRS(pass, value);
}
inline void VisitBlobTransform(TolerantReadPass& pass, const char* name, TransformTRS& value) {
    VisitTolerantField(pass, name, kTypeNameTransformTRS, &value, [&] { VisitTransformTRS(pass, value); });
}
inline void VisitBlobTransform(ReferenceRemapPass&, const char*, TransformTRS&) {}

// The element of an array already opened: its leaf size in the schema, its value elsewhere.
template <class T> void VisitBlobElementLeaf(SchemaPass& pass, T&) {
    pass.SetLeafByteSize(static_cast<int32_t>(sizeof(T)));
}
template <class Pass, class T> void VisitBlobElementLeaf(Pass& pass, T& value) {
    pass.Transfer(value);
}
template <class T> void VisitBlobElementLeaf(TolerantReadPass& pass, T& value) {
    static_assert(sizeof(T) == 4, "32-bit elements");
    pass.ReadInt32(reinterpret_cast<int32_t&>(value));
}
template <class T> void VisitBlobElementLeaf(ReferenceRemapPass&, T&) {}

// A record held in its owner (not behind a pointer): a field of its type around its fields.
template <class T, class VisitRecord>
void VisitBlobInlineRecord(SchemaPass& pass, const char* name, const char* typeName, T& record,
                           VisitRecord visitRecord) {
    pass.BeginField(name, typeName, &record, 0);
    visitRecord(pass, record);
    pass.EndField();
}
template <class Pass, class T, class VisitRecord>
void VisitBlobInlineRecord(Pass& pass, const char*, const char*, T& record, VisitRecord visitRecord) {
    visitRecord(pass, record);
}
template <class T, class VisitRecord>
void VisitBlobInlineRecord(TolerantReadPass& pass, const char* name, const char* typeName, T& record,
                           VisitRecord visitRecord) {
    VisitTolerantField(pass, name, typeName, &record, [&] { visitRecord(pass, record); });
}

// A RelativePointer field: visitRecord(pass, record) visits the record's fields. A null pointer
// gets a default record first; without storage a scratch record keeps the stream in step.
template <class T, class VisitRecord>
void VisitBlobRecord(SchemaPass& pass, const char* name, const char* typeName, RelativePointer<T>& field,
                     VisitRecord visitRecord) {
    pass.BeginField(name, kTypeNameRelativePointer, &field, 0);
    T local{};
    pass.BeginField(kElementName, typeName, &local, 0);
    visitRecord(pass, local);
    pass.EndField();
    pass.EndField();
}
template <class Pass, class T, class VisitRecord>
void VisitBlobRecord(Pass& pass, const char*, const char*, RelativePointer<T>& field,
                     VisitRecord visitRecord) {
    if (T* record = ResolveOrCreateDefaultRecord(pass, field)) {
        visitRecord(pass, *record);
        return;
    }
    T scratch{};
    visitRecord(pass, scratch);
}
template <class T, class VisitRecord>
void VisitBlobRecord(TolerantReadPass& pass, const char* name, const char* typeName,
                     RelativePointer<T>& field, VisitRecord visitRecord) {
    // The default record is made only when the stored data has the field.
    VisitTolerantField(pass, name, kTypeNameRelativePointer, nullptr, [&] {
        if (T* record = ResolveOrCreateDefaultRecord(pass, field)) {
            VisitTolerantField(pass, kElementName, typeName, record, [&] { visitRecord(pass, *record); });
        }
    });
}
template <class T, class VisitRecord>
void VisitBlobRecord(ReferenceRemapPass& pass, const char*, const char*, RelativePointer<T>&,
                     VisitRecord visitRecord) {
    T local{};
    visitRecord(pass, local);
}

// An array of RelativePointers, each to a record of its own (stored in place, at least
// storedSize bytes each). New elements start null and get a default record as they are visited.
template <class T, class VisitRecord>
void VisitBlobRecordPointers(SchemaPass& pass, const char* name, const char* typeName,
                             RelativePointer<RelativePointer<T>>&, uint32_t& count, VisitRecord visitRecord) {
    SchemaRecordArray<RelativePointer<T>>(pass, name, kTypeNameRelativePointer, &count,
                                          [&](SchemaPass& p, RelativePointer<T>&) {
                                              T local{};
                                              p.BeginField(kElementName, typeName, &local, 0);
                                              visitRecord(p, local);
                                              p.EndField();
                                          });
}
template <class Pass, class T, class VisitRecord>
void VisitBlobRecordPointers(Pass& pass, const char*, const char* typeName,
                             RelativePointer<RelativePointer<T>>& data, uint32_t& count,
                             VisitRecord visitRecord) {
    const auto visitElement = [&](Pass& p, RelativePointer<T>& element) {
        VisitBlobRecord(p, nullptr, nullptr, element, visitRecord);
    };
    if constexpr (Pass::kIsWriting) {
        WriteRecordArray(pass, data, count, visitElement);
    } else {
        // Every record stores at least one 32-bit value: the bound of the stored count.
        ReadRecordArrayBinary(pass, data, count, 4, typeName, visitElement);
    }
}
template <class T, class VisitRecord>
void VisitBlobRecordPointers(TolerantReadPass& pass, const char* name, const char* typeName,
                             RelativePointer<RelativePointer<T>>& data, uint32_t& count,
                             VisitRecord visitRecord) {
    TolerantRecordArray(pass, name, kTypeNameRelativePointer, data, count,
                        [&](TolerantReadPass& p, RelativePointer<T>& element) {
                            if (T* record = ResolveOrCreateDefaultRecord(p, element)) {
                                VisitTolerantField(p, kElementName, typeName, record,
                                                   [&] { visitRecord(p, *record); });
                            }
                        });
}
template <class T, class VisitRecord>
void VisitBlobRecordPointers(ReferenceRemapPass&, const char*, const char*,
                             RelativePointer<RelativePointer<T>>& data, uint32_t&, VisitRecord) {
    data.Resolve();
}

// An array of records held in the array, each stored in storedSize bytes (its fields, no padding):
// visitElement(pass, element) visits one element's fields.
template <class T, class VisitElement>
void VisitBlobInlineArray(SchemaPass& pass, const char* name, const char* elementType, RelativePointer<T>&,
                          uint32_t& count, uint32_t, VisitElement visitElement) {
    SchemaRecordArray<T>(pass, name, elementType, &count, visitElement);
}
template <class Pass, class T, class VisitElement>
void VisitBlobInlineArray(Pass& pass, const char*, const char* elementType, RelativePointer<T>& data,
                          uint32_t& count, uint32_t storedSize, VisitElement visitElement) {
    if constexpr (Pass::kIsWriting) {
        WriteRecordArray(pass, data, count, visitElement);
    } else {
        ReadRecordArrayBinary(pass, data, count, storedSize, elementType, visitElement);
    }
}
template <class T, class VisitElement>
void VisitBlobInlineArray(TolerantReadPass& pass, const char* name, const char* elementType,
                          RelativePointer<T>& data, uint32_t& count, uint32_t, VisitElement visitElement) {
    TolerantRecordArray(pass, name, elementType, data, count, visitElement);
}
template <class T, class VisitElement>
void VisitBlobInlineArray(ReferenceRemapPass&, const char*, const char*, RelativePointer<T>& data, uint32_t&,
                          uint32_t, VisitElement) {
    data.Resolve();
}
template <class Pass, class T, class VisitElement>
void VisitBlobInlineArray(Pass& pass, const char* name, const char* elementType, RelativeArray<T>& array,
                          uint32_t storedSize, VisitElement visitElement) {
    VisitBlobInlineArray(pass, name, elementType, array.data, array.count, storedSize, visitElement);
}

// A fixed-capacity array, each element stored in storedSize bytes.
template <class T, uint32_t N, class VisitElement>
void VisitBlobFixedArray(SchemaPass& pass, const char* name, const char* elementType,
                         FixedCapacityArray<T, N>& array, uint32_t, VisitElement visitElement) {
    SchemaFixedArray(pass, name, elementType, array, visitElement);
}
template <class Pass, class T, uint32_t N, class VisitElement>
void VisitBlobFixedArray(Pass& pass, const char*, const char*, FixedCapacityArray<T, N>& array,
                         uint32_t storedSize, VisitElement visitElement) {
    if constexpr (Pass::kIsWriting) {
        WriteFixedArray(pass, array, visitElement);
    } else {
        ReadFixedArrayBinary(pass, array, storedSize, visitElement);
    }
}
template <class T, uint32_t N, class VisitElement>
void VisitBlobFixedArray(TolerantReadPass& pass, const char* name, const char* elementType,
                         FixedCapacityArray<T, N>& array, uint32_t, VisitElement visitElement) {
    TolerantFixedArray(pass, name, elementType, array, visitElement);
}
template <class T, uint32_t N, class VisitElement>
void VisitBlobFixedArray(ReferenceRemapPass&, const char*, const char*, FixedCapacityArray<T, N>&, uint32_t,
                         VisitElement) {}

// Fixed-capacity arrays of 32-bit scalars.
template <class Pass, class T, uint32_t N>
void VisitFixedScalarArray(Pass& pass, const char* name, const char* elementType,
                           FixedCapacityArray<T, N>& array) {
    VisitBlobFixedArray(pass, name, elementType, array, 4,
                        [](auto& p, T& value) { VisitBlobElementLeaf(p, value); });
}

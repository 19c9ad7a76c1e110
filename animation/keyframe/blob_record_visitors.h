#pragma once
// Visitors shared by the relocatable blob records of clips (and controllers): fixed-capacity
// arrays held inline, relative arrays of small records, and zeroed records taken from the pass's
// blob allocator.
//
// Fixed-capacity arrays are stored as a count followed by the elements; a write stores the full
// capacity. A read keeps at most the capacity and reads the surplus past without keeping it, so the
// fields after it are read from the right place; the stored count is bounded by the bytes present
// first. An array announced as stored out of line consumes the announcement and keeps its elements.

#include <cstdint>
#include <cstring>

#include "animation/blob_layouts/fixed_capacity_array.h"
#include "core/blob/blob_allocator.h"
#include "core/blob/relative_array.h"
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

// Consumes the (count, offset) pair of an array announced as out of line.
template <class Pass> void ConsumeOutOfLineAnnouncement(Pass& pass) {
    pass.SetOutOfLine(false);
    uint32_t count = 0;
    uint32_t offset = 0;
    pass.Read(count);
    pass.Read(offset);
}

// --- Fixed-capacity arrays ----------------------------------------------------------------------

// visitElement(pass, element) reads one element; storedSize is the bytes one stored element takes.
template <class Pass, class T, uint32_t N, class VisitElement>
void ReadFixedArrayBinary(Pass& pass, FixedCapacityArray<T, N>& array, uint32_t storedSize,
                          VisitElement visitElement) {
    if (pass.OutOfLine()) {
        ConsumeOutOfLineAnnouncement(pass);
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
        if (kept != 0) {
            const int probe = pass.BeginField(kElementName, elementType, nullptr);
            if (probe != 0) {
                pass.EndField();
            }
            for (uint32_t i = 0; i < kept; ++i) {
                VisitTolerantField(pass, kElementName, elementType, &array.elements[i],
                                   [&] { readElement(pass, array.elements[i]); });
            }
        }
        pass.EndArray();
    });
}

// Fixed-capacity arrays of 32-bit scalars, in every pass.
template <class T, uint32_t N>
void VisitFixedScalarArray(SchemaPass& pass, const char* name, const char* elementType,
                           FixedCapacityArray<T, N>& array) {
    SchemaFixedArray(pass, name, elementType, array, [](SchemaPass& p, T&) { p.SetLeafByteSize(4); });
}
template <class T, uint32_t N>
void VisitFixedScalarArray(NativeReadPass& pass, const char*, const char*, FixedCapacityArray<T, N>& array) {
    ReadFixedArrayBinary(pass, array, 4, [](NativeReadPass& p, T& v) { p.Read(v); });
}
template <class T, uint32_t N>
void VisitFixedScalarArray(SwappedReadPass& pass, const char*, const char*, FixedCapacityArray<T, N>& array) {
    ReadFixedArrayBinary(pass, array, 4, [](SwappedReadPass& p, T& v) { p.Read(v); });
}
template <class T, uint32_t N>
void VisitFixedScalarArray(NativeWritePass& pass, const char*, const char*, FixedCapacityArray<T, N>& array) {
    WriteFixedArray(pass, array, [](NativeWritePass& p, T& v) { p.Write(v); });
}
template <class T, uint32_t N>
void VisitFixedScalarArray(TolerantReadPass& pass, const char* name, const char* elementType,
                           FixedCapacityArray<T, N>& array) {
    TolerantFixedArray(pass, name, elementType, array,
                       [](TolerantReadPass& p, T& v) { p.ReadInt32(reinterpret_cast<int32_t&>(v)); });
}

// --- Relative arrays of small records -----------------------------------------------------------

// New storage for n records of T (16-byte value-layout records take their {0, 0, 6, 0} form).
template <class T>
T* ResizeBlobRecordArray(PassBase& pass, RelativeArray<T>& array, uint32_t n, const char* typeName) {
    BlobAllocator* allocator = pass.GetBlobAllocator();
    if (allocator == nullptr) {
        array.count = 0;
        array.data.Set(nullptr);
        return nullptr;
    }
    if constexpr (sizeof(T) == 16) {
        return ResizeRelativeIntRecordArray(array.data, array.count, *allocator, false, n, typeName);
    } else {
        return ResizeRelativeArray(array.data, array.count, *allocator, false, n, typeName);
    }
}

// readElement(pass, element) reads one stored record of storedSize bytes.
template <class Pass, class T, class ReadElement>
void ReadRecordArrayBinary(Pass& pass, RelativeArray<T>& array, uint32_t storedSize, const char* typeName,
                           ReadElement readElement) {
    if (pass.OutOfLine()) {
        ConsumeOutOfLineAnnouncement(pass);
        return;
    }
    uint32_t n = 0;
    if (!pass.ReadArrayCount(n, storedSize)) {
        return;
    }
    T* elements = ResizeBlobRecordArray(pass, array, n, typeName);
    if (elements == nullptr) {
        if (n != 0) {
            pass.Reader().Skip(n * storedSize);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        readElement(pass, elements[i]);
    }
}

template <class T, class WriteElement>
void WriteRecordArray(NativeWritePass& pass, RelativeArray<T>& array, WriteElement writeElement) {
    T* elements = array.Resolve();
    const uint32_t n = elements != nullptr ? array.count : 0;
    pass.Write(n);
    for (uint32_t i = 0; i < n; ++i) {
        writeElement(pass, elements[i]);
    }
}

template <class T, class DescribeElement>
void SchemaRecordArray(SchemaPass& pass, const char* name, const char* elementType, RelativeArray<T>& array,
                       DescribeElement describeElement) {
    pass.BeginField(name, kTypeNameRelativeArray, &array, 0);
    pass.BeginArray(kContainerName, &array.count, 0);
    T element{};
    pass.BeginField(kElementName, elementType, &element, 0);
    describeElement(pass, element);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}

template <class T, class ReadElement>
void TolerantRecordArray(TolerantReadPass& pass, const char* name, const char* elementType,
                         RelativeArray<T>& array, ReadElement readElement) {
    // A null target: a relative array stored as another type is passed over, no converter asked for.
    VisitTolerantField(pass, name, kTypeNameRelativeArray, nullptr, [&] {
        uint32_t n = 0;
        if (!pass.BeginArray(kContainerName, &n)) {
            return;
        }
        T* elements = ResizeBlobRecordArray(pass, array, n, elementType);
        if (elements != nullptr) {
            const int probe = pass.BeginField(kElementName, elementType, nullptr);
            if (probe != 0) {
                pass.EndField();
            }
            for (uint32_t i = 0; i < n; ++i) {
                VisitTolerantField(pass, kElementName, elementType, &elements[i],
                                   [&] { readElement(pass, elements[i]); });
            }
        }
        pass.EndArray();
    });
}

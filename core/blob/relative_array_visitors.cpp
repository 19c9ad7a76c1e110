/*
 * Moves relative arrays of 32-bit values through six serialization passes. Each public function
 * forwards to the Visit overload for its pass, which describes the array, reads it, writes it or
 * only refreshes its cached address. The three reading passes take the stored count first, get
 * storage through ResizeForRead and then fill it, while writing emits the count followed by the
 * elements. Elements must be exactly 4 bytes wide, since block sizes and skips are computed as the
 * count times 4.
 */
#include "core/blob/relative_array_visitors.h"

#include <cstdint>

#include "core/blob/blob_allocator.h"
#include "core/blob/resize_relative_array.h"
#include "core/serialization/field_type_names.h"
#include "services/log/log_service.h"
#include "services/serialization/native_read_pass.h"
#include "services/serialization/native_write_pass.h"
#include "services/serialization/reference_remap_pass.h"
#include "services/serialization/schema_pass.h"
#include "services/serialization/swapped_read_pass.h"
#include "services/serialization/tolerant_field.h"
#include "services/serialization/tolerant_read_pass.h"

namespace {

constexpr const char* kRelativeArrayVisitorsSourceName = "core/blob/relative_array_visitors.cpp";

// New storage for a stored count; null (array left empty) when it cannot be had. A pass without a
// blob allocator is a caller error: it is reported and the array stays empty.
template <class T>
T* ResizeForRead(PassBase& pass, RelativePointer<T>& data, uint32_t& count, uint32_t n,
                 const char* typeName) {
    // Null comes back both for a stored count of 0 and for missing storage, so VisitStoredRead
    // checks n to tell the two apart. An empty array needs no allocator and goes unreported here.
    BlobAllocator* allocator = pass.GetBlobAllocator();
    if (allocator == nullptr) {
        if (n != 0) {
            LogMessage("A relative array is read by a pass that has no blob allocator", 0,
                       kRelativeArrayVisitorsSourceName, __LINE__, kLogModeInternal, 0, 0);
        }
        count = 0;
        data.Set(nullptr);
        return nullptr;
    }
    return ResizeRelativeArray(data, count, *allocator, false, n, typeName);
}

// The Begin and End calls must nest: the array field, its container, then a single element entry.
// That entry has no address because only the element's type and 4-byte size are described.
template <class T>
void VisitSchema(SchemaPass& pass, const char* name, const char* typeName, RelativePointer<T>& data,
                 uint32_t& count) {
    pass.BeginField(name, kTypeNameRelativeArray, &data, 0);
    pass.BeginArray(kContainerName, &count, 0);
    pass.BeginField(kElementName, typeName, nullptr, 0);
    pass.SetLeafByteSize(4);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}

// The stored elements in the pass's byte order: a native read copies them, a swapped read swaps
// each 4-byte element.
template <class T> void ReadStoredElements(NativeReadPass& pass, T* elements, uint32_t n) {
    pass.ReadBlock(elements, n * 4u);
}
template <class T> void ReadStoredElements(SwappedReadPass& pass, T* elements, uint32_t n) {
    pass.ReadSwappedArray(elements, n, 4);
}

template <class Pass, class T>
void VisitStoredRead(Pass& pass, const char* typeName, RelativePointer<T>& data, uint32_t& count) {
    // In this mode the count goes into a local that is then dropped, so data and count keep their
    // earlier values.
    if (pass.OutOfLine()) {
        uint32_t storedCount = 0;
        pass.ReadOutOfLineArray(storedCount, 4);
        return;
    }
    uint32_t n = 0;
    // Returning before ResizeForRead keeps the old array linked when the count is refused.
    if (!pass.ReadArrayCount(n, 4)) {
        return;
    }
    T* elements = ResizeForRead(pass, data, count, n, typeName);
    if (elements != nullptr) {
        ReadStoredElements(pass, elements, n);
    } else if (n != 0) {
        // The elements still sit in the stream although nothing can hold them: a count of 5 means
        // 20 bytes to pass before the next field.
        pass.Reader().Skip(n * 4u);
    }
}

template <class T> void VisitWrite(NativeWritePass& pass, RelativePointer<T>& data, uint32_t& count) {
    // Resolve works from the offset, so a cached address left stale by moving the blob is replaced
    // before the elements are read.
    const T* elements = data.Resolve();
    // A count without storage behind it is written as an empty array rather than read past.
    const uint32_t n = elements != nullptr ? count : 0;
    pass.Write(n);
    // Three elements give the count 3 and then 12 bytes; an empty array is just the count 0.
    if (n != 0) {
        pass.WriteBlock(elements, n * 4u);
    }
}

bool ReadTolerantElement(TolerantReadPass& pass, int32_t& element) {
    return pass.ReadInt32(element);
}
bool ReadTolerantElement(TolerantReadPass& pass, uint32_t& element) {
    return pass.ReadUInt32(element);
}
bool ReadTolerantElement(TolerantReadPass& pass, float& element) {
    return pass.ReadFloat(element);
}

template <class T>
void VisitTolerantRead(TolerantReadPass& pass, const char* typeName, RelativePointer<T>& data,
                       uint32_t& count) {
    uint32_t n = 0;
    // Leaving here keeps data and count as they were and skips EndArray, which pairs only with a
    // BeginArray that succeeded.
    if (!pass.BeginArray(kContainerName, &n)) {
        return;
    }
    T* elements = ResizeForRead(pass, data, count, n, typeName);
    if (elements != nullptr) {
        // Opens the element field once to choose a path for the whole array. An answer of 2 keeps
        // that field open and reads the values straight in a loop; otherwise it is closed, unless
        // the answer was 0, and each element is visited as a tolerant field of its own.
        const int probe = pass.BeginField(kElementName, typeName, nullptr);
        if (probe == 2) {
            for (uint32_t i = 0; i < n; ++i) {
                pass.NextElement();
                ReadTolerantElement(pass, elements[i]);
            }
            pass.EndField();
        } else {
            if (probe != 0) {
                pass.EndField();
            }
            for (uint32_t i = 0; i < n; ++i) {
                VisitTolerantField(pass, kElementName, typeName, &elements[i],
                                   [&] { ReadTolerantElement(pass, elements[i]); });
            }
        }
    }
    // Also reached when no storage was obtained, so the array opened above is closed on that path
    // too.
    pass.EndArray();
}

// One visitor per pass for every element type; the element type only picks the tolerant read.
template <class T>
void Visit(SchemaPass& pass, const char* name, const char* typeName, RelativePointer<T>& data,
           uint32_t& count) {
    VisitSchema(pass, name, typeName, data, count);
}
template <class T>
void Visit(NativeReadPass& pass, const char*, const char* typeName, RelativePointer<T>& data,
           uint32_t& count) {
    VisitStoredRead(pass, typeName, data, count);
}
template <class T>
void Visit(SwappedReadPass& pass, const char*, const char* typeName, RelativePointer<T>& data,
           uint32_t& count) {
    VisitStoredRead(pass, typeName, data, count);
}
template <class T>
void Visit(NativeWritePass& pass, const char*, const char*, RelativePointer<T>& data, uint32_t& count) {
    VisitWrite(pass, data, count);
}
template <class T>
void Visit(TolerantReadPass& pass, const char* name, const char* typeName, RelativePointer<T>& data,
           uint32_t& count) {
    // A null target: an array stored as another type is passed over, no converter asked for.
    VisitTolerantField(pass, name, kTypeNameRelativeArray, nullptr,
                       [&] { VisitTolerantRead(pass, typeName, data, count); });
}
template <class T>
void Visit(ReferenceRemapPass&, const char*, const char*, RelativePointer<T>& data, uint32_t&) {
    // The elements are not touched; resolving only refreshes the cached address from the offset.
    data.Resolve();
}

} // namespace

// The public overloads of one pass: signed, unsigned and float elements.
#define LODESTAR_RELATIVE_ARRAY_VISITORS(PassType)                                                           \
    void VisitRelativeIntArray(PassType& pass, const char* name, const char* intTypeName,                    \
                               RelativePointer<int32_t>& data, uint32_t& count) {                            \
        Visit(pass, name, intTypeName, data, count);                                                         \
    }                                                                                                        \
    void VisitRelativeIntArray(PassType& pass, const char* name, const char* intTypeName,                    \
                               RelativePointer<uint32_t>& data, uint32_t& count) {                           \
        Visit(pass, name, intTypeName, data, count);                                                         \
    }                                                                                                        \
    void VisitRelativeFloatArray(PassType& pass, const char* name, RelativePointer<float>& data,             \
                                 uint32_t& count) {                                                          \
        Visit(pass, name, kTypeNameFloat, data, count);                                                      \
    }

// Each use defines three functions, so the six passes give the eighteen declared in the header. A
// further pass needs its own Visit overload, since the macro bodies select one by the pass type.
LODESTAR_RELATIVE_ARRAY_VISITORS(SchemaPass)
LODESTAR_RELATIVE_ARRAY_VISITORS(NativeReadPass)
LODESTAR_RELATIVE_ARRAY_VISITORS(SwappedReadPass)
LODESTAR_RELATIVE_ARRAY_VISITORS(NativeWritePass)
LODESTAR_RELATIVE_ARRAY_VISITORS(TolerantReadPass)
LODESTAR_RELATIVE_ARRAY_VISITORS(ReferenceRemapPass)

#undef LODESTAR_RELATIVE_ARRAY_VISITORS

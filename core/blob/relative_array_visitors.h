#pragma once
// The field visitors of relative arrays of 32-bit values (integers or floats), one per pass. The
// array's pointer and count are passed separately because several arrays of one record may share
// a count; a read gives the array new storage from the pass's blob allocator and leaves the old
// storage where it was.
//
// Reads check every stored count against the stream before anything is resized. When the count is
// bad the stream has failed and the array is left as it was; when storage cannot be had the array
// is left empty and its stored elements are skipped, so the fields after it are read from the right
// place.

#include <cstdint>

#include "core/blob/relative_pointer.h"
#include "services/serialization/record_visit_fields.h"

// intTypeName: the integer type of the elements (TypeNameIntB() for ids and TypeIds, kTypeNameIntC for
// unsigned counts and layers).
void VisitRelativeIntArray(SchemaPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);
void VisitRelativeIntArray(NativeReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);
void VisitRelativeIntArray(SwappedReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);
void VisitRelativeIntArray(NativeWritePass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);
void VisitRelativeIntArray(TolerantReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);
void VisitRelativeIntArray(ReferenceRemapPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<int32_t>& data, uint32_t& count);

// Unsigned elements are stored exactly as signed ones.
void VisitRelativeIntArray(SchemaPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);
void VisitRelativeIntArray(NativeReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);
void VisitRelativeIntArray(SwappedReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);
void VisitRelativeIntArray(NativeWritePass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);
void VisitRelativeIntArray(TolerantReadPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);
void VisitRelativeIntArray(ReferenceRemapPass& pass, const char* name, const char* intTypeName,
                           RelativePointer<uint32_t>& data, uint32_t& count);

void VisitRelativeFloatArray(SchemaPass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);
void VisitRelativeFloatArray(NativeReadPass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);
void VisitRelativeFloatArray(SwappedReadPass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);
void VisitRelativeFloatArray(NativeWritePass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);
void VisitRelativeFloatArray(TolerantReadPass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);
void VisitRelativeFloatArray(ReferenceRemapPass& pass, const char* name, RelativePointer<float>& data,
                             uint32_t& count);

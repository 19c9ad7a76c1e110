#pragma once
// The stored form of a value-layout table (animation/blob_layouts/value_layout_table.h) in the six
// passes, reached through the relative pointer field of the record that owns it.

#include "animation/blob_layouts/value_layout_table.h"
#include "core/blob/relative_pointer.h"
#include "services/serialization/record_visit_fields.h"

inline constexpr const char* kTypeNameValueLayoutTable = "ValueLayoutTable";
inline constexpr const char* kTypeNameValueLayoutEntry = "ValueLayoutEntry";
// Field names of an entry's id and index; other blob records name their ids and indexes alike.
inline constexpr const char* kFieldNameValueLayoutId = "id";
inline constexpr const char* kFieldNameValueLayoutIndex = "index";

// The table behind the field: a zeroed one from the pass's blob allocator when the field is null,
// then the entry array visited.
void VisitValueLayoutTable(SchemaPass& pass, RelativePointer<ValueLayoutTable>& field);
void VisitValueLayoutTable(NativeReadPass& pass, RelativePointer<ValueLayoutTable>& field);
void VisitValueLayoutTable(SwappedReadPass& pass, RelativePointer<ValueLayoutTable>& field);
void VisitValueLayoutTable(NativeWritePass& pass, RelativePointer<ValueLayoutTable>& field);
void VisitValueLayoutTable(TolerantReadPass& pass, RelativePointer<ValueLayoutTable>& field);
void VisitValueLayoutTable(ReferenceRemapPass& pass, RelativePointer<ValueLayoutTable>& field);

#pragma once
// ValueLayoutTable: the id-to-slot table of relocatable blobs (a clip's motion blob, a controller's
// blob). One RelativeArray of 16-byte entries; a table is allocated zeroed in the owning blob's
// arena when a pass meets a null pointer to it.
//
// Stored form: entry count (uint32), then per entry id, attribute, value type, index (uint32 each).

#include <cstddef>
#include <cstdint>

#include "core/blob/relative_array.h"

// The value type of a new entry.
inline constexpr uint32_t kValueLayoutNewEntryType = 6;

struct ValueLayoutEntry {
    uint32_t id;        // a clip's animated object path id, or a controller's parameter name id
    uint32_t attribute; // a clip's animated attribute id
    uint32_t valueType; // controller: 0 four floats, 1 float, 3 int, 4 bool
    uint32_t index;     // position within the array the value type selects
};

struct ValueLayoutTable {
    RelativeArray<ValueLayoutEntry> entries;
};

static_assert(sizeof(ValueLayoutEntry) == 16 && offsetof(ValueLayoutEntry, attribute) == 4 &&
                  offsetof(ValueLayoutEntry, valueType) == 8 && offsetof(ValueLayoutEntry, index) == 12,
              "value-layout entry: four uint32");
static_assert(sizeof(ValueLayoutTable) == 12 && offsetof(ValueLayoutTable, entries) == 0,
              "value-layout table: entry count at 0, entry pointer at 4");

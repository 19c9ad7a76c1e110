#pragma once
// IdNameTable: the names of the 32-bit ids a rig or controller blob uses (joint path ids, layer,
// state and parameter ids), one entry per id, ascending by id. The blob holds only the ids; tools,
// logs and the demo print names through this table.
//
// Stored form: entry count (uint32), then per entry in ascending id order the id (uint32) and the
// name (length, bytes), 4-byte alignment after each name. A read empties the table and refills it
// entry by entry; an id stored twice keeps its first name. Main thread of the owner only.

#include <cstdint>
#include <functional>
#include <map>

#include "core/memory/category_stl_allocator.h"
#include "services/serialization/record_visit_fields.h"

class IdNameTable {
public:
    using Map = std::map<int32_t, CoreString, std::less<int32_t>,
                         CategoryStlAllocator<std::pair<const int32_t, CoreString>>>;

    IdNameTable() = default;
    IdNameTable(const IdNameTable&) = delete;
    IdNameTable& operator=(const IdNameTable&) = delete;

    // Adds the entry when the id has none yet; answers whether it did.
    bool Insert(int32_t id, const char* name);
    // A copy of the id's name; empty when the id is not in the table.
    CoreString Lookup(int32_t id) const;
    void Clear() { entries_.clear(); }
    uint32_t Size() const { return static_cast<uint32_t>(entries_.size()); }
    const Map& Entries() const { return entries_; }

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()

private:
    Map entries_;
};

inline constexpr const char* kTypeNameIdNameTable = "IdNameTable";

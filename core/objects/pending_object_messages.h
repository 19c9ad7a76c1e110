#pragma once
// Per-object notes that disappear with their object: the entity consistency check records here
// what it repaired, once per object, and the note goes away when the object is destroyed.

#include <vector>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_id.h"

class PendingObjectMessageList {
public:
    struct Entry {
        ObjectId id;
        CoreString text;
    };

    // Adds a note for the object that id resolves to, unless that object already has one.
    void Add(ObjectId id, const char* text);
    const std::vector<Entry>& Entries() const { return entries_; }
    // Removes the first note whose id equals the given one.
    void RemoveFirst(ObjectId id);

private:
    std::vector<Entry> entries_;
};

// The process-wide list, created on first use.
PendingObjectMessageList& PendingObjectMessages();

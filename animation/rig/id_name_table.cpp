/*
 * Moves the id-to-name table in and out of its stored form, with one overload per pass. Both
 * binary reads share a template that must consume id, name and alignment in the order the write
 * emits them. The tolerant read collects its entries in a temporary list first, and the schema
 * pass describes one sample element.
 */
#include "animation/rig/id_name_table.h"

#include <vector>

#include "animation/keyframe/blob_record_visitors.h"
#include "core/serialization/field_visitors.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kFieldNameEntries = "entries";
constexpr const char* kFieldNameId = "id";
constexpr const char* kFieldNameName = "name";

// Smallest stored entry: the id and an empty name's length.
constexpr uint32_t kMinimumStoredEntrySize = 8;

// The table is emptied before the count is read, so a failure leaves it empty or holding just the
// entries completed until then.
template <class Pass> void ReadBinary(Pass& pass, IdNameTable& table) {
    table.Clear();
    uint32_t count = 0;
    if (!pass.ReadArrayCount(count, kMinimumStoredEntrySize)) {
        return;
    }
    CoreString name;
    for (uint32_t i = 0; i < count && !pass.Failed(); ++i) {
        int32_t id = 0;
        pass.Read(id);
        VisitString(pass, kFieldNameName, name);
        // Must match the write's Align, or the next id is read from the wrong place. A 5-byte name
        // makes an entry of 4 + 4 + 5 = 13 bytes, padded to 16.
        pass.Align();
        if (!pass.Failed()) {
            table.Insert(id, name.c_str());
        }
    }
}

} // namespace

// emplace leaves an existing entry untouched and reports false, which is how the first name of a
// repeated id survives.
bool IdNameTable::Insert(int32_t id, const char* name) {
    return entries_.emplace(id, CoreString(name)).second;
}

CoreString IdNameTable::Lookup(int32_t id) const {
    // find adds nothing for an unknown id, as operator[] would.
    const auto it = entries_.find(id);
    return it != entries_.end() ? it->second : CoreString();
}

void IdNameTable::VisitFields(SchemaPass& pass) {
    pass.BeginField(kFieldNameEntries, kTypeNameVector, &entries_, 0);
    pass.BeginArray(kContainerName, &entries_, 0);
    pass.BeginField(kElementName, kTypeNamePair, nullptr, 0);
    // Locals stand in for an element, so the schema comes out the same for an empty table.
    int32_t id = 0;
    VisitSchemaLeaf(pass, kFieldNameId, kTypeNameIntA, &id, 4);
    const CoreString name;
    VisitString(pass, kFieldNameName, name);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
}

void IdNameTable::VisitFields(NativeReadPass& pass) {
    ReadBinary(pass, *this);
}

void IdNameTable::VisitFields(SwappedReadPass& pass) {
    ReadBinary(pass, *this);
}

void IdNameTable::VisitFields(NativeWritePass& pass) {
    pass.Write(Size());
    for (const auto& entry : entries_) {
        pass.Write(entry.first);
        VisitString(pass, kFieldNameName, entry.second);
        pass.Align();
    }
}

void IdNameTable::VisitFields(TolerantReadPass& pass) {
    struct Entry {
        int32_t id = 0;
        CoreString name;
    };
    VisitTolerantField(pass, kFieldNameEntries, kTypeNameVector, nullptr, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count)) {
            return;
        }
        // The count has been checked against the stored bytes.
        std::vector<Entry> entries(count);
        ReadTolerantElements(pass, kTypeNamePair, entries.data(), count, [](TolerantReadPass& p, Entry& e) {
            VisitIntFieldA(p, kFieldNameId, e.id);
            VisitString(p, kFieldNameName, e.name);
        });
        pass.EndArray();
        // Old entries are replaced once the whole array has been read; unlike the binary read, a
        // failure here keeps them.
        if (!pass.Failed()) {
            Clear();
            for (const Entry& e : entries) {
                Insert(e.id, e.name.c_str());
            }
        }
    });
}

// Ids and strings hold no object references, so there is nothing to remap.
void IdNameTable::VisitFields(ReferenceRemapPass&) {}

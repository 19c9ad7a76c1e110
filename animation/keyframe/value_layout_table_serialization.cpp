/*
 * Carries a value-layout table through the six serialization passes, one overload per pass, each
 * starting from the owner's relative pointer. Both binary reads go through one template, and the
 * native write emits the same four fields in the same order, so a change to the stored entry has
 * to be made on both sides. The schema and tolerant passes identify fields by name instead. The
 * remap pass only resolves pointers.
 */
#include "animation/keyframe/value_layout_table_serialization.h"

#include "animation/keyframe/blob_record_visitors.h"

// New entries start in the value-layout form {0, 0, 6, 0}.
template <> struct BlobElementTakesValueLayoutForm<ValueLayoutEntry> : std::true_type {};

namespace {

constexpr const char* kFieldNameEntries = "entries";
constexpr const char* kFieldNameAttribute = "attribute";
constexpr const char* kFieldNameValueType = "valueType";
// Four fields of 4 bytes each, 4 * 4 = 16; it must grow together with ReadEntry and the write
// lambda.
constexpr uint32_t kStoredEntrySize = 16;

// The order is the stored order: swapping two reads would exchange their values without any error,
// since no names or tags are read here.
template <class Pass> void ReadEntry(Pass& pass, ValueLayoutEntry& e) {
    pass.Read(e.id);
    pass.Read(e.attribute);
    pass.Read(e.valueType);
    pass.Read(e.index);
}

template <class Pass> void ReadTable(Pass& pass, RelativePointer<ValueLayoutTable>& field) {
    ValueLayoutTable* table = ResolveOrCreateRecord(pass, field);
    ValueLayoutTable scratch{}; // without storage the entries are still read past
    ReadRecordArrayBinary(pass, table != nullptr ? table->entries : scratch.entries, kStoredEntrySize,
                          kTypeNameValueLayoutEntry, [](Pass& p, ValueLayoutEntry& e) { ReadEntry(p, e); });
}

} // namespace

void VisitValueLayoutTable(SchemaPass& pass, RelativePointer<ValueLayoutTable>& field) {
    ValueLayoutTable scratch{};
    // The schema pass creates no table: a null field stays null, and a stack table stands in for
    // the visit.
    ValueLayoutTable* table = field.Peek() != nullptr ? field.Peek() : &scratch;
    SchemaRecordArray(pass, kFieldNameEntries, kTypeNameValueLayoutEntry, table->entries,
                      [](SchemaPass& p, ValueLayoutEntry& e) {
                          // Set before the leaves are visited, so the valueType leaf is given an
                          // address that already holds the new-entry value.
                          e.valueType = kValueLayoutNewEntryType;
                          VisitSchemaLeaf(p, kFieldNameValueLayoutId, kTypeNameIntC, &e.id, 4);
                          VisitSchemaLeaf(p, kFieldNameAttribute, kTypeNameIntC, &e.attribute, 4);
                          VisitSchemaLeaf(p, kFieldNameValueType, kTypeNameIntC, &e.valueType, 4);
                          VisitSchemaLeaf(p, kFieldNameValueLayoutIndex, kTypeNameIntC, &e.index, 4);
                      });
}

void VisitValueLayoutTable(NativeReadPass& pass, RelativePointer<ValueLayoutTable>& field) {
    ReadTable(pass, field);
}

void VisitValueLayoutTable(SwappedReadPass& pass, RelativePointer<ValueLayoutTable>& field) {
    ReadTable(pass, field);
}

void VisitValueLayoutTable(NativeWritePass& pass, RelativePointer<ValueLayoutTable>& field) {
    // A null field gets a table here too, so writing can change the owning record; without storage
    // an empty entry array is written in its place.
    ValueLayoutTable* table = ResolveOrCreateRecord(pass, field);
    ValueLayoutTable empty{};
    WriteRecordArray(pass, table != nullptr ? table->entries : empty.entries,
                     [](NativeWritePass& p, ValueLayoutEntry& e) {
                         p.Write(e.id);
                         p.Write(e.attribute);
                         p.Write(e.valueType);
                         p.Write(e.index);
                     });
}

void VisitValueLayoutTable(TolerantReadPass& pass, RelativePointer<ValueLayoutTable>& field) {
    ValueLayoutTable* table = ResolveOrCreateRecord(pass, field);
    // Without storage this pass visits no entries at all, unlike the binary reads, which go on
    // with a scratch table.
    if (table == nullptr) {
        return;
    }
    TolerantRecordArray(pass, kFieldNameEntries, kTypeNameValueLayoutEntry, table->entries,
                        [](TolerantReadPass& p, ValueLayoutEntry& e) {
                            VisitIntFieldC(p, kFieldNameValueLayoutId, e.id);
                            VisitIntFieldC(p, kFieldNameAttribute, e.attribute);
                            VisitIntFieldC(p, kFieldNameValueType, e.valueType);
                            VisitIntFieldC(p, kFieldNameValueLayoutIndex, e.index);
                        });
}

void VisitValueLayoutTable(ReferenceRemapPass&, RelativePointer<ValueLayoutTable>& field) {
    // Entries hold integers and no pointers, so the table and its array are all there is to
    // resolve.
    if (ValueLayoutTable* table = field.Resolve()) {
        table->entries.Resolve();
    }
}

/*
 * Reads counts, out-of-line arrays and object references; a count reaches the caller only after
 * its checks pass and is 0 otherwise.
 */
#include "services/serialization/native_read_pass.h"

bool NativeReadPass::ReadArrayCount(uint32_t& count, uint32_t elementSize) {
    uint32_t stored = 0;
    count = 0;
    if (!reader_.Read(&stored, 4) || !reader_.CheckCount(stored, elementSize))
        return false;
    count = stored;
    return true;
}

const void* NativeReadPass::ReadOutOfLineArray(uint32_t& count, uint32_t elementSize) {
    // Cleared first, so the flag covers one array even when a read fails.
    reader_.SetOutOfLine(false);
    uint32_t stored = 0, offset = 0;
    count = 0;
    if (!reader_.Read(&stored, 4) || !reader_.Read(&offset, 4))
        return nullptr;
    // In 64 bits: 0x40000000 elements of 4 bytes give 0x100000000, which 32 bits would wrap to 0.
    const uint64_t bytes = static_cast<uint64_t>(stored) * elementSize;
    if (bytes > 0xFFFFFFFFull) {
        reader_.Fail("an out-of-line array is too large");
        return nullptr;
    }
    const void* data = reader_.ReadOutOfLine(offset, static_cast<uint32_t>(bytes));
    if (reader_.Failed())
        return nullptr;
    count = stored;
    return data;
}

void NativeReadPass::VisitObjectRefTyped(ObjectId& field) {
    // Both words are read even when unmapped, to keep the stream in step; on failure the field
    // keeps its value.
    StoredReference reference{0, 0};
    reader_.Read(&reference.fileId, 4);
    reader_.Read(&reference.pathId, 4);
    if (reader_.Failed())
        return;
    field = MapsReferences() ? MapStoredReferenceToId(reference) : reference.fileId;
}

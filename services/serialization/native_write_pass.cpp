/*
 * Writes arrays kept outside the stream and object references, both as two 32-bit words.
 */
#include "services/serialization/native_write_pass.h"

void NativeWritePass::WriteOutOfLineArray(const void* data, uint32_t count, uint32_t elementSize) {
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    // The bytes go first because their offset is known only then; count before offset is the order
    // ReadOutOfLineArray expects.
    const uint32_t offset =
        writer_.WriteOutOfLine(data, bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes));
    Write(count);
    Write(offset);
}

void NativeWritePass::WriteObjectRef(ObjectId id) {
    StoredReference reference{id, 0};
    if (MapsReferences())
        reference = MapIdToStoredReference(id);
    Write(reference.fileId);
    Write(reference.pathId);
}

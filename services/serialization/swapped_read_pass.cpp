#include "services/serialization/swapped_read_pass.h"

bool SwappedReadPass::ReadSwappedArray(void* data, uint32_t count, uint32_t elementSize) {
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes > reader_.Remaining()) {
        reader_.CheckCount(count, elementSize);
        return false;
    }
    if (!reader_.ReadBlock(data, static_cast<uint32_t>(bytes)))
        return false;
    SwapBytesArray(data, count, elementSize);
    return true;
}

bool SwappedReadPass::ReadArrayCount(uint32_t& count, uint32_t elementSize) {
    uint32_t stored = 0;
    count = 0;
    if (!reader_.Read(&stored, 4))
        return false;
    stored = SwapBytes32(stored);
    if (!reader_.CheckCount(stored, elementSize))
        return false;
    count = stored;
    return true;
}

const void* SwappedReadPass::ReadOutOfLineArray(uint32_t& count, uint32_t elementSize) {
    reader_.SetOutOfLine(false);
    uint32_t stored = 0, offset = 0;
    count = 0;
    if (!reader_.Read(&stored, 4) || !reader_.Read(&offset, 4))
        return nullptr;
    stored = SwapBytes32(stored);
    offset = SwapBytes32(offset);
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

void SwappedReadPass::VisitObjectRefTyped(ObjectId& field) {
    StoredReference reference{0, 0};
    if (!reader_.Read(&reference.fileId, 4) || !reader_.Read(&reference.pathId, 4))
        return;
    reference.fileId = static_cast<int32_t>(SwapBytes32(static_cast<uint32_t>(reference.fileId)));
    reference.pathId = static_cast<int32_t>(SwapBytes32(static_cast<uint32_t>(reference.pathId)));
    field = MapsReferences() ? MapStoredReferenceToId(reference) : reference.fileId;
}

/*
 * Reads counts, out-of-line descriptors and object references for both byte orders. Stored words
 * pass through ReadWord, so the order is settled in one place, and sizes are checked by the reader
 * before a caller gets them. The reader holds the failure state that all these methods share.
 */
#include "services/serialization/binary_read_pass.h"

#include "services/serialization/byte_swap.h"

template <bool Swapped> bool BinaryReadPass<Swapped>::ReadWord(uint32_t& word) {
    if (!reader_.Read(&word, 4))
        return false;
    // A 5 stored as 00 00 00 05 loads as 0x05000000 on a little-endian machine and becomes 5 here.
    if (Swapped)
        word = SwapBytes32(word);
    return true;
}

template <bool Swapped> bool BinaryReadPass<Swapped>::ReadArrayCount(uint32_t& count, uint32_t elementSize) {
    uint32_t stored = 0;
    count = 0;
    if (!ReadWord(stored) || !reader_.CheckCount(stored, elementSize))
        return false;
    count = stored;
    return true;
}

template <bool Swapped>
const void* BinaryReadPass<Swapped>::ReadOutOfLineArray(uint32_t& count, uint32_t elementSize) {
    // The flag is cleared before anything can fail, so it announces one array and not the next.
    reader_.SetOutOfLine(false);
    uint32_t stored = 0, offset = 0;
    count = 0;
    if (!ReadWord(stored) || !ReadWord(offset))
        return nullptr;
    // In 32 bits, 0x40000000 elements of 4 bytes would wrap to 0 and pass as an empty array.
    const uint64_t bytes = static_cast<uint64_t>(stored) * elementSize;
    if (bytes > 0xFFFFFFFFull) {
        reader_.Fail("an out-of-line array is too large");
        return nullptr;
    }
    const void* data = reader_.ReadOutOfLine(offset, static_cast<uint32_t>(bytes));
    // Null data alone does not mean failure, since an empty array gives null too; the reader's
    // state tells them apart.
    if (reader_.Failed())
        return nullptr;
    count = stored;
    return data;
}

template <bool Swapped> void BinaryReadPass<Swapped>::VisitObjectRefTyped(ObjectId& field) {
    uint32_t fileId = 0, pathId = 0;
    if (!ReadWord(fileId) || !ReadWord(pathId))
        return;
    const StoredReference reference{static_cast<int32_t>(fileId), static_cast<int32_t>(pathId)};
    // Both words are consumed even when only the first is used, which keeps the cursor on the next
    // pair.
    field = MapsReferences() ? MapStoredReferenceToId(reference) : reference.fileId;
}

template <bool Swapped>
void BinaryReadPass<Swapped>::VisitObjectRefVector(std::vector<ObjectId>& ids, uint32_t /*flags*/) {
    if (reader_.OutOfLine()) {
        uint32_t count = 0;
        ReadOutOfLineArray(count, static_cast<uint32_t>(sizeof(ObjectId)));
        return;
    }
    uint32_t count = 0;
    if (!ReadArrayCount(count, static_cast<uint32_t>(sizeof(StoredReference))))
        return;
    ids.assign(count, 0);
    for (ObjectId& id : ids)
        VisitObjectRefTyped(id);
}

// The member bodies are visible only here, so these two instantiations supply the code that the
// header's extern declarations refer to.
template class BinaryReadPass<false>;
template class BinaryReadPass<true>;

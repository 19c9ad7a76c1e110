/*
 * Reads an array as one block and then reverses each element in place.
 */
#include "services/serialization/swapped_read_pass.h"

bool SwappedReadPass::ReadSwappedArray(void* data, uint32_t count, uint32_t elementSize) {
    // Formed in 64 bits so that the comparison sees the true size before the cast narrows it.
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

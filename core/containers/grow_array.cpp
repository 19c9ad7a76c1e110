#include "core/containers/grow_array.h"

bool GrowArrayByteSize(uint32_t count, uint32_t elementSize, uint32_t* bytes) {
    if (count > kGrowArrayCapacityMask) {
        return false; // bit 31 of the capacity is the borrowed mark
    }
    uint64_t total = static_cast<uint64_t>(count) * elementSize;
    if (total > 0xFFFFFFFFull) {
        return false;
    }
    *bytes = static_cast<uint32_t>(total);
    return true;
}

void GrowArrayReportOverflow(uint32_t count, uint32_t elementSize, int line) {
    // Formatted on the stack: a report about a failed growth must not allocate.
    char text[160];
    FormatBoundedArgs(text, sizeof(text),
                      "Growable array cannot hold %u elements of %u bytes: the size does not fit in 32 bits",
                      count, elementSize);
    LogMessage(text, 0, kGrowArraySourceName, line, kLogModeInternal, 0, 0);
}

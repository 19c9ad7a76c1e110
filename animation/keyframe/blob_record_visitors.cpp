/*
 * Supplies zeroed storage for blob records and settles the count two arrays share. Allocation
 * failure reaches the caller as null, so results must be checked before use.
 */
#include "animation/keyframe/blob_record_visitors.h"

#include <algorithm>
#include <string>

#include "services/log/log_service.h"

void* AllocateZeroedBlobRecord(PassBase& pass, uint32_t size, uint32_t alignment) {
    BlobAllocator* allocator = pass.GetBlobAllocator();
    if (allocator == nullptr) {
        LogMessage("A blob record is needed by a pass that has no blob allocator", 0,
                   "blob_record_visitors.cpp", __LINE__, kLogModeInternal, 0, 0);
        return nullptr;
    }
    void* record = allocator->Allocate(size, alignment);
    if (record != nullptr) {
        std::memset(record, 0, size);
    }
    return record;
}

void MendSharedCount(uint32_t& shared, uint32_t first, uint32_t second, const char* recordTypeName,
                     bool streamFailed) {
    // After a failed stream differing counts are no news, so only the report is skipped. The
    // smaller count is kept either way: 5 and 3 give 3, which keeps a loop over both arrays inside
    // the shorter one.
    if (first != second && !streamFailed) {
        const std::string text = FormatToString(
            "Two arrays of a %s that share one count were stored with %u and %u elements; %u are kept",
            recordTypeName, first, second, std::min(first, second));
        LogMessage(text.c_str(), 0, "blob_record_visitors.cpp", __LINE__, kLogModeError, 0, 0);
    }
    shared = std::min(first, second);
}

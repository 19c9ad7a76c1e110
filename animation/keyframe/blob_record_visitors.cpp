#include "animation/keyframe/blob_record_visitors.h"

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

std::string SharedCountMismatchText(uint32_t first, uint32_t second, const char* recordTypeName) {
    return FormatToString("two arrays of a %s that share one count were stored with %u and %u elements",
                          recordTypeName, first, second);
}

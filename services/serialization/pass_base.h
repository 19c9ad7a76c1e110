#pragma once
// What every serialization pass carries: its transfer flags and the blob allocator that relocatable
// blob records are taken from while the pass runs (null when the pass is not reading a blob).

#include <cstdint>

#include "services/serialization/transfer_flags.h"

class BlobAllocator;

class PassBase {
public:
    explicit PassBase(uint32_t transferFlags) : transferFlags_(transferFlags) {}

    uint32_t TransferFlags() const { return transferFlags_; }
    void SetTransferFlags(uint32_t flags) { transferFlags_ = flags; }
    bool MapsReferences() const { return (transferFlags_ & kTransferMapReferences) != 0; }
    bool SkipsOwnerBackReferences() const { return (transferFlags_ & kTransferSkipOwnerBackReferences) != 0; }

    BlobAllocator* GetBlobAllocator() const { return blobAllocator_; }
    void SetBlobAllocator(BlobAllocator* allocator) { blobAllocator_ = allocator; }

protected:
    uint32_t transferFlags_;
    BlobAllocator* blobAllocator_ = nullptr;
};

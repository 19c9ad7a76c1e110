/*
 * Gives allocators their ids and default statistics queries, which read counters kept up by the
 * inline block bookkeeping.
 */
#include "core/memory/base_allocator.h"

#include "core/memory/global_operators.h"

namespace {
// Ids start at 1 so that 0 never names an allocator in a block header.
int32_t gNextAllocatorId = 1;
} // namespace

// Ids follow construction order and are not handed out again after destruction.
BaseAllocator::BaseAllocator(const char* name) : name_(name), id_(gNextAllocatorId++) {}

BaseAllocator::~BaseAllocator() = default;

uint32_t BaseAllocator::GetRequestedBytes() const {
    return requestedBytes_;
}

uint32_t BaseAllocator::GetOverheadBytes() const {
    return overheadBytes_;
}

uint32_t BaseAllocator::GetReservedBytes() const {
    return reservedBytes_;
}

uint32_t BaseAllocator::GetUsedBytes() const {
    return requestedBytes_ + overheadBytes_;
}

bool BaseAllocator::DeallocateIfOwned(void* block) {
    // Contains and Deallocate are the derived class's own; a foreign block is left untouched.
    if (!Contains(block))
        return false;
    Deallocate(block);
    return true;
}

const char* BaseAllocator::GetName() const {
    return name_;
}

// Pairs with GlobalNew, which must have supplied the object's memory.
void BaseAllocator::operator delete(void* p) {
    GlobalDelete(p);
}

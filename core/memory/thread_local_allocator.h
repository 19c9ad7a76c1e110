#pragma once
// The memory system's default allocator: forwards every call to the calling thread's stack
// allocator, found in a thread-local slot. A thread without one contains nothing and has no
// statistics; the memory system then routes its categories to the fallback category.

#include "core/memory/base_allocator.h"
#include "services/os/os_shims.h"

class StackAllocator;

class ThreadLocalAllocator : public BaseAllocator {
public:
    // The slot reads null on the building thread afterwards.
    ThreadLocalAllocator(const char* name, OsTlsSlot slot);
    ~ThreadLocalAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* block, uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;
    bool Contains(const void* address) const override;
    uint32_t GetRequestedBytes() const override;
    uint32_t GetOverheadBytes() const override;
    uint32_t GetReservedBytes() const override;
    uint32_t GetBlockSize(const void* block) const override;

    OsTlsSlot Slot() const { return slot_; }
    StackAllocator* Current() const;

private:
    OsTlsSlot slot_;
};

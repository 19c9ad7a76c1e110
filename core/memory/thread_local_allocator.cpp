/*
 * Each call looks up the slot again, so one object serves a different StackAllocator on each
 * thread and holds no block state of its own. With an empty slot, pointers come back null, sizes
 * come back 0, and Deallocate does nothing.
 */
#include "core/memory/thread_local_allocator.h"

#include "core/memory/stack_allocator.h"

// The slot belongs to this object from here on, because the destructor frees it.
ThreadLocalAllocator::ThreadLocalAllocator(const char* name, OsTlsSlot slot)
    : BaseAllocator(name), slot_(slot) {
    OsTlsSet(slot_, nullptr);
}

ThreadLocalAllocator::~ThreadLocalAllocator() {
    // Only the calling thread's value is cleared; a StackAllocator is not deleted here.
    OsTlsSet(slot_, nullptr);
    OsTlsFree(slot_);
}

StackAllocator* ThreadLocalAllocator::Current() const {
    return static_cast<StackAllocator*>(OsTlsGet(slot_));
}

// The memory system routes a category here only while the thread has a stack allocator.
void* ThreadLocalAllocator::Allocate(uint32_t size, uint32_t alignment) {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->Allocate(size, alignment) : nullptr;
}

void* ThreadLocalAllocator::Reallocate(void* block, uint32_t size, uint32_t alignment) {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->Reallocate(block, size, alignment) : nullptr;
}

// A block must be released on the thread that allocated it, since another thread's slot leads to a
// different stack.
void ThreadLocalAllocator::Deallocate(void* block) {
    if (StackAllocator* stack = Current())
        stack->Deallocate(block);
}

bool ThreadLocalAllocator::Contains(const void* address) const {
    StackAllocator* stack = Current();
    return stack != nullptr && stack->Contains(address);
}

uint32_t ThreadLocalAllocator::GetRequestedBytes() const {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->GetRequestedBytes() : 0;
}

uint32_t ThreadLocalAllocator::GetOverheadBytes() const {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->GetOverheadBytes() : 0;
}

uint32_t ThreadLocalAllocator::GetReservedBytes() const {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->GetReservedBytes() : 0;
}

uint32_t ThreadLocalAllocator::GetBlockSize(const void* block) const {
    StackAllocator* stack = Current();
    return stack != nullptr ? stack->GetBlockSize(block) : 0;
}

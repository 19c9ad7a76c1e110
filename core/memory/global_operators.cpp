/*
 * Replaces the global new and delete operators so that ordinary C++ allocations go through the
 * memory system under the global-new category. Every allocating form ends in one helper, which
 * requests the block and reports a failure; the throwing forms then turn null into an exception,
 * while the others return it. Every delete form ends in GlobalDelete.
 */
#include "core/memory/global_operators.h"

#include <cstdint>

#include "core/memory/memory_system.h"
#include "core/memory/out_of_memory_exception.h"

namespace {

const char kGlobalNewSource[] = "global_new";
const char kGlobalNewArraySource[] = "global_new_array";

// Saturates instead of truncating: where size_t has 64 bits, 0x100000010 would otherwise shrink to
// a 16-byte request and succeed with a short block.
uint32_t Clamp32(size_t size) {
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

void* NewInGlobalCategory(size_t size, uint32_t alignment, const char* source) {
    // A zero-byte request becomes 4 bytes, so it still gets a block of its own.
    const uint32_t bytes = Clamp32(size == 0 ? 4 : size);
    // The flag leaves the handling of a failure to this function, which reports it just below.
    void* block = MemorySystem::Instance().AllocateBlock(bytes, alignment, kMemCategoryGlobalNew,
                                                         kMemAllocCallerHandlesFailure, source, 0);
    if (block == nullptr)
        ReportAllocationFailure(bytes, MemorySystem::RaiseAlignment(alignment), kMemCategoryGlobalNew, 0,
                                source);
    return block;
}

void* ThrowingNew(size_t size, uint32_t alignment, const char* source) {
    void* block = NewInGlobalCategory(size, alignment, source);
    // A throwing operator new may never answer null; the failure is already reported.
    if (block == nullptr)
        throw OutOfMemoryException(nullptr);
    return block;
}

} // namespace

// Unlike operator new this does not throw on a null block, so callers must check the answer.
void* GlobalNew(size_t size) {
    return NewInGlobalCategory(size, 4, kGlobalNewSource);
}

void* GlobalNewAlt(size_t size) {
    return NewInGlobalCategory(size, 4, kGlobalNewArraySource);
}

void* GlobalNewVariant(size_t size, const std::nothrow_t&) {
    // Zero bytes answers null here without asking the memory system, so null from this function
    // does not always mean failure.
    if (size == 0)
        return nullptr;
    return NewInGlobalCategory(size, 4, kGlobalNewSource);
}

void GlobalDelete(void* block) {
    // The size is not needed: the block and the category are all that is handed over.
    MemorySystem::Instance().DeallocateBlock(block, gMemCategoryGlobalDelete);
}

void* operator new(size_t size) {
    return ThrowingNew(size, 4, kGlobalNewSource);
}

void* operator new[](size_t size) {
    return ThrowingNew(size, 4, kGlobalNewArraySource);
}

// C++ wants a distinct non-null block for a zero-byte request, so 0 is asked as 1 byte here.
void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
    return GlobalNewVariant(size == 0 ? 1 : size, tag);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return GlobalNewVariant(size == 0 ? 1 : size, tag);
}

void* operator new(size_t size, std::align_val_t alignment) {
    // align_val_t is a scoped enum, so it needs the explicit cast before it is clamped to 32 bits.
    return ThrowingNew(size, Clamp32(static_cast<size_t>(alignment)), kGlobalNewSource);
}

void* operator new[](size_t size, std::align_val_t alignment) {
    return ThrowingNew(size, Clamp32(static_cast<size_t>(alignment)), kGlobalNewArraySource);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    // Goes straight to the helper, whose 4-byte minimum covers a zero size, so no substitution by
    // 1 is needed.
    return NewInGlobalCategory(size, Clamp32(static_cast<size_t>(alignment)), kGlobalNewSource);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewInGlobalCategory(size, Clamp32(static_cast<size_t>(alignment)), kGlobalNewArraySource);
}

// Scalar and array forms can share one path because both kinds of block come from the same
// AllocateBlock call.
void operator delete(void* block) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block) noexcept {
    GlobalDelete(block);
}
// The sized forms drop the size the compiler supplies.
void operator delete(void* block, size_t) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block, size_t) noexcept {
    GlobalDelete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    GlobalDelete(block);
}
// Aligned blocks need no separate release path, as their alignment was only an argument of the
// common request.
void operator delete(void* block, std::align_val_t) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    GlobalDelete(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    GlobalDelete(block);
}
// The language calls the nothrow forms when a constructor throws after the matching nothrow new
// succeeded; without them that block would not come back here.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GlobalDelete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GlobalDelete(block);
}

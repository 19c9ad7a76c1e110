/*
 * Routes each memory request to an allocator by its category, and sends a block back to the
 * allocator that holds it even when the caller names another category. The constructor places six
 * allocators and a map in static storage and fills a table from built-in category to allocator;
 * GetAllocator reads that table, then the map for user categories. When the category's allocator
 * does not hold a block, FindOwner searches the others and the C runtime's heap is tried last. A
 * thread's short-lived requests go to its own stack allocator between CreateThreadAllocator and
 * DestroyThreadAllocator, and to the fallback category's heap otherwise. Failed requests end in
 * ReportAllocationFailure unless the caller's flags decline the report.
 */
#include "core/memory/memory_system.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>

#include "core/memory/allocation_report.h"
#include "core/memory/base_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/pool_heap_allocator.h"
#include "core/memory/stack_allocator.h"
#include "core/memory/system_heap_ownership.h"
#include "core/memory/thread_identity.h"
#include "core/memory/thread_local_allocator.h"
#include "services/log/log_service.h"

namespace {

const char kSourceName[] = "memory_system.cpp";
constexpr int kFailureReportLine = 656;
// Characters reserved for the report up front, so that its appends need no further allocation
// while the text stays within this size.
constexpr size_t kFailureReportReserve = 30720;

// Pool size of the two general heaps.
constexpr uint32_t kMainPoolSize = 0x800000;

// Allocator names for reports. The pool heaps after the main one are named after the categories
// they serve.
const char* const kAllocatorNames[6] = {"ThreadLocal",    "MainHeap",    "Heap(5-9,11)",
                                        "Heap(12,19,33)", "Heap(37-39)", "Heap(50)"};

using UserCategoryMap = std::map<MemCategory, BaseAllocator*, std::less<MemCategory>,
                                 CategoryStlAllocator<std::pair<const MemCategory, BaseAllocator*>>>;

// The memory system, its allocators and the user-category map live here, placed once and never
// freed, so building them needs no heap.
constexpr size_t kStaticAreaBytes = sizeof(MemorySystem) + sizeof(ThreadLocalAllocator) +
                                    5 * sizeof(PoolHeapAllocator) + sizeof(UserCategoryMap) + 8 * 16;
// Eight objects are taken from this area: the system, the thread-local allocator, five pool heaps
// and the map. Rounding wastes at most 15 bytes on each, which the 8 * 16 spare bytes cover.
alignas(16) unsigned char gStaticArea[kStaticAreaBytes];
size_t gStaticAreaUsed = 0;

// Hands out the next piece of the static area, rounded up to 16 bytes so that the following piece
// stays aligned: a request for 40 bytes advances the offset by 48. An object newly placed here
// must also be counted in kStaticAreaBytes.
void* TakeStatic(size_t bytes) {
    void* place = gStaticArea + gStaticAreaUsed;
    gStaticAreaUsed += (bytes + 15) & ~static_cast<size_t>(15);
    return place;
}

UserCategoryMap& UserMap(void* map) {
    return *static_cast<UserCategoryMap*>(map);
}

} // namespace

// A friend of MemorySystem, because the constructor is private. The start guard runs first, so the
// main thread's id is set before any allocator is constructed.
struct MemorySystemBuilder {
    static MemorySystem* Build() {
        MemorySystemStartGuard();
        return new (TakeStatic(sizeof(MemorySystem))) MemorySystem();
    }
};

// Takes the calling thread as the main thread if no id is set yet; an id set earlier is kept.
void MemorySystemStartGuard() {
    if (MainThreadId() == 0)
        SetMainThreadId(OsCurrentThreadId());
}

MemorySystem* MemorySystem::instance_ = nullptr;

MemorySystem& MemorySystem::Build() {
    // instance_ stays null until the constructor has returned, so a call of Instance() during
    // construction would start a second build.
    if (instance_ == nullptr)
        instance_ = MemorySystemBuilder::Build();
    return *instance_;
}

MemorySystem::MemorySystem() : defaultAllocator_(nullptr), allocatorCount_(0) {
    for (BaseAllocator*& entry : allocators_)
        entry = nullptr;
    for (BaseAllocator*& entry : categoryTable_)
        entry = nullptr;

    ThreadLocalAllocator* threadLocal =
        new (TakeStatic(sizeof(ThreadLocalAllocator))) ThreadLocalAllocator(kAllocatorNames[0], OsTlsAlloc());
    AppendAllocator(threadLocal);
    // Must be set before the table is filled: the short-lived rows copy it, and the lookups
    // recognise those rows by comparing with this pointer.
    defaultAllocator_ = threadLocal;

    PoolHeapAllocator* mainHeap = new (TakeStatic(sizeof(PoolHeapAllocator)))
        PoolHeapAllocator(kMainPoolSize, 1024, kAllocatorNames[1]);
    AppendAllocator(mainHeap);
    // Every long-lived category starts on the main heap; the plans below then overwrite the rows
    // that have heaps of their own, so this loop has to run before them.
    for (int i = 0; i < kMemCategoryFirstShortLived; ++i)
        categoryTable_[i] = mainHeap;
    for (int i = kMemCategoryFirstShortLived; i < kMemCategoryBuiltInCount; ++i)
        categoryTable_[i] = defaultAllocator_;

    // Only the first count entries of categories are meaningful. The rest are zero, which is
    // itself a valid category, so reading them would reroute category 0.
    struct HeapPlan {
        uint32_t poolSize;
        MemCategory categories[6];
        int count;
    };
    const HeapPlan plans[4] = {
        {kMainPoolSize,
         {kMemCategory5, kMemCategory6, kMemCategory7, kMemCategory8, kMemCategory9, kMemCategory11},
         6},
        {0x1000000, {kMemCategory12, kMemCategory19, kMemCategory33}, 3},
        {0x800000, {kMemCategory37, kMemCategory38, kMemCategory39}, 3},
        {0x800000, {kMemCategory50}, 1},
    };
    PoolHeapAllocator* heaps[4];
    for (int i = 0; i < 4; ++i) {
        heaps[i] = new (TakeStatic(sizeof(PoolHeapAllocator)))
            PoolHeapAllocator(plans[i].poolSize, 0, kAllocatorNames[2 + i]);
        AppendAllocator(heaps[i]);
    }
    // For example, category 19 stands in plans[1], so its row moves from the main heap to
    // heaps[1], the allocator named "Heap(12,19,33)".
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < plans[i].count; ++c)
            categoryTable_[plans[i].categories[c]] = heaps[i];
    }

    // The map's nodes are charged to a built-in category, so allocating one never needs a lookup
    // in the map itself.
    userCategories_ = new (TakeStatic(sizeof(UserCategoryMap))) UserCategoryMap(
        std::less<MemCategory>(),
        CategoryStlAllocator<std::pair<const MemCategory, BaseAllocator*>>(kMemCategoryGlobalNew));
}

// The order of appending is the order in which FindOwner asks the allocators. Once all 16 places
// are taken, a further allocator is not entered.
void MemorySystem::AppendAllocator(BaseAllocator* allocator) {
    if (allocatorCount_ < kMaxAllocators)
        allocators_[allocatorCount_++] = allocator;
}

BaseAllocator* MemorySystem::DefaultAllocator() const {
    return defaultAllocator_;
}

BaseAllocator* MemorySystem::AllocatorAt(int index) const {
    return index >= 0 && index < kMaxAllocators ? allocators_[index] : nullptr;
}

// Built-in categories, 155 and negative values are ignored. A second call for the same category
// replaces the entry without deleting the earlier allocator, which FindOwner then no longer
// reaches through that entry.
void MemorySystem::SetUserCategoryAllocator(MemCategory category, BaseAllocator* allocator) {
    if (category <= kMemCategoryNone)
        return;
    UserMap(userCategories_)[category] = allocator;
}

BaseAllocator* MemorySystem::GetAllocator(MemCategory category) const {
    if (category >= 0 && category < kMemCategoryBuiltInCount) {
        BaseAllocator* allocator = categoryTable_[category];
        // The second test ends the recursion below: if the fallback category were itself routed to
        // the default allocator, it would be answered here instead of being looked up again
        // without end.
        if (allocator != defaultAllocator_ || category == gMemCategoryFallback)
            return allocator;
        // Reserved bytes of zero mean that the calling thread has no stack allocator. Category 91
        // on such a thread is looked up again as category 1 and gets the main heap.
        if (allocator->GetReservedBytes() != 0)
            return allocator;
        return GetAllocator(gMemCategoryFallback);
    }
    // Only negative values and 155 are stopped here, as 0 to 154 were answered above.
    if (category <= kMemCategoryNone)
        return nullptr;
    const UserCategoryMap& map = UserMap(userCategories_);
    auto found = map.find(category);
    return found != map.end() ? found->second : nullptr;
}

BaseAllocator* MemorySystem::FindOwner(const void* address) const {
    for (int i = 0; i < allocatorCount_; ++i) {
        if (allocators_[i] != nullptr && allocators_[i]->Contains(address))
            return allocators_[i];
    }
    for (const auto& entry : UserMap(userCategories_)) {
        if (entry.second != nullptr && entry.second->Contains(address))
            return entry.second;
    }
    return nullptr;
}

void* MemorySystem::AllocateZeroedBlock(uint32_t count, uint32_t elementSize, uint32_t alignment,
                                        MemCategory category, uint32_t flags, const char* file, int line) {
    // Multiplied in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in 32 bits and
    // pass for an empty request.
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes == 0)
        return nullptr;
    if (bytes > UINT32_MAX) {
        // The product wraps in 32 bits: no block could hold it.
        if ((flags & kMemAllocCallerHandlesFailure) == 0)
            ReportAllocationFailure(UINT32_MAX, RaiseAlignment(alignment), category, line, file);
        return nullptr;
    }
    // AllocateBlock reports its own failure, so a null result is passed on without a second
    // report.
    void* block = AllocateBlock(static_cast<uint32_t>(bytes), alignment, category, flags, file, line);
    if (block != nullptr)
        std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

void* MemorySystem::ReallocateBlock(void* block, uint32_t size, uint32_t alignment, MemCategory category,
                                    uint32_t flags, const char* file, int line) {
    const uint32_t raised = RaiseAlignment(alignment);
    BaseAllocator* allocator = GetAllocator(category);
    // A null block skips the owner search and is simply a new request to the category's allocator.
    // A block held elsewhere is resized by its owner, so it does not move to the heap of the
    // category named in the call.
    if (block != nullptr && (allocator == nullptr || !allocator->Contains(block))) {
        allocator = FindOwner(block);
        if (allocator == nullptr) {
            if (SystemHeapOwnsBlock(block))
                return std::realloc(block, size);
            ReportForeignBlock();
            return nullptr;
        }
    }
    // An alignment of 6 is raised to 8; one above 0x80000000 is raised to 0 and fails here without
    // asking the allocator. The report then shows the alignment the caller gave.
    void* result = allocator != nullptr && raised != 0 ? allocator->Reallocate(block, size, raised) : nullptr;
    if (result == nullptr && (flags & kMemAllocCallerHandlesFailure) == 0)
        ReportAllocationFailure(size, raised != 0 ? raised : alignment, category, line, file);
    return result;
}

// Reached when the category's allocator has refused the block. A block of category 5 freed as
// category 43 is refused by the main heap, then found in the heap of categories 5 to 9 and 11.
void MemorySystem::DeallocateUnowned(void* block) {
    if (BaseAllocator* owner = FindOwner(block))
        owner->Deallocate(block);
    else if (SystemHeapOwnsBlock(block))
        std::free(block);
    else
        ReportForeignBlock();
}

// A foreign address changes nothing, as in the pool heaps: it is reported and left alone.
void MemorySystem::ReportForeignBlock() {
    LogMessage("Memory system: the address is a block of no allocator and not of the C runtime's heap; it "
               "is left alone",
               0, kSourceName, kForeignBlockLine, kLogModeError, 0, 0);
}

void* MemorySystem::AllocateZeroed(uint32_t count, uint32_t elementSize, uint32_t alignment,
                                   MemCategory category, uint32_t flags, const char* file, int line) {
    return Instance().AllocateZeroedBlock(count, elementSize, alignment, category, flags, file, line);
}

void* MemorySystem::Reallocate(void* block, uint32_t size, uint32_t alignment, MemCategory category,
                               uint32_t flags, const char* file, int line) {
    return Instance().ReallocateBlock(block, size, alignment, category, flags, file, line);
}

void* AllocateInCategory(uint32_t size, MemCategory category, const char* file, int line) {
    return MemorySystem::Allocate(size, 4, category, 0, file, line);
}

void MemorySystem::CreateThreadAllocator(uint32_t stackSize) {
    MemorySystem& system = Instance();
    ThreadLocalAllocator* threadLocal = static_cast<ThreadLocalAllocator*>(system.defaultAllocator_);
    // A thread that already has a stack allocator keeps it, whatever size is asked for now.
    if (threadLocal->GetReservedBytes() != 0)
        return;
    // GlobalNew answers null instead of throwing, so a failure here leaves the thread on the
    // fallback heap.
    void* place = GlobalNew(sizeof(StackAllocator));
    StackAllocator* stack =
        place != nullptr ? new (place) StackAllocator(stackSize, threadLocal->GetName()) : nullptr;
    // A stack allocator without a buffer would serve nothing: the thread keeps falling back.
    if (stack != nullptr && stack->Capacity() == 0) {
        delete stack;
        stack = nullptr;
    }
    OsTlsSet(threadLocal->Slot(), stack);
}

void MemorySystem::DestroyThreadAllocator() {
    MemorySystem& system = Instance();
    ThreadLocalAllocator* threadLocal = static_cast<ThreadLocalAllocator*>(system.defaultAllocator_);
    StackAllocator* stack = static_cast<StackAllocator*>(OsTlsGet(threadLocal->Slot()));
    // The slot is cleared before the delete, so the thread no longer finds the stack allocator
    // while it is being destroyed. For a thread without one, the delete of null does nothing.
    OsTlsSet(threadLocal->Slot(), nullptr);
    delete stack;
}

namespace {
// Set while a thread builds a failure report: an allocation failing inside the report must not
// start another report.
thread_local bool tReportingFailure = false;

// A constant text, so that logging it needs no string to be built when memory has already run out.
const char kReportFailedLine[] =
    "Memory system: an allocation failed and its failure report could not be built\n";
} // namespace

void ReportAllocationFailure(uint32_t size, uint32_t alignment, MemCategory category, int line,
                             const char* file) {
    MemorySystem::Instance();
    // The report's own strings allocate through the memory system, so a failure among them comes
    // back here on the same thread and must stop at the fixed line.
    if (tReportingFailure) {
        LogSink(kReportFailedLine);
        return;
    }
    tReportingFailure = true;
    // Nothing thrown while building the report may leave this function: its callers go on to
    // answer null, and the flag below has to be cleared.
    try {
        CoreString report{CategoryStlAllocator<char>(kMemCategoryFormattedText)};
        report.reserve(kFailureReportReserve);
        report += "Memory system: allocation failed\n";
        CoreString text{CategoryStlAllocator<char>(kMemCategoryFormattedText)};
        FormatString(text, "  Could not allocate %u bytes with alignment %u in category %s\n", size,
                     alignment, MemCategoryName(category));
        report += text;
        FormatString(text, "  Requested at line %d of %s\n", line, file != nullptr ? file : "(unknown)");
        report += text;
        AppendAllocatorStats(report);
        LogSink(report.c_str());
        LogMessage(report.c_str(), 0, kSourceName, kFailureReportLine, kLogModeInternal, 0, 0);
    } catch (...) {
        LogSink(kReportFailedLine);
    }
    // Reached after success and after a caught exception alike. Left set, the flag would reduce
    // every later failure on this thread to the fixed line.
    tReportingFailure = false;
}

/*
 * Exercises the memory system from category routing down to the heaps, and the helpers built on
 * it: global operators, STL allocator, temporary arrays, tracked malloc and the failure report.
 * Most tests allocate through the static MemorySystem calls, then ask FindOwner, the byte and
 * block counters or a LogCapture what happened. The system is one shared instance, so tests
 * compare counters with a value taken beforehand or use a heap of their own. Tests that create a
 * thread allocator do so on a separate thread, and heaps registered for user categories are static
 * because the system keeps pointing at them.
 */
#include "core/memory/memory_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/memory/allocation_report.h"
#include "core/memory/base_allocator.h"
#include "core/memory/category_stl_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/pool_heap_allocator.h"
#include "core/memory/stack_allocator.h"
#include "core/memory/system_heap_ownership.h"
#include "core/memory/temp_array.h"
#include "core/memory/thread_identity.h"
#include "core/memory/thread_local_allocator.h"
#include "core/memory/tracked_malloc.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

MemorySystem& System() {
    return MemorySystem::Instance();
}

constexpr uint32_t kImpossible = 0xFFFFFF00u; // no allocator can serve it
// User categories: the first is given an allocator by a test, the second never is.
constexpr MemCategory kUserCategory = 300;
constexpr MemCategory kUnmappedUserCategory = 400;

// Failure reports are recognised by the line, mode and file name they are logged with, so these
// values must match the logging call in memory_system.cpp.
size_t FailureReports(const LogCapture& capture) {
    return capture.CountAt(656, 0x8011, "memory_system.cpp");
}

TEST(MemorySystem, BuildsSixAllocatorsAndRoutesCategories) {
    MemorySystem& ms = System();
    ASSERT_EQ(ms.AllocatorCount(), 6);
    EXPECT_EQ(ms.AllocatorAt(0), ms.DefaultAllocator());
    // One past the last index answers null.
    EXPECT_EQ(ms.AllocatorAt(6), nullptr);
    struct Route {
        MemCategory category;
        int allocator;
    };
    // The routes are spelled out because neighbouring numbers need not share a heap: 10 goes to
    // allocator 1 while 11 goes to 2 and 12 to 3.
    for (const Route r : {Route{kMemCategory0, 1}, Route{kMemCategoryTempArray, 1}, Route{kMemCategory5, 2},
                          Route{kMemCategory11, 2}, Route{kMemCategory10, 1}, Route{kMemCategory12, 3},
                          Route{kMemCategory19, 3}, Route{kMemCategory33, 3}, Route{kMemCategory37, 4},
                          Route{kMemCategory39, 4}, Route{kMemCategory50, 5}, Route{kMemCategory76, 1}})
        EXPECT_EQ(ms.GetAllocator(r.category), ms.AllocatorAt(r.allocator)) << r.category;
    // Neither the none value nor a user category without an allocator is redirected to a fallback
    // here; callers get null.
    EXPECT_EQ(ms.GetAllocator(kMemCategoryNone), nullptr);
    EXPECT_EQ(ms.GetAllocator(kUnmappedUserCategory), nullptr);
    // The system's own categories always reach a real heap.
    for (MemCategory c : {gMemCategoryFallback, gMemCategoryGlobalDelete, gMemCategoryStackOverflow,
                          gMemCategoryTempArray, kMemCategoryGlobalNew}) {
        ASSERT_NE(ms.GetAllocator(c), nullptr);
        EXPECT_NE(ms.GetAllocator(c), ms.DefaultAllocator()) << c;
    }
    EXPECT_STREQ(MemCategoryName(kMemCategoryString), "String");
    EXPECT_STREQ(MemCategoryName(kMemCategoryNone), MemCategoryName(kUserCategory));
}

// An alignment as requested and the value it must be raised to: the next multiple of four, with 0
// becoming 4.
struct AlignmentCase {
    uint32_t requested;
    uint32_t raised;
};

class MemorySystemAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(MemorySystemAlignment, RaisesToAMultipleOfFourAndHonoursIt) {
    const AlignmentCase c = GetParam();
    EXPECT_EQ(MemorySystem::RaiseAlignment(c.requested), c.raised);
    for (uint32_t size : {1u, 13u, 100u, 3000u}) {
        void* p = MemorySystem::Allocate(size, c.requested, kMemCategory0, 0, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        // Checked against the raised value, so a request for 6 must give a multiple of 8. The
        // remainder is used because 12 and 20 are not powers of two and a bit mask would not work
        // for them.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.raised, 0u) << size;
        MemorySystem::Deallocate(p, kMemCategory0);
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, MemorySystemAlignment,
                         ::testing::Values(AlignmentCase{1, 4}, AlignmentCase{3, 4}, AlignmentCase{4, 4},
                                           AlignmentCase{6, 8}, AlignmentCase{12, 12}, AlignmentCase{16, 16},
                                           AlignmentCase{20, 20}, AlignmentCase{0, 4}));

TEST(MemorySystem, SizeZeroAnswersNullWithoutReport) {
    LogCapture capture;
    EXPECT_EQ(MemorySystem::Allocate(0, 4, kMemCategory0, 0, __FILE__, __LINE__), nullptr);
    // A count of zero makes the product zero even though the element size is 8.
    EXPECT_EQ(MemorySystem::AllocateZeroed(0, 8, 4, kMemCategory0, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(capture.Count(), 0u);
}

TEST(MemorySystem, FailureReportNamesTheRequestAndEveryAllocator) {
    LogCapture capture;
    // Alignment 6 is asked for, but the report is expected to show 8, the raised value.
    EXPECT_EQ(MemorySystem::Allocate(kImpossible, 6, kMemCategory7, 0, "some_caller.cpp", 4321), nullptr);
    ASSERT_EQ(FailureReports(capture), 1u);
    std::string text;
    // Exactly one failure report was asserted above, so the entry found here is the one to
    // inspect.
    for (const CapturedLog& e : capture.Entries()) {
        if (e.line == 656)
            text = e.text;
    }
    for (const std::string& part : {std::to_string(kImpossible), std::string("alignment 8"),
                                    std::string(MemCategoryName(kMemCategory7)), std::string("4321"),
                                    std::string("some_caller.cpp"), std::string("Allocator stats:\n")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    for (int i = 0; i < System().AllocatorCount(); ++i)
        EXPECT_NE(text.find(System().AllocatorAt(i)->GetName()), std::string::npos) << i;
    // The request must be described before the allocator statistics.
    EXPECT_LT(text.find("some_caller.cpp"), text.find("Allocator stats:"));
}

// The flag silences the report but not the failure: the caller still gets null. A failed
// Reallocate leaves the old block alone, so p is used again after each attempt and released at the
// end.
TEST(MemorySystem, CallerHandledFailuresAreSilent) {
    LogCapture capture;
    EXPECT_EQ(MemorySystem::Allocate(kImpossible, 4, kMemCategory0, kMemAllocCallerHandlesFailure, "f", 1),
              nullptr);
    void* p = MemorySystem::Allocate(16, 4, kMemCategory0, 0, "f", 1);
    EXPECT_EQ(
        MemorySystem::Reallocate(p, kImpossible, 4, kMemCategory0, kMemAllocCallerHandlesFailure, "f", 1),
        nullptr);
    EXPECT_EQ(capture.Count(), 0u);
    // The same request without the flag is reported, which shows that the flag caused the silence
    // above.
    EXPECT_EQ(MemorySystem::Reallocate(p, kImpossible, 4, kMemCategory0, 0, "f", 1), nullptr);
    EXPECT_EQ(FailureReports(capture), 1u);
    MemorySystem::Deallocate(p, kMemCategory0); // the old block is still valid
}

TEST(MemorySystem, WrappingSizesFailInsteadOfGivingShortBlocks) {
    struct Case {
        const char* what;
        void* (*attempt)();
    };
    // Each request overflows 32 bits at a different step. 0x10000 * 0x10001 would wrap to 0x10000,
    // 0xFFFFFFF8 + 4 + 11 to 7, and 0xFFFFFFFE + 4 to 2; rounding alignment 0xFFFFFFFF up to a
    // multiple of four would wrap to 0. A wrapped size would be easy to serve and far too short
    // for the caller.
    const Case cases[] = {
        {"count x size",
         [] { return MemorySystem::AllocateZeroed(0x10000, 0x10001, 4, kMemCategory0, 0, "f", 1); }},
        {"size + alignment + 11",
         [] { return MemorySystem::Allocate(0xFFFFFFF8u, 4, kMemCategory0, 0, "f", 1); }},
        {"raised alignment",
         [] { return MemorySystem::Allocate(16, 0xFFFFFFFFu, kMemCategory0, 0, "f", 1); }},
        {"stack need",
         [] {
             StackAllocator stack(256, "s");
             return stack.Allocate(0xFFFFFFF4u, 8);
         }},
        {"tracked size + 4", [] { return TrackedMalloc(0xFFFFFFFEu); }},
        {"temp array bytes",
         [] {
             // 0x40000000 doubles need 2^33 bytes, which wraps to 0. The array is gone once the
             // lambda returns, so its pointer is good for the null check alone.
             TempArray<double> array(0x40000000u);
             return static_cast<void*>(array.data());
         }},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(c.attempt(), nullptr) << c.what;
    }
    // The byte count saturates at the largest value instead of wrapping, so the allocation that
    // follows is bound to fail.
    EXPECT_EQ(TempArrayBytes(0x40000000u, 8, 4), UINT32_MAX);
}

TEST(MemorySystem, ZeroedAllocationIsZero) {
    // Fills and frees a block of the same 400 bytes first; if the heap hands that memory out
    // again, the 0xCC bytes would show up unless they are cleared.
    uint8_t* dirty = static_cast<uint8_t*>(MemorySystem::Allocate(400, 4, kMemCategory0, 0, "f", 1));
    std::memset(dirty, 0xCC, 400);
    MemorySystem::Deallocate(dirty, kMemCategory0);
    uint8_t* p = static_cast<uint8_t*>(MemorySystem::AllocateZeroed(100, 4, 4, kMemCategory0, 0, "f", 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(p[i], 0);
    MemorySystem::Deallocate(p, kMemCategory0);
}

TEST(MemorySystem, WrongCategoryAndSystemHeapBlocksAreFreedByTheirOwner) {
    BaseAllocator* ownHeap = System().GetAllocator(kMemCategory5);
    const uint32_t before = ownHeap->GetRequestedBytes();
    void* p = MemorySystem::Allocate(64, 4, kMemCategory5, 0, "f", 1);
    EXPECT_EQ(System().FindOwner(p), ownHeap);
    // The category names a different allocator, so the block has to be traced to its real owner by
    // address. The byte counter returning to its old value proves that the right heap took it
    // back.
    MemorySystem::Deallocate(p, kMemCategory0); // category of another allocator
    EXPECT_EQ(ownHeap->GetRequestedBytes(), before);

    LogCapture capture;
    void* sys = std::malloc(32);
    EXPECT_EQ(System().FindOwner(sys), nullptr);
    // No allocator owns this block, so it must be resized where it came from; the capture also
    // checks that this logs nothing.
    sys = MemorySystem::Reallocate(sys, 64, 4, kMemCategory0, 0, "f", 1); // the system heap's realloc
    ASSERT_NE(sys, nullptr);
    MemorySystem::Deallocate(sys, kMemCategory0); // the system heap's free
    EXPECT_EQ(capture.Count(), 0u);

    // A null block makes Reallocate act as a plain allocation from the given category.
    void* fresh = MemorySystem::Reallocate(nullptr, 48, 4, kMemCategory0, 0, "f", 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(System().FindOwner(fresh)->GetBlockSize(fresh), 48u);
    MemorySystem::Deallocate(fresh, kMemCategory0);
}

// A heap whose pools are small enough that a block of a few kilobytes is dedicated and the release
// of a pool's only block gives the pool back. It lives as long as the user-category map.
constexpr MemCategory kSmallHeapCategory = 301;

// Built on the first call. Later calls register the same address again, so a test may call this at
// any point.
PoolHeapAllocator& SmallHeap() {
    static PoolHeapAllocator heap(0x10000, 0, "small heap");
    System().SetUserCategoryAllocator(kSmallHeapCategory, &heap);
    return heap;
}

// The counters of a heap at one moment. Comparing two snapshots shows whether a rejected call
// changed any of them.
struct HeapState {
    uint32_t requested;
    uint32_t reserved;
    int32_t blocks;
    int pools;
    bool operator==(const HeapState& o) const {
        return requested == o.requested && reserved == o.reserved && blocks == o.blocks && pools == o.pools;
    }
};

HeapState StateOf(const PoolHeapAllocator& heap) {
    return {heap.GetRequestedBytes(), heap.GetReservedBytes(), heap.GetBlockCount(), heap.PoolCount()};
}

// Counts the reports about blocks that no heap owns, which are logged under a line constant of
// their own.
size_t ForeignReports(const LogCapture& capture) {
    return capture.CountAt(MemorySystem::kForeignBlockLine, kLogModeError, "memory_system.cpp");
}

TEST(MemorySystem, AddressesThatNoHeapOwnsAreReportedOnceAndChangeNothing) {
    PoolHeapAllocator& heap = SmallHeap();
    // 0x20000 bytes is twice the 0x10000 pool size, so no pool of this heap can hold the block.
    uint8_t* dedicated =
        static_cast<uint8_t*>(MemorySystem::Allocate(0x20000, 4, kSmallHeapCategory, 0, "f", 1));
    ASSERT_NE(dedicated, nullptr);
    ASSERT_EQ(heap.FindPool(dedicated), nullptr); // larger than a pool: a dedicated block
    // The pattern is checked at the end to show that the rejected calls did not write into the
    // live block.
    std::memset(dedicated, 0x5A, 0x20000);
    uint32_t onStack[4] = {};
    // Each case makes a bad address from the live dedicated block, from the stack array or from a
    // block it allocates and frees itself.
    struct Case {
        const char* what;
        void* (*address)(uint8_t* dedicated, uint32_t* onStack);
    };
    // Each address is made right before it is released, so nothing reuses freed memory between.
    const Case cases[] = {
        {"inside a dedicated block", [](uint8_t* d, uint32_t*) -> void* { return d + 16; }},
        {"a dedicated block released before",
         [](uint8_t*, uint32_t*) {
             void* gone = MemorySystem::Allocate(0x20000, 4, kSmallHeapCategory, 0, "f", 1);
             MemorySystem::Deallocate(gone, kSmallHeapCategory);
             return gone;
         }},
        {"the last block of a released pool",
         [](uint8_t*, uint32_t*) {
             // The small heap has no other pool block at this point, so this one opens a pool and
             // its release empties it.
             void* last = MemorySystem::Allocate(64, 4, kSmallHeapCategory, 0, "f", 1);
             EXPECT_NE(SmallHeap().FindPool(last), nullptr);
             MemorySystem::Deallocate(last, kSmallHeapCategory);
             EXPECT_EQ(SmallHeap().FindPool(last), nullptr); // the pool went with its last block
             return last;
         }},
        {"stack memory", [](uint8_t*, uint32_t* stack) -> void* { return stack + 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        void* address = c.address(dedicated, onStack);
        // Making the address must be silent, or the counts below would include its messages.
        ASSERT_EQ(capture.Count(), 0u);
        // Taken after the address is made, because some cases allocate and free on this heap to
        // make it.
        const HeapState before = StateOf(heap);
        MemorySystem::Deallocate(address, kSmallHeapCategory);
        EXPECT_EQ(ForeignReports(capture), 1u);
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_EQ(StateOf(heap), before);
        // Under a category of another allocator the owner search fails the same way.
        MemorySystem::Deallocate(address, 0);
        // The capture lives for the whole case, so the counts add up: one report for each of the
        // two releases and one for the resize.
        EXPECT_EQ(ForeignReports(capture), 2u);
        // Resizing an unowned address must answer null: its size is unknown, so nothing could be
        // copied from it.
        EXPECT_EQ(MemorySystem::Reallocate(address, 32, 4, kSmallHeapCategory, 0, "f", 1), nullptr);
        EXPECT_EQ(ForeignReports(capture), 3u);
        EXPECT_EQ(capture.Count(), 3u);
        EXPECT_EQ(StateOf(heap), before);
    }
    // Samples one byte in every 4096, 32 in all, across the block.
    for (int i = 0; i < 0x20000; i += 0x1000)
        ASSERT_EQ(dedicated[i], 0x5A) << i;
    MemorySystem::Deallocate(dedicated, kSmallHeapCategory);
    // With the dedicated block gone the heap must be empty, so none of the cases left a block or a
    // pool behind.
    EXPECT_EQ(heap.GetBlockCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
}

TEST(MemorySystem, BlocksOfTheCRuntimeHeapAreStillFreedAndResizedThere) {
    LogCapture capture;
    void* block = std::malloc(48);
    ASSERT_TRUE(SystemHeapOwnsBlock(block));
    // The category names one of the system's heaps, yet the block came from malloc and has to go
    // back there.
    MemorySystem::Deallocate(block, kMemCategoryGlobalNew);
    EXPECT_FALSE(SystemHeapOwnsBlock(block)); // freed, not kept
    void* grown = MemorySystem::Reallocate(std::malloc(16), 4000, 4, 0, 0, "f", 1);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(SystemHeapOwnsBlock(grown));
    // The global delete path must also recognise a malloc block; it is given no category at all.
    GlobalDelete(grown);
    EXPECT_FALSE(SystemHeapOwnsBlock(grown));
    EXPECT_EQ(capture.Count(), 0u);
}

TEST(SystemHeapOwnership, OnlyTheStartOfALiveBlockIsOwned) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(64));
    // The returned address lies four bytes past the start of the malloc block, so it must not
    // count as the start of one.
    void* tracked = TrackedMalloc(64); // behind a size word, as every allocator's memory is
    int local = 0;
    struct Case {
        const char* what;
        const void* address;
        bool owned;
    };
    const Case cases[] = {
        {"a live block", block, true},
        {"inside a live block", block + 8, false},
        {"a tracked block", tracked, false},
        {"stack memory", &local, false},
        {"static memory", &kSmallHeapCategory, false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemHeapOwnsBlock(c.address), c.owned) << c.what;
    TrackedFree(tracked);
    std::free(block);
}

TEST(MemorySystem, UserCategoriesAreLookedUpAndSearched) {
    static PoolHeapAllocator userHeap(0x10000, 0, "user heap"); // lives as long as the map
    System().SetUserCategoryAllocator(kUserCategory, &userHeap);
    void* p = MemorySystem::Allocate(40, 4, kUserCategory, 0, "f", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(userHeap.Contains(p));
    EXPECT_EQ(System().FindOwner(p), &userHeap);
    // Released under a built-in category, so the owner search must also cover the allocators
    // registered for user categories.
    MemorySystem::Deallocate(p, kMemCategory0);
    EXPECT_EQ(userHeap.GetBlockCount(), 0);
}

TEST(MemorySystem, ThreadAllocatorServesShortLivedCategoriesOnItsThread) {
    // Runs on a new thread, which starts without a stack allocator; the stages before, during and
    // after having one can then be checked in order.
    std::thread([] {
        MemorySystem& ms = System();
        BaseAllocator* fallback = ms.GetAllocator(gMemCategoryFallback);
        EXPECT_EQ(ms.GetAllocator(kMemCategory100), fallback);
        // Without a stack the default allocator owns nothing and its counters read zero; the
        // address of ms serves as an arbitrary pointer.
        EXPECT_FALSE(ms.DefaultAllocator()->Contains(&ms));
        EXPECT_EQ(ms.DefaultAllocator()->GetRequestedBytes(), 0u);
        EXPECT_EQ(ms.DefaultAllocator()->GetReservedBytes(), 0u);
        // Allocated before the stack exists, so it comes from the fallback heap. It is kept to be
        // released later, when its category routes elsewhere.
        void* early = MemorySystem::Allocate(32, 4, kMemCategory100, 0, "f", 1);
        EXPECT_TRUE(fallback->Contains(early));

        MemorySystem::CreateThreadAllocator(0x4000);
        MemorySystem::CreateThreadAllocator(0x8000); // already has one: nothing happens
        // Current answers for the calling thread. The cast relies on the default allocator being a
        // ThreadLocalAllocator.
        auto* threadLocal = static_cast<ThreadLocalAllocator*>(ms.DefaultAllocator());
        StackAllocator* stack = threadLocal->Current();
        ASSERT_NE(stack, nullptr);
        // The first size is kept, so the second call neither replaced nor enlarged the stack.
        EXPECT_EQ(stack->Capacity(), 0x4000u);
        EXPECT_EQ(ms.GetAllocator(kMemCategory100), ms.DefaultAllocator());
        void* p = MemorySystem::Allocate(32, 4, kMemCategory100, 0, "f", 1);
        EXPECT_TRUE(stack->Contains(p));
        EXPECT_EQ(ms.DefaultAllocator()->GetRequestedBytes(), 32u);
        EXPECT_EQ(ms.FindOwner(p), ms.DefaultAllocator());
        MemorySystem::Deallocate(early, kMemCategory100); // not on the stack: found in its owner
        MemorySystem::Deallocate(p, kMemCategory100);
        // Only p was placed on the stack, so releasing it leaves no top block; the stack is empty
        // before it is destroyed.
        EXPECT_EQ(stack->Top(), nullptr);
        MemorySystem::DestroyThreadAllocator();
        EXPECT_EQ(threadLocal->Current(), nullptr);
        // Routing follows the presence of the stack: once it is gone, the category goes to the
        // fallback again.
        EXPECT_EQ(ms.GetAllocator(kMemCategory100), fallback);

        // A stack whose buffer cannot be obtained is not kept: the thread falls back.
        MemorySystem::CreateThreadAllocator(0xFFFFFFFFu);
        EXPECT_EQ(threadLocal->Current(), nullptr);
        EXPECT_EQ(ms.GetAllocator(kMemCategory100), fallback);
    }).join();
}

TEST(MemorySystem, MainThreadIsRecorded) {
    EXPECT_NE(MainThreadId(), 0u);
    EXPECT_TRUE(IsMainThread());
    // Starts as true so that the check fails if the thread never stores its answer. The join makes
    // the value safe to read afterwards.
    bool otherIsMain = true;
    std::thread([&] { otherIsMain = IsMainThread(); }).join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_TRUE(IsCurrentThread(OsCurrentThreadId()));
}

TEST(GlobalOperators, ZeroSizesFailuresAndExceptions) {
    // Size zero still gives a distinct block here, four bytes long, while the nothrow variant
    // further down answers null for it.
    void* p = GlobalNew(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(System().FindOwner(p)->GetBlockSize(p), 4u);
    EXPECT_EQ(System().FindOwner(p), System().GetAllocator(kMemCategoryGlobalNew));
    GlobalDelete(p);
    EXPECT_EQ(GlobalNewVariant(0, std::nothrow), nullptr);
    GlobalDelete(nullptr);

    LogCapture capture;
    // These two functions answer null on failure and do not throw, and each failure is reported.
    EXPECT_EQ(GlobalNew(kImpossible), nullptr);
    EXPECT_EQ(GlobalNewAlt(kImpossible), nullptr);
    EXPECT_EQ(FailureReports(capture), 2u);
    // volatile hides the constant from the compiler, so it cannot judge the size at compile time
    // or drop the new and delete pair.
    volatile size_t impossible = kImpossible;
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::nothrow), nullptr);
    bool thrown = false;
    try {
        void* never = ::operator new(impossible);
        ::operator delete(never);
    } catch (const std::bad_alloc& e) {
        // The handler takes std::bad_alloc, as ordinary callers would; the cast then checks that
        // the object is the memory system's own exception type, giving null if it is not.
        thrown = dynamic_cast<const OutOfMemoryException*>(&e) != nullptr && e.what() != nullptr;
    }
    EXPECT_TRUE(thrown);

    // An alignment of 64 is above what plain operator new guarantees on common platforms, so this
    // goes through the aligned form of new and delete.
    struct alignas(64) Wide {
        char bytes[64];
    };
    Wide* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
    int* i = new int(7);
    EXPECT_EQ(System().FindOwner(i), System().GetAllocator(kMemCategoryGlobalNew));
    delete i;
}

TEST(CategoryStlAllocator, ContainersChargeTheirCategory) {
    // 200 characters do not fit the string's internal buffer, so the text is in an allocated block
    // whose owner can be looked up.
    CoreString s(200, 'x');
    EXPECT_EQ(s.get_allocator().category(), kMemCategoryString);
    EXPECT_EQ(System().FindOwner(s.data()), System().GetAllocator(kMemCategoryString));
    CoreVector<double> v{CategoryStlAllocator<double>(kMemCategory5)};
    v.resize(100, 1.5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 8, 0u);
    EXPECT_EQ(System().FindOwner(v.data()), System().GetAllocator(kMemCategory5));
    LogCapture capture;
    CoreVector<char> huge;
    // The container compares the size with its own limit before it asks the allocator, hence a
    // length error and no failure report. The smaller size below passes that check and fails in
    // the allocator, which reports it and throws.
    EXPECT_THROW(huge.reserve(kImpossible), std::length_error); // beyond the container's limit
    EXPECT_EQ(FailureReports(capture), 0u);
    EXPECT_THROW(huge.reserve(0x7FFFFF00u), OutOfMemoryException); // within it, but no memory
    EXPECT_EQ(FailureReports(capture), 1u);
}

TEST(AllocationReport, FormatStringIsBoundedAndStatsListEveryAllocator) {
    CoreString out;
    const std::string big(20000, 'y');
    FormatString(out, "%s", big.c_str());
    // The 20000 characters are cut to 10239, so long output is shortened rather than refused.
    EXPECT_EQ(out.size(), 10239u);
    EXPECT_EQ(out.get_allocator().category(), kMemCategoryFormattedText);
    CoreString report;
    AppendAllocatorStats(report);
    EXPECT_EQ(report.compare(0, 17, "Allocator stats:\n"), 0);
    size_t lines = 0;
    for (char c : report)
        lines += c == '\n';
    // One heading line and one line for each of the six allocators.
    EXPECT_EQ(lines, 1u + 6u);
}

// A report made while a report is being made (here: from a log listener) must not recurse.
void ReportAgain(const LogRecord& record, void* calls) {
    // Reacts to the full report alone. The nested call must log something else, or this listener
    // would call itself without end.
    if (record.line == 656) {
        ++*static_cast<int*>(calls);
        ReportAllocationFailure(1, 4, kMemCategory0, 1, "nested");
    }
}

TEST(AllocationReport, NestedReportIsOneFixedLine) {
    int calls = 0;
    LogCapture capture;
    ASSERT_TRUE(AddLogListener(ReportAgain, &calls));
    ReportAllocationFailure(10, 4, kMemCategory0, 1, "outer");
    // Removed before the last report, so that one runs without nesting and shows whether reporting
    // works normally again.
    RemoveLogListener(ReportAgain, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FailureReports(capture), 1u);
    ReportAllocationFailure(10, 4, kMemCategory0, 1, "after");
    EXPECT_EQ(FailureReports(capture), 2u); // the guard is released again
}

// A size and alignment, and whether the array is expected to take its memory from the heap.
struct TempCase {
    uint32_t count;
    uint32_t alignment;
    bool onHeap;
};

class TempArrayPlacement : public ::testing::TestWithParam<TempCase> {};

TEST_P(TempArrayPlacement, StackBelowTwoThousandBytes) {
    const TempCase c = GetParam();
    BaseAllocator* temp = System().GetAllocator(gMemCategoryTempArray);
    // The heap is shared with other users of this category, so the block count is compared with
    // its value from before.
    const int32_t before = temp->GetBlockCount();
    {
        TempArray<char> array(c.count, c.alignment);
        ASSERT_NE(array.data(), nullptr);
        EXPECT_EQ(array.OnHeap(), c.onHeap);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % c.alignment, 0u);
        // An array that stays off the heap keeps its elements inside the object itself, so its
        // data address must lie within the object's own bytes.
        const uint8_t* self = reinterpret_cast<const uint8_t*>(&array);
        const bool inside = reinterpret_cast<uint8_t*>(array.data()) >= self &&
                            reinterpret_cast<uint8_t*>(array.data()) < self + sizeof(array);
        EXPECT_EQ(inside, !c.onHeap);
        std::memset(array.data(), 1, c.count);
        EXPECT_EQ(temp->GetBlockCount(), before + (c.onHeap ? 1 : 0));
    }
    // The inner scope has ended, so the destructor must have given any heap block back.
    EXPECT_EQ(temp->GetBlockCount(), before);
}

// The first two cases differ by one byte and lie on either side of the switch to the heap. The
// other two ask for larger alignments in each placement.
INSTANTIATE_TEST_SUITE_P(Sizes, TempArrayPlacement,
                         ::testing::Values(TempCase{1996, 4, false}, TempCase{1997, 4, true},
                                           TempCase{1000, 64, false}, TempCase{5000, 32, true}));

// An empty array has no storage to point at: data is null and the heap is not used.
TEST(TempArray, CountZeroTakesNothing) {
    TempArray<int> array(0);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_FALSE(array.OnHeap());
}

TEST(TrackedMalloc, CountsLiveBytes) {
    const uint32_t before = TrackedBytes();
    void* p = TrackedMalloc(1000);
    ASSERT_NE(p, nullptr);
    // The size is stored in the word just before the returned address, which is how TrackedFree
    // can be called without one.
    EXPECT_EQ(static_cast<uint32_t*>(p)[-1], 1000u);
    // The counter grows by the 1000 bytes asked for; the size word is not included.
    EXPECT_EQ(TrackedBytes(), before + 1000);
    TrackedFree(p);
    // Freeing null is accepted and must not change the counter.
    TrackedFree(nullptr);
    EXPECT_EQ(TrackedBytes(), before);
}

} // namespace

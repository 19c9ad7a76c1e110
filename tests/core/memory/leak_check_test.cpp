// On the host leg LeakSanitizer checks every test process at its exit (scripts/lib/common.sh sets
// it up). It knows the blocks of the system heap only: the pools and large blocks of our heaps, and
// whatever else comes from malloc, but not the blocks our heaps hand out from their pools. These
// tests show that the check is on and sees both kinds it can see.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sys/wait.h>

#include <cstdlib>
#include <new>
#include <thread>

#include "core/memory/pool_heap_allocator.h"
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)

// Each loss happens on a thread of its own, which has ended before the check runs: no copy of a
// lost address is left on a stack or in a register that the check scans.
void LoseSystemHeapBlock() {
    std::thread([] {
        void* volatile block = std::malloc(4321);
        static_cast<void>(block);
    }).join();
}

// A pool heap that is never destroyed: the only record of its pool was on the thread's stack.
void LosePoolHeapPool() {
    std::thread([] {
        alignas(PoolHeapAllocator) unsigned char place[sizeof(PoolHeapAllocator)];
        PoolHeapAllocator* heap = new (place) PoolHeapAllocator(0x10000, 0, "lost");
        static_cast<void>(heap->Allocate(16, 4));
    }).join();
}

bool ExitedWithFailure(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

TEST(HostLeakCheck, ALostBlockFailsTheProcessAtItsExit) {
    struct Case {
        const char* name;
        void (*lose)();
        const char* report;
    } cases[] = {
        {"system heap block", LoseSystemHeapBlock,
         "LeakSanitizer: detected memory leaks.*Direct leak of 4321 byte"},
        {"pool of a pool heap", LosePoolHeapPool, "LeakSanitizer: detected memory leaks.*TrackedMalloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                c.lose();
                std::exit(0);
            },
            ExitedWithFailure, c.report);
    }
}

#else

TEST(HostLeakCheck, ALostBlockFailsTheProcessAtItsExit) {
    GTEST_SKIP() << "LeakSanitizer runs on the host leg only";
}

#endif

} // namespace

// Demo: builds the memory system, allocates in several categories on the main thread and on
// worker threads with their own stack allocators, and prints the allocator statistics.

#include <cstdio>
#include <thread>
#include <vector>

#include "core/memory/allocation_report.h"
#include "core/memory/category_stl_allocator.h"
#include "core/memory/memory_system.h"
#include "core/memory/temp_array.h"
#include "core/memory/thread_identity.h"

namespace {

void PrintStats(const char* title) {
    CoreString report;
    AppendAllocatorStats(report);
    std::printf("%s\n%s\n", title, report.c_str());
}

void Worker(int index) {
    MemorySystem::CreateThreadAllocator(64 * 1024);
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) {
        // Short-lived categories go to this thread's stack allocator, the others to pool heaps.
        blocks.push_back(MemorySystem::Allocate(32 + i, 4, 100, 0, __FILE__, __LINE__));
        blocks.push_back(MemorySystem::Allocate(256 + i * index, 16, 5 + index % 2, 0, __FILE__, __LINE__));
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        MemorySystem::Deallocate(*it, 0);
    MemorySystem::DestroyThreadAllocator();
}

} // namespace

int main() {
    SetMainThreadId(OsCurrentThreadId());
    MemorySystem::Instance();

    CoreVector<int> numbers;
    for (int i = 0; i < 1000; ++i)
        numbers.push_back(i);
    CoreString text{CategoryStlAllocator<char>(kMemCategoryFormattedText)};
    FormatString(text, "main thread: %u numbers, is main thread: %s", static_cast<unsigned>(numbers.size()),
                 IsMainThread() ? "yes" : "no");
    std::printf("%s\n", text.c_str());
    void* graphics = MemorySystem::Allocate(100000, 16, 5, 0, __FILE__, __LINE__);
    void* streaming = MemorySystem::Allocate(3000000, 4, 12, 0, __FILE__, __LINE__);
    TempArray<float> scratch(4096);
    std::printf("temporary array of %u floats on the heap: %s\n", scratch.size(),
                scratch.OnHeap() ? "yes" : "no");
    PrintStats("After main-thread allocations:");

    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(Worker, i);
    for (std::thread& t : workers)
        t.join();
    PrintStats("After four worker threads created and destroyed their stack allocators:");

    MemorySystem::Deallocate(graphics, 5);
    MemorySystem::Deallocate(streaming, 12);
    PrintStats("After releasing the large blocks:");
    return 0;
}

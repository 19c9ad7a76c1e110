// Allocate+free pairs of mixed sizes (16 to 1024 bytes) with 4096 live blocks, one random live
// block replaced per step, through a pool-heap category, the raw TLSF layer and the C runtime's
// heap; and allocate+free pairs on a stack allocator. Raw TLSF is the anchor of the pool heap's
// target and the pool heap that of the C runtime's; all are measured in the same run, from one
// fixed plan, best of three runs after a warm-up. Every block carries the step that allocated it,
// checked once the runs are over.
//
// For reference only (no target), the raw TLSF layer is also measured with one SyncLock taken
// around each call, the lock the pool heap takes for each of its operations.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/memory/memory_system.h"
#include "core/memory/stack_allocator.h"
#include "services/sync/sync_lock.h"
#include "services/tlsf/tlsf.h"

namespace {

constexpr int kLive = 4096;
constexpr int kSteps = 2000000;
constexpr int kStackPairs = 20000000;
constexpr MemCategory kPoolCategory = kMemCategory0;
constexpr uint32_t kTlsfBytes = 0x1000000;
// The stamp of a block allocated before the steps start.
constexpr uint32_t kFirstFill = 0xFFFFFFFFu;

struct Plan {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> slots;
    // The stamp each slot's block holds after the steps: the last step that replaced it.
    std::vector<uint32_t> finalStamps;
};

Plan MakePlan() {
    Plan plan;
    uint32_t random = 0x12345678u;
    auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    };
    plan.sizes.resize(kSteps + kLive);
    plan.slots.resize(kSteps);
    for (uint32_t& s : plan.sizes)
        s = 16 + next() % (1024 - 16 + 1);
    for (uint32_t& s : plan.slots)
        s = next() % kLive;
    plan.finalStamps.assign(kLive, kFirstFill);
    for (int step = 0; step < kSteps; ++step)
        plan.finalStamps[plan.slots[step]] = static_cast<uint32_t>(step);
    return plan;
}

// Each run starts from kLive fresh blocks (allocated with the timer stopped) and replaces one per
// step. A heap that handed one block out twice, or a run that skipped steps, leaves a block with
// a stamp other than the plan's.
template <class Alloc, class Free>
double NsPerPair(const char* what, const Plan& plan, Alloc alloc, Free release) {
    std::vector<uint32_t*> live(kLive, nullptr);
    auto releaseAll = [&] {
        for (uint32_t*& block : live) {
            if (block != nullptr)
                release(block);
            block = nullptr;
        }
    };
    const double seconds = BestOfThree(
        [&] {
            releaseAll();
            for (int i = 0; i < kLive; ++i) {
                live[i] = static_cast<uint32_t*>(alloc(plan.sizes[i]));
                *live[i] = kFirstFill;
            }
        },
        [&] {
            for (int step = 0; step < kSteps; ++step) {
                const uint32_t slot = plan.slots[step];
                release(live[slot]);
                live[slot] = static_cast<uint32_t*>(alloc(plan.sizes[kLive + step]));
                *live[slot] = static_cast<uint32_t>(step);
            }
        });
    bool stamped = true;
    for (int slot = 0; slot < kLive; ++slot)
        stamped = stamped && *live[slot] == plan.finalStamps[slot];
    releaseAll();
    RequireCorrect(stamped, "%s: a live block does not hold the stamp of the step that allocated it", what);
    return seconds * 1e9 / kSteps;
}

struct TlsfHeap {
    TlsfHeap() : memory(std::malloc(kTlsfBytes)), tlsf(tlsf_create_with_pool(memory, kTlsfBytes)) {}
    ~TlsfHeap() { std::free(memory); }
    TlsfHeap(const TlsfHeap&) = delete;
    TlsfHeap& operator=(const TlsfHeap&) = delete;
    void* memory;
    tlsf_t tlsf;
};

// Allocate+free pairs on an empty stack allocator: every pair gets the same block, so the sum of
// the addresses handed out is known.
double StackNsPerPair() {
    StackAllocator stack(0x10000, "bench stack");
    BaseAllocator* allocator = &stack;
    void* const first = allocator->Allocate(16, 4);
    allocator->Deallocate(first);
    uintptr_t sum = 0;
    const double seconds = BestOfThree([&] {
        uintptr_t addresses = 0;
        for (int i = 0; i < kStackPairs; ++i) {
            void* p = allocator->Allocate(16 + (i & 255), 4);
            static_cast<char*>(p)[0] = 1;
            addresses += reinterpret_cast<uintptr_t>(p);
            allocator->Deallocate(p);
        }
        sum = addresses;
    });
    const uint8_t* base = static_cast<const uint8_t*>(first);
    const bool inBuffer = base >= stack.Buffer() && base < stack.Buffer() + stack.Capacity();
    RequireCorrect(inBuffer &&
                       sum == static_cast<uintptr_t>(kStackPairs) * reinterpret_cast<uintptr_t>(first) &&
                       stack.Top() == nullptr,
                   "stack allocator: the pairs did not all take and give back the block at the stack's base");
    return seconds * 1e9 / kStackPairs;
}

void PrintRatio(const char* what, double ratio, const char* target, bool met) {
    std::printf("  %-18s : %7.2fx  target %s", what, ratio, target);
    PrintVerdict(met);
}

} // namespace

int main() {
    const Plan plan = MakePlan();
    MemorySystem::Instance();

    const double pool = NsPerPair(
        "pool-heap category", plan,
        [](uint32_t n) { return MemorySystem::Allocate(n, 4, kPoolCategory, 0, __FILE__, __LINE__); },
        [](void* p) { MemorySystem::Deallocate(p, kPoolCategory); });
    double raw = 0.0;
    {
        TlsfHeap heap;
        raw = NsPerPair(
            "raw TLSF", plan, [&heap](uint32_t n) { return tlsf_malloc(heap.tlsf, n); },
            [&heap](void* p) { tlsf_free(heap.tlsf, p); });
    }
    double locked = 0.0;
    {
        TlsfHeap heap;
        SyncLock lock;
        locked = NsPerPair(
            "raw TLSF + lock", plan,
            [&heap, &lock](uint32_t n) {
                SyncLockScope scope(lock);
                return tlsf_malloc(heap.tlsf, n);
            },
            [&heap, &lock](void* p) {
                SyncLockScope scope(lock);
                tlsf_free(heap.tlsf, p);
            });
    }
    const double crt = NsPerPair(
        "C runtime malloc", plan, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
    const double stackNs = StackNsPerPair();

    volatile uint32_t sink = 0;
    const double calibration = BestOfThree([&] {
                                   for (int i = 0; i < kStackPairs; ++i)
                                       sink = sink + 1;
                               }) *
                               1e9 / kStackPairs;

    std::printf("calibration: %.2f ns per volatile increment\n", calibration);
    std::printf(
        "allocate+free pair, sizes 16..1024, %d live blocks, best of 3 runs of %d steps after a warm-up\n",
        kLive, kSteps);
    std::printf("  pool-heap category : %7.1f ns/pair\n", pool);
    std::printf("  raw TLSF           : %7.1f ns/pair\n", raw);
    std::printf("  C runtime malloc   : %7.1f ns/pair\n", crt);
    std::printf("  raw TLSF + lock    : %7.1f ns/pair (reference, no target: %.2fx raw TLSF)\n", locked,
                locked / raw);
    PrintRatio("pool heap / TLSF", pool / raw, "<= 1.5x", pool / raw <= 1.5);
    PrintRatio("C runtime / pool", crt / pool, ">= 3x", crt / pool >= 3.0);
    std::printf("stack allocator pair : %7.1f ns/pair  target < 10 ns", stackNs);
    PrintVerdict(stackNs < 10.0);
    return 0;
}

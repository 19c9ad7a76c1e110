// Allocate+free pairs of mixed sizes (16 to 1024 bytes) with 4096 live blocks, one random live
// block replaced per step, through a pool-heap category, the raw TLSF layer and the C runtime's
// heap; and allocate+free pairs on a stack allocator.
//
// For reference only (no target), the raw TLSF layer is also measured with one SyncLock taken
// around each call: the pool heap must hold its lock for every operation, and that lock's two
// interlocked instructions serialise the cache misses of consecutive operations, so this line is
// the floor for any thread-safe heap over TLSF.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/memory/memory_system.h"
#include "core/memory/stack_allocator.h"
#include "services/sync/sync_lock.h"
#include "services/tlsf/tlsf.h"

namespace {

constexpr int kLive = 4096;
constexpr int kSteps = 2000000;
constexpr MemCategory kPoolCategory = 0;

struct Plan {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> slots;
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
    return plan;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Alloc, class Free> double NsPerPair(const Plan& plan, Alloc alloc, Free release) {
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i)
        live[i] = alloc(plan.sizes[i]);
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) {
        const uint32_t slot = plan.slots[step];
        release(live[slot]);
        live[slot] = alloc(plan.sizes[kLive + step]);
        static_cast<char*>(live[slot])[0] = 1;
    }
    const double ns = Seconds(start) * 1e9 / kSteps;
    for (void* p : live)
        release(p);
    return ns;
}

} // namespace

int main() {
    const Plan plan = MakePlan();
    MemorySystem::Instance();

    double best[4] = {1e30, 1e30, 1e30, 1e30};
    SyncLock lock;
    for (int round = 0; round < 3; ++round) {
        const double pool = NsPerPair(
            plan,
            [](uint32_t n) { return MemorySystem::Allocate(n, 4, kPoolCategory, 0, __FILE__, __LINE__); },
            [](void* p) { MemorySystem::Deallocate(p, kPoolCategory); });

        const uint32_t tlsfBytes = 0x1000000;
        void* tlsfMemory = std::malloc(tlsfBytes);
        tlsf_t tlsf = tlsf_create_with_pool(tlsfMemory, tlsfBytes);
        const double raw = NsPerPair(
            plan, [tlsf](uint32_t n) { return tlsf_malloc(tlsf, n); },
            [tlsf](void* p) { tlsf_free(tlsf, p); });
        std::free(tlsfMemory);
        tlsfMemory = std::malloc(tlsfBytes);
        tlsf = tlsf_create_with_pool(tlsfMemory, tlsfBytes);
        const double locked = NsPerPair(
            plan,
            [tlsf, &lock](uint32_t n) {
                SyncLockScope scope(lock);
                return tlsf_malloc(tlsf, n);
            },
            [tlsf, &lock](void* p) {
                SyncLockScope scope(lock);
                tlsf_free(tlsf, p);
            });
        std::free(tlsfMemory);

        const double crt = NsPerPair(
            plan, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
        if (pool < best[0])
            best[0] = pool;
        if (raw < best[1])
            best[1] = raw;
        if (crt < best[2])
            best[2] = crt;
        if (locked < best[3])
            best[3] = locked;
    }

    StackAllocator stack(0x10000, "bench stack");
    const int stackPairs = 20000000;
    double stackNs = 1e30;
    for (int round = 0; round < 3; ++round) {
        BaseAllocator* allocator = &stack;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < stackPairs; ++i) {
            void* p = allocator->Allocate(16 + (i & 255), 4);
            static_cast<char*>(p)[0] = 1;
            allocator->Deallocate(p);
        }
        const double ns = Seconds(start) * 1e9 / stackPairs;
        if (ns < stackNs)
            stackNs = ns;
    }

    volatile uint32_t sink = 0;
    const auto calibrate = std::chrono::steady_clock::now();
    for (int i = 0; i < stackPairs; ++i)
        sink = sink + 1;
    std::printf("calibration: %.2f ns per volatile increment\n", Seconds(calibrate) * 1e9 / stackPairs);
    std::printf("allocate+free pair, sizes 16..1024, %d live blocks, best of 3 runs of %d steps\n", kLive,
                kSteps);
    std::printf("  pool-heap category : %7.1f ns/pair\n", best[0]);
    std::printf("  raw TLSF           : %7.1f ns/pair\n", best[1]);
    std::printf("  C runtime malloc   : %7.1f ns/pair\n", best[2]);
    std::printf("  raw TLSF + lock    : %7.1f ns/pair (reference: %.2fx raw TLSF)\n", best[3],
                best[3] / best[1]);
    std::printf("  pool heap / TLSF   : %7.2fx (target <= 1.5x)\n", best[0] / best[1]);
    std::printf("  C runtime / pool   : %7.2fx (target >= 3x)\n", best[2] / best[0]);
    std::printf("stack allocator pair : %7.1f ns/pair (target < 10 ns)\n", stackNs);
    return 0;
}

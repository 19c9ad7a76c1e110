#include "services/sync/sync_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// A re-entrant lock of our own instead of a critical section: the owner takes it with one
// interlocked exchange and gives it back with a plain release store, where a critical section pays
// an interlocked operation on both sides. The pool heaps take their lock twice per allocate and
// free pair, so that second locked operation is a large part of their cost. Waiters spin briefly,
// then yield their time slice.

namespace {

struct LockState {
    volatile LONG held;   // 0 free, 1 taken
    volatile DWORD owner; // thread id of the holder, 0 when free
    int32_t recursion;    // entries of the holder
};

static_assert(sizeof(LockState) <= 64, "SyncLock storage too small");

LockState* State(unsigned char* storage) {
    return reinterpret_cast<LockState*>(storage);
}

bool TryTake(LockState* state) {
    return InterlockedCompareExchange(&state->held, 1, 0) == 0;
}

void TakeContended(LockState* state) {
    for (uint32_t round = 0;; ++round) {
        // Read before trying again, so waiters do not keep the line bouncing between cores.
        if (state->held == 0 && TryTake(state))
            return;
        if (round < 2000)
            YieldProcessor();
        else if (round < 2100)
            SwitchToThread();
        else
            Sleep(round < 2200 ? 0 : 1);
    }
}

} // namespace

void SyncLock::Init() {
    if (initialised_)
        return;
    LockState* state = State(storage_);
    state->held = 0;
    state->owner = 0;
    state->recursion = 0;
    initialised_ = true;
}

void SyncLock::Destroy() {
    initialised_ = false;
}

void SyncLock::Enter() {
    LockState* state = State(storage_);
    const DWORD self = GetCurrentThreadId();
    // Only this thread ever stores its own id, so a stale read can never match by mistake.
    if (state->owner == self) {
        ++state->recursion;
        return;
    }
    if (!TryTake(state))
        TakeContended(state);
    state->owner = self;
    state->recursion = 1;
}

void SyncLock::Leave() {
    LockState* state = State(storage_);
    if (--state->recursion != 0)
        return;
    state->owner = 0;
    __atomic_store_n(&state->held, 0, __ATOMIC_RELEASE);
}

bool SyncLock::TryEnter() {
    LockState* state = State(storage_);
    const DWORD self = GetCurrentThreadId();
    if (state->owner == self) {
        ++state->recursion;
        return true;
    }
    if (!TryTake(state))
        return false;
    state->owner = self;
    state->recursion = 1;
    return true;
}

#include "services/sync/sync_lock.h"

#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= 64, "SyncLock storage too small");

static CRITICAL_SECTION* Section(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

void SyncLock::Init() {
    if (initialised_)
        return;
    InitializeCriticalSection(Section(storage_));
    initialised_ = true;
}

void SyncLock::Destroy() {
    if (!initialised_)
        return;
    DeleteCriticalSection(Section(storage_));
    initialised_ = false;
}

void SyncLock::Enter() {
    EnterCriticalSection(Section(storage_));
}

void SyncLock::Leave() {
    LeaveCriticalSection(Section(storage_));
}

bool SyncLock::TryEnter() {
    return TryEnterCriticalSection(Section(storage_)) != 0;
}

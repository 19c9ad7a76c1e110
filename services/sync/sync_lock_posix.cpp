/*
 * Implements SyncLock as a pthread mutex built inside the object's own storage_. Enter, Leave and
 * TryEnter do not look at initialised_, so they may only run between Init and Destroy.
 */
#include "services/sync/sync_lock.h"

#include <pthread.h>

static_assert(sizeof(pthread_mutex_t) <= 64, "SyncLock storage too small");

static pthread_mutex_t* Mutex(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

void SyncLock::Init() {
    if (initialised_)
        return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With a default mutex, a second Enter by the holding thread could deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(storage_), &attr);
    pthread_mutexattr_destroy(&attr);
    initialised_ = true;
}

void SyncLock::Destroy() {
    if (!initialised_)
        return;
    pthread_mutex_destroy(Mutex(storage_));
    initialised_ = false;
}

void SyncLock::Enter() {
    pthread_mutex_lock(Mutex(storage_));
}

void SyncLock::Leave() {
    pthread_mutex_unlock(Mutex(storage_));
}

bool SyncLock::TryEnter() {
    // Also succeeds when this thread already holds the lock; each success needs its own Leave.
    return pthread_mutex_trylock(Mutex(storage_)) == 0;
}

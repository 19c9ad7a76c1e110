/*
 * Builds the counting semaphore on a process-private POSIX sem_t kept inside the object's own
 * storage; if sem_init fails, Release and Wait return at once.
 */
#include "services/job_queue/job_semaphore.h"

#include <cerrno>
#include <semaphore.h>

namespace {

sem_t* Semaphore(unsigned char* storage) {
    return reinterpret_cast<sem_t*>(storage);
}

} // namespace

static_assert(sizeof(sem_t) <= 32, "JobSemaphore storage too small");

void JobSemaphore::Init() {
    if (initialised_)
        return;
    initialised_ = sem_init(Semaphore(storage_), 0, 0) == 0;
}

void JobSemaphore::Destroy() {
    if (!initialised_)
        return;
    sem_destroy(Semaphore(storage_));
    initialised_ = false;
}

void JobSemaphore::Release(int32_t count) {
    if (!initialised_)
        return;
    for (int32_t i = 0; i < count; ++i)
        sem_post(Semaphore(storage_));
}

void JobSemaphore::Wait() {
    if (!initialised_)
        return;
    // A signal handler can interrupt sem_wait before it takes a count, so EINTR goes back to
    // waiting.
    while (sem_wait(Semaphore(storage_)) != 0 && errno == EINTR) {
    }
}

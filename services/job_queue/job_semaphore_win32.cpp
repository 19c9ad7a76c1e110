/*
 * Builds the counting semaphore on a kernel semaphore whose handle sits at the start of the opaque
 * storage; without an open handle, Release and Wait return at once.
 */
#include "services/job_queue/job_semaphore.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

HANDLE& Handle(unsigned char* storage) {
    return *reinterpret_cast<HANDLE*>(storage);
}

} // namespace

static_assert(sizeof(HANDLE) <= 32, "JobSemaphore storage too small");

void JobSemaphore::Init() {
    if (initialised_)
        return;
    Handle(storage_) = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    initialised_ = Handle(storage_) != nullptr;
}

void JobSemaphore::Destroy() {
    if (!initialised_)
        return;
    CloseHandle(Handle(storage_));
    initialised_ = false;
}

void JobSemaphore::Release(int32_t count) {
    // ReleaseSemaphore rejects a count of zero or less; a valid count is added whole in one call.
    if (initialised_ && count > 0)
        ReleaseSemaphore(Handle(storage_), count, nullptr);
}

void JobSemaphore::Wait() {
    if (initialised_)
        WaitForSingleObject(Handle(storage_), INFINITE);
}

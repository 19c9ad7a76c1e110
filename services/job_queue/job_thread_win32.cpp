#include "services/job_queue/job_thread.h"

#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>

// _beginthreadex rather than CreateThread: the C runtime sets up its per-thread data for the new
// thread, and the workers call into it (formatting, the heap).

namespace {

HANDLE& Handle(unsigned char* storage) {
    return *reinterpret_cast<HANDLE*>(storage);
}

unsigned __stdcall ThreadMain(void* thread) {
    static_cast<JobThread*>(thread)->RunEntry();
    return 0;
}

} // namespace

static_assert(sizeof(HANDLE) <= 16, "JobThread storage too small");

bool JobThread::Start(JobThreadEntry entry, void* argument) {
    if (started_ || entry == nullptr)
        return false;
    entry_ = entry;
    argument_ = argument;
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadMain, this, 0, nullptr);
    if (handle == 0)
        return false;
    Handle(storage_) = reinterpret_cast<HANDLE>(handle);
    started_ = true;
    return true;
}

void JobThread::Join() {
    if (!started_)
        return;
    WaitForSingleObject(Handle(storage_), INFINITE);
    CloseHandle(Handle(storage_));
    started_ = false;
}

void JobThreadYield() {
    SwitchToThread();
}

#include "tests/support/starting_threads.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/windows/windows_config.h"

#include <tlhelp32.h>

namespace {

// Threads that have started and not yet ended; the main thread is counted from the outset.
volatile LONG gRunningThreads = 1;

// The loader calls this on each new thread once the thread is set up, before its entry point,
// and again as the thread ends.
void NTAPI CountRunningThreads(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH)
        InterlockedIncrement(&gRunningThreads);
    else if (reason == DLL_THREAD_DETACH)
        InterlockedDecrement(&gRunningThreads);
}

// Enough for a loaded machine to start a thread; a thread that takes longer is logged.
const DWORD kStartWaitMilliseconds = 5000;

} // namespace

// An entry of the executable's TLS callback list (.CRT$XLA to .CRT$XLZ), which the C runtime's
// TLS directory points at. Kept though nothing names it.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK kCountRunningThreads =
    CountRunningThreads;

void StartGoogleTestThreadWatcher() {
    {
        // The main thread's first GoogleTest thread-local value, which starts the watcher.
        testing::ScopedTrace firstValue(__FILE__, __LINE__, "");
    }
    WaitForStartingThreads();
}

void WaitForStartingThreads() {
    const DWORD start = GetTickCount();
    // A thread between its DLL_THREAD_DETACH and its end looks like a starting one, briefly.
    while (ProcessThreadCount() > InterlockedCompareExchange(&gRunningThreads, 0, 0)) {
        if (GetTickCount() - start >= kStartWaitMilliseconds) {
            std::fprintf(stderr, "test main: a thread was still starting after %lu ms\n",
                         static_cast<unsigned long>(kStartWaitMilliseconds));
            return;
        }
        Sleep(1);
    }
}

int ProcessThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD process = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process)
            ++count;
    CloseHandle(snapshot);
    return count;
}

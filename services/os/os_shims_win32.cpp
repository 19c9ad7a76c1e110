#include "services/os/os_shims.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

OsTlsSlot OsTlsAlloc() {
    return static_cast<OsTlsSlot>(TlsAlloc());
}

void OsTlsSet(OsTlsSlot slot, void* value) {
    TlsSetValue(slot, value);
}

void* OsTlsGet(OsTlsSlot slot) {
    return TlsGetValue(slot);
}

void OsTlsFree(OsTlsSlot slot) {
    TlsFree(slot);
}

int32_t OsAtomicAdd(volatile int32_t* target, int32_t delta) {
    return static_cast<int32_t>(InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(target), delta)) +
           delta;
}

OsThreadId OsCurrentThreadId() {
    return static_cast<OsThreadId>(GetCurrentThreadId());
}

bool OsIsCurrentThread(OsThreadId id) {
    return GetCurrentThreadId() == id;
}

void OsSleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t OsProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<uint32_t>(info.dwNumberOfProcessors) : 1u;
}

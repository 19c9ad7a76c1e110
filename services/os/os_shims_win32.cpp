/*
 * Maps the shims onto the Win32 calls for thread-local slots, interlocked arithmetic, thread ids,
 * sleeping and system information, and opens files through the wide-character C runtime.
 */
#include "services/os/os_shims.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

OsTlsSlot OsTlsAlloc() {
    // With no slot left, TlsAlloc answers TLS_OUT_OF_INDEXES, which is 0xFFFFFFFF.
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
    // InterlockedExchangeAdd answers the value before the addition, so delta is added again for
    // the result: 5 with delta -2 answers 5, giving 3.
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

std::FILE* OsOpenFileUtf16(const char16_t* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    // The mode is ASCII; wchar_t is a UTF-16 unit here, so the path needs no conversion.
    wchar_t wideMode[8] = {};
    // Stops after seven characters, so the last, zeroed element still ends the string.
    for (size_t i = 0; i + 1 < sizeof(wideMode) / sizeof(wideMode[0]) && mode[i] != 0; ++i)
        wideMode[i] = static_cast<wchar_t>(mode[i]);
    return _wfopen(reinterpret_cast<const wchar_t*>(path), wideMode);
}

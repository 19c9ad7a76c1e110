#pragma once
// Thin operating-system shims used by the core: thread-local slots, the atomic counter, thread
// identity, the processor count and opening a file by a UTF-16 path. The interface is portable;
// each platform has its own back end.

#include <cstdint>
#include <cstdio>

using OsTlsSlot = uint32_t;
using OsThreadId = uint32_t;

// Answers a fresh slot index; the slot reads null on every thread until set.
OsTlsSlot OsTlsAlloc();
void OsTlsSet(OsTlsSlot slot, void* value);
void* OsTlsGet(OsTlsSlot slot);
void OsTlsFree(OsTlsSlot slot);

// Adds delta to *target atomically and answers the new value.
int32_t OsAtomicAdd(volatile int32_t* target, int32_t delta);

OsThreadId OsCurrentThreadId();
bool OsIsCurrentThread(OsThreadId id);

// Sleeps the calling thread for at least the given number of milliseconds.
void OsSleepMilliseconds(uint32_t milliseconds);

// Processors the machine makes available to this process, at least 1.
uint32_t OsProcessorCount();

// Opens the file at a zero-terminated UTF-16 path with an fopen mode ("rb"); null when it cannot
// be opened. Windows takes the path as it is; elsewhere it is converted to UTF-8 first (a lone
// surrogate becomes U+FFFD).
std::FILE* OsOpenFileUtf16(const char16_t* path, const char* mode);

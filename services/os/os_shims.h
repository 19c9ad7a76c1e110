#pragma once
// Thin operating-system shims used by the core: thread-local slots, the atomic counter, thread
// identity and the processor count. The interface is portable; each platform has its own back end.

#include <cstdint>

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

#include "services/os/os_shims.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

OsTlsSlot OsTlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return static_cast<OsTlsSlot>(-1);
    return static_cast<OsTlsSlot>(key);
}

void OsTlsSet(OsTlsSlot slot, void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

void* OsTlsGet(OsTlsSlot slot) {
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void OsTlsFree(OsTlsSlot slot) {
    pthread_key_delete(static_cast<pthread_key_t>(slot));
}

int32_t OsAtomicAdd(volatile int32_t* target, int32_t delta) {
    return __sync_add_and_fetch(target, delta);
}

OsThreadId OsCurrentThreadId() {
    return static_cast<OsThreadId>(syscall(SYS_gettid));
}

bool OsIsCurrentThread(OsThreadId id) {
    return OsCurrentThreadId() == id;
}

void OsSleepMilliseconds(uint32_t milliseconds) {
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

uint32_t OsProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1u;
}

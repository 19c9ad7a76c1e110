/*
 * Backs the shims with pthread keys, an atomic builtin, the Linux gettid call, nanosleep, sysconf
 * and fopen. The calls are thin except for opening a file, which first turns the UTF-16 path into
 * UTF-8, one code point at a time.
 */
#include "services/os/os_shims.h"

#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The key has no destructor, so nothing releases a thread's value when the thread ends. Failure
// answers 0xFFFFFFFF.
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
    // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps tv_nsec below one second, as
    // nanosleep demands.
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts the sleep short and leaves the remaining time in ts, so the next round sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

uint32_t OsProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it cannot tell.
    return count > 0 ? static_cast<uint32_t>(count) : 1u;
}

namespace {

// The lead byte takes the top bits and each further byte the next six: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::FILE* OsOpenFileUtf16(const char16_t* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    std::string utf8;
    for (const char16_t* at = path; *at != 0; ++at) {
        uint32_t code = *at;
        // Reading at[1] stays inside the string, since *at is not the terminator.
        if (code >= 0xD800 && code < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(at[1]) - 0xDC00);
            ++at;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        AppendUtf8(utf8, code);
    }
    return std::fopen(utf8.c_str(), mode);
}

/*
 * Keeps one process-wide thread id, with no lock around it, and compares the calling thread
 * against it.
 */
#include "core/memory/thread_identity.h"

namespace {
OsThreadId gMainThreadId = 0;
} // namespace

bool IsCurrentThread(OsThreadId id) {
    return OsIsCurrentThread(id);
}

bool IsMainThread() {
    return IsCurrentThread(gMainThreadId);
}

void SetMainThreadId(OsThreadId id) {
    gMainThreadId = id;
}

OsThreadId MainThreadId() {
    return gMainThreadId;
}

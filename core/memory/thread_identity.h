#pragma once
// Thread identity for the core: the main thread's id, recorded by the start code (or by the
// memory system when it is built first).

#include "services/os/os_shims.h"

bool IsCurrentThread(OsThreadId id);
bool IsMainThread();
void SetMainThreadId(OsThreadId id);
// 0 until recorded.
OsThreadId MainThreadId();

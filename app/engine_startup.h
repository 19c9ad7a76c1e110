#pragma once
// The program's start-up and shutdown around the engine's own: the program's classes record their
// callbacks first (the order of init hooks does not matter, records are indexed by TypeId), then
// the object runtime starts in the order its data forces (memory system, built-in classes, class
// tables, message ids, post-init callbacks, dispatch table, manager table); then the job queue's
// workers (sized by LODESTAR_JOB_WORKERS, see program_options.h); then the sound system, in manager
// slot 3, which starts the audio library on its first Update before any content loads.

#include "core/memory/category_stl_allocator.h"

void StartEngine();
// The sound system destroyed, the job queue's workers joined; clean-up callbacks, class tables,
// object map, message list.
void StopEngine();

// A few lines on what start-up produced: classes, message kinds, the dispatch table and the
// managers that resolved.
void AppendRuntimeSummary(CoreString& out);

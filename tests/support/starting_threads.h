#pragma once
// Keeps a test process from ending while one of its threads is still starting.
//
// Under Wine (8.0, 32-bit) a process that ends while a thread of it is between its creation and
// the start of its entry point can die of SIGSEGV: the thread gets the terminate signal before Wine
// has recorded its Unix TLS segment, and the signal handler faults. The test has passed by then,
// but the process fails. GoogleTest on Windows starts such a thread itself: the watcher that
// frees a thread's GoogleTest thread-local values, started for the main thread on its first
// SCOPED_TRACE, skip or failure, often a millisecond before the process ends.
//
// The test main calls StartGoogleTestThreadWatcher before the tests and WaitForStartingThreads
// after them. Both run on the main thread. On the host leg GoogleTest keeps its thread-local
// values in pthread keys, with no watcher, and both do nothing.

// Makes GoogleTest start the main thread's watcher now, then waits until it runs.
void StartGoogleTestThreadWatcher();

// Waits, for a few seconds at most, until every thread of the process has started. A thread
// that is still starting when the time is up is logged and left as it is.
void WaitForStartingThreads();

// Threads of the process as the system lists them (0 when it cannot tell).
int ProcessThreadCount();

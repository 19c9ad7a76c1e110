#pragma once
// JobThread: one operating-system thread that runs an entry function until it returns. Join waits
// for the return and frees the thread; the object must outlive its thread, so the destructor joins.
// Storage is opaque so that this header stays free of <windows.h>.

#include <cstdint>

using JobThreadEntry = void (*)(void* argument);

class JobThread {
public:
    JobThread() = default;
    ~JobThread() { Join(); }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // False when the system cannot start a thread (or this one is already started): nothing runs.
    bool Start(JobThreadEntry entry, void* argument);
    // Waits until the entry has returned; harmless when not started.
    void Join();
    bool IsStarted() const { return started_; }

    // Runs the entry; the back ends' thread functions call it on the new thread.
    void RunEntry() { entry_(argument_); }

private:
    alignas(8) unsigned char storage_[16];
    JobThreadEntry entry_ = nullptr;
    void* argument_ = nullptr;
    bool started_ = false;
};

// Offers the rest of the calling thread's time slice to another thread that is ready to run.
void JobThreadYield();

/*
 * Runs a JobThread on pthreads: Start stores the entry and argument before it creates the thread,
 * whose main function calls back into RunEntry, and Join waits for that thread and clears started_
 * so that Start can be used again.
 */
#include "services/job_queue/job_thread.h"

#include <pthread.h>
#include <sched.h>

namespace {

pthread_t& Handle(unsigned char* storage) {
    return *reinterpret_cast<pthread_t*>(storage);
}

void* ThreadMain(void* thread) {
    static_cast<JobThread*>(thread)->RunEntry();
    return nullptr;
}

} // namespace

static_assert(sizeof(pthread_t) <= 16, "JobThread storage too small");

bool JobThread::Start(JobThreadEntry entry, void* argument) {
    if (started_ || entry == nullptr)
        return false;
    entry_ = entry;
    argument_ = argument;
    if (pthread_create(&Handle(storage_), nullptr, &ThreadMain, this) != 0)
        return false;
    started_ = true;
    return true;
}

void JobThread::Join() {
    if (!started_)
        return;
    pthread_join(Handle(storage_), nullptr);
    started_ = false;
}

void JobThreadYield() {
    sched_yield();
}

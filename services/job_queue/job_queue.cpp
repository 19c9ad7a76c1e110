// KIT-STUB: a single-thread queue so callers can be built and tested; the pool engineer replaces it.
#include "services/job_queue/job_queue.h"

#include <vector>

struct JobQueue::State {
    struct Job {
        JobGroup group;
        JobFunction function;
        void* argument;
    };
    std::vector<Job> jobs;
    JobGroup nextGroup = 1;
    JobQueueRecorder* recorder = nullptr;
};

namespace {
JobQueue::State gSingleState;
JobQueue gSingle(&gSingleState);
} // namespace

JobQueue& JobQueue::Instance() {
    return gSingle;
}

JobGroup JobQueue::CreateGroup(uint32_t jobCount) {
    const JobGroup group = state_->nextGroup++;
    if (state_->recorder != nullptr)
        state_->recorder->OnCreateGroup(group, jobCount);
    return group;
}

void JobQueue::Submit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) {
    if (state_->recorder != nullptr)
        state_->recorder->OnSubmit(group, job, argument, dependency);
    state_->jobs.push_back(State::Job{group, job, argument});
}

void JobQueue::WaitForGroup(JobGroup group) {
    if (state_->recorder != nullptr)
        state_->recorder->OnWait(group);
    std::vector<State::Job> jobs;
    jobs.swap(state_->jobs);
    for (const State::Job& job : jobs)
        job.function(job.argument);
}

int32_t JobQueue::GetWorkerCount() const {
    return 0;
}

bool JobQueue::IsSingleThread() const {
    return true;
}

void JobQueue::SetRecorder(JobQueueRecorder* recorder) {
    state_->recorder = recorder;
}

int32_t DefaultJobWorkerCount() {
    return 1;
}

bool StartJobQueue(const JobQueueSettings&) {
    return false;
}

void StopJobQueue() {}

#pragma once
// JobQueue: the engine's worker threads. Work is submitted in groups: a group is created for a known
// number of jobs, each job (a function and its argument) is submitted into it, and WaitForGroup
// returns once every job of the group, and of the group it depends on, has finished. Groups are
// one-shot: a waited group must not be used again.
//
//   JobQueue& queue = JobQueue::Instance();
//   JobGroup group = queue.CreateGroup(count);
//   for (i...) queue.Submit(group, &StepJob, items[i], kNoJobGroup);
//   queue.WaitForGroup(group);   // every StepJob has run
//
// StartJobQueue (called by StartEngine) starts the pool: one fewer worker than the machine has
// processors, at least one (a setting may ask for a count), each with its own stack allocator.
// StopJobQueue (StopEngine) joins them. The waiting thread runs jobs of the group it waits for (or
// of the dependency holding it back) itself, so without a started pool, and in single-thread mode,
// jobs run on the waiting thread inside WaitForGroup, dependency first, each group in submission
// order, so tests see a fixed order.
//
// Under Wine every wait on a kernel object is a round trip to the server: the pool wakes its workers
// once per group, hands out jobs through an atomic index, and spins briefly before sleeping.
//
// A group has one dependency at most: the first Submit that names one sets it, and no job of the
// group starts before that group is done. Waiting for a group closes it and its dependency to
// further jobs (a group waits for the jobs submitted so far when fewer than its count came) and
// frees both. Refused, with a report and the job not run: a Submit into a group that is not open
// (0, unknown, already waited), past the group's count, with a null job, naming a second dependency,
// or a dependency that is, or waits for, the group itself. A group id is never 0; CreateGroup
// answers 0, with a report, only when every group slot is open.
//
// A recorder (tests) sees every group, submission and wait of the queue; it is called on the calling
// thread before the queue acts. Create, Submit and Wait are called from one thread (the main thread);
// the pool's groups outlive StopJobQueue, and a wait after it runs what is left on the waiting thread.

#include <cstdint>

using JobFunction = int32_t (*)(void* argument);
// 0 names no group.
using JobGroup = uint32_t;
inline constexpr JobGroup kNoJobGroup = 0;

class JobQueueRecorder {
public:
    virtual ~JobQueueRecorder() = default;
    virtual void OnCreateGroup(JobGroup group, uint32_t jobCount) = 0;
    virtual void OnSubmit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) = 0;
    virtual void OnWait(JobGroup group) = 0;
};

struct JobQueueSettings {
    // Workers of the pool; 0 or below: one fewer than the processors, at least one.
    int32_t workerCount = 0;
    // Jobs run on the waiting thread, in submission order.
    bool singleThread = false;
    // Bytes of each worker's stack allocator.
    uint32_t workerStackBytes = 256 * 1024;
};

class JobQueue {
public:
    // The started queue, or the single-thread queue when none is started: always usable.
    static JobQueue& Instance();

    // A group for jobCount jobs (submitting more is refused with a report).
    JobGroup CreateGroup(uint32_t jobCount);
    void Submit(JobGroup group, JobFunction job, void* argument, JobGroup dependency);
    // Returns when every job of the group and of its dependency is done; at once for an empty group.
    void WaitForGroup(JobGroup group);

    // 0 in single-thread mode.
    int32_t GetWorkerCount() const;
    bool IsSingleThread() const;

    // Null: none. The recorder must outlive its registration.
    void SetRecorder(JobQueueRecorder* recorder);

    struct State;
    explicit JobQueue(State* state) : state_(state) {}

private:
    State* state_;
};

// One fewer than the processors the machine reports, at least one.
int32_t DefaultJobWorkerCount();
// Starts the pool (a running pool is stopped first). False when the threads cannot start; the queue
// is then single-thread.
bool StartJobQueue(const JobQueueSettings& settings);
// Joins the workers; Instance is the single-thread queue afterwards.
void StopJobQueue();

// The job queue: single-thread order, what the recorder sees, dependencies, refusals, group slots,
// exactly-once completion on the pool, the workers' stack allocators, restarts, and a stress run
// over every worker.
#include "services/job_queue/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "core/memory/memory_system.h"
#include "core/memory/stack_allocator.h"
#include "core/memory/thread_local_allocator.h"
#include "services/log/log_service.h"
#include "services/os/os_shims.h"
#include "services/sync/sync_lock.h"
#include "tests/support/log_capture.h"

namespace {

// How the queue runs in a case: with no pool started, in the single-thread setting, or on workers.
struct QueueMode {
    const char* name;
    bool startPool;
    // Enter reads these only when startPool is true, so the default settings beside "no pool
    // started" are never used.
    JobQueueSettings settings;
};

// Changes the worker count alone; every other setting keeps its default.
JobQueueSettings Workers(int32_t count) {
    JobQueueSettings settings;
    settings.workerCount = count;
    return settings;
}

// StartJobQueue is still called with these settings and must succeed, but the queue then has no
// workers and reports itself single-threaded.
JobQueueSettings SingleThread() {
    JobQueueSettings settings;
    settings.singleThread = true;
    return settings;
}

// Both modes leave the queue without workers, so jobs run only inside a wait on the test's own
// thread and a case can compare the exact trace.
const QueueMode kSingleThreadModes[] = {
    {"no pool started", false, JobQueueSettings{}},
    {"single-thread setting", true, SingleThread()},
};

// Cases that loop over this table may assert only what holds under any interleaving of workers, or
// must ask IsSingleThread first.
const QueueMode kEveryMode[] = {
    {"no pool started", false, JobQueueSettings{}},
    {"single-thread setting", true, SingleThread()},
    {"pool of 3 workers", true, Workers(3)},
};

// Every test leaves the queue as it found it: no pool, no recorder.
class JobQueueTest : public testing::Test {
protected:
    // The queue is one instance shared by all tests and a recorder lives on a test's stack, so the
    // pointer has to be taken out before that stack frame is gone for good.
    void TearDown() override {
        JobQueue::Instance().SetRecorder(nullptr);
        StopJobQueue();
    }

    // Stops whatever the previous turn of the loop started, so the modes of a table can follow one
    // another within one test. It returns void because ASSERT_TRUE leaves the function by a plain
    // return.
    static void Enter(const QueueMode& mode) {
        StopJobQueue();
        if (mode.startPool) {
            ASSERT_TRUE(StartJobQueue(mode.settings));
        }
    }
};

// A job that writes its value into a shared trace, under a lock since workers may run it.
struct Trace {
    // Guards lines against concurrent Add calls. The tests read lines without it, which is sound
    // only while no job can be running: after a wait, or when there are no workers.
    SyncLock lock;
    std::vector<std::string> lines;
    void Add(const std::string& line) {
        SyncLockScope scope(lock);
        lines.push_back(line);
    }
};

// The queue is handed a bare pointer to this, so the object must stay at its address until its job
// has run.
struct TraceJob {
    Trace* trace;
    int value;
};

// The "run " prefix is the contract with RunLines: recorder lines start with "create", "submit" or
// "wait" and so never pass for a run.
int32_t RunTraceJob(void* argument) {
    auto* job = static_cast<TraceJob*>(argument);
    job->trace->Add("run " + std::to_string(job->value));
    return 0;
}

// Many jobs share the one counter, hence the atomic; a plain int would lose increments when two
// workers run this together.
int32_t CountRun(void* argument) {
    static_cast<std::atomic<int32_t>*>(argument)->fetch_add(1);
    return 0;
}

// Takes no lock, so call it only once the jobs writing to the trace have been waited for.
std::vector<std::string> RunLines(const Trace& trace) {
    std::vector<std::string> runs;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string& line : trace.lines)
        if (line.rfind("run ", 0) == 0)
            runs.push_back(line);
    return runs;
}

// Three groups are filled in a mixed order and then waited for one by one, so the trace shows both
// which groups a wait runs and in what order.
TEST_F(JobQueueTest, SingleThreadRunsTheWaitedGroupInSubmissionOrderDependencyFirst) {
    for (const QueueMode& mode : kSingleThreadModes) {
        SCOPED_TRACE(mode.name);
        Enter(mode);
        JobQueue& queue = JobQueue::Instance();
        EXPECT_TRUE(queue.IsSingleThread());
        EXPECT_EQ(queue.GetWorkerCount(), 0);

        Trace trace;
        std::vector<TraceJob> jobs;
        // Room for all seven jobs up front: a reallocation in push_back would move the elements
        // and leave the queue with dangling pointers.
        jobs.reserve(8);
        auto job = [&](int value) {
            jobs.push_back(TraceJob{&trace, value});
            return &jobs.back();
        };
        // B is filled before the group it depends on, and C is never named by B.
        const JobGroup b = queue.CreateGroup(2);
        const JobGroup a = queue.CreateGroup(3);
        const JobGroup c = queue.CreateGroup(2);
        // Only job 20 names a; job 21 goes into the same group with no dependency. The expected
        // trace has both after all of a, in the order they were submitted.
        queue.Submit(b, &RunTraceJob, job(20), a);
        queue.Submit(c, &RunTraceJob, job(30), kNoJobGroup);
        queue.Submit(a, &RunTraceJob, job(10), kNoJobGroup);
        queue.Submit(b, &RunTraceJob, job(21), kNoJobGroup);
        queue.Submit(a, &RunTraceJob, job(11), kNoJobGroup);
        queue.Submit(c, &RunTraceJob, job(31), kNoJobGroup);
        queue.Submit(a, &RunTraceJob, job(12), kNoJobGroup);
        // Without workers Submit just stores the job, so seven submissions leave the trace empty.
        EXPECT_TRUE(trace.lines.empty()) << "a job ran before its wait";

        // The wait runs a's 10, 11 and 12 although a was filled in between the others, then b's 20
        // and 21. Group c has no link to b, so 30 and 31 stay pending.
        queue.WaitForGroup(b);
        EXPECT_EQ(trace.lines, (std::vector<std::string>{"run 10", "run 11", "run 12", "run 20", "run 21"}));
        queue.WaitForGroup(a); // done with b: nothing runs again
        EXPECT_EQ(trace.lines.size(), 5u);
        queue.WaitForGroup(c);
        EXPECT_EQ(trace.lines, (std::vector<std::string>{"run 10", "run 11", "run 12", "run 20", "run 21",
                                                         "run 30", "run 31"}));
    }
}

// Records every call with the group ids as the queue answered them, and on which thread.
class TraceRecorder : public JobQueueRecorder {
public:
    // Remembers the constructing thread, so the recorder must be built on the thread that will
    // call the queue.
    explicit TraceRecorder(Trace& trace) : trace_(trace), thread_(OsCurrentThreadId()) {}
    void OnCreateGroup(JobGroup group, uint32_t jobCount) override {
        Add("create " + std::to_string(group) + " of " + std::to_string(jobCount));
    }
    // The argument may be read as a TraceJob only when the function is RunTraceJob; for others the
    // cast would be wrong, so they are written as -1.
    void OnSubmit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) override {
        const int value = job == &RunTraceJob ? static_cast<TraceJob*>(argument)->value : -1;
        Add("submit " + std::to_string(group) + " job " + std::to_string(value) + " after " +
            std::to_string(dependency));
    }
    void OnWait(JobGroup group) override { Add("wait " + std::to_string(group)); }
    // Sticky: one call from another thread turns it false and later calls cannot turn it back.
    bool onCallingThread = true;

private:
    void Add(const std::string& line) {
        onCallingThread = onCallingThread && OsIsCurrentThread(thread_);
        trace_.Add(line);
    }
    // Held by reference, so the trace has to outlive the recorder.
    Trace& trace_;
    OsThreadId thread_;
};

// The recorder and the jobs write into one trace, so a single list shows how calls and runs are
// interleaved.
TEST_F(JobQueueTest, RecorderSeesEveryCallOnTheCallingThreadBeforeTheQueueActs) {
    for (const QueueMode& mode : kEveryMode) {
        SCOPED_TRACE(mode.name);
        Enter(mode);
        JobQueue& queue = JobQueue::Instance();
        Trace trace;
        TraceRecorder recorder(trace);
        queue.SetRecorder(&recorder);
        TraceJob first{&trace, 1};
        TraceJob second{&trace, 2};
        TraceJob refused{&trace, 3};

        // Starts before the first call on the queue, so the one error expected below can only be
        // the refused third submission.
        LogCapture capture;
        const JobGroup a = queue.CreateGroup(1);
        const JobGroup b = queue.CreateGroup(1);
        queue.Submit(a, &RunTraceJob, &first, kNoJobGroup);
        queue.Submit(b, &RunTraceJob, &second, a);
        queue.Submit(b, &RunTraceJob, &refused, kNoJobGroup); // past b's count: still seen
        queue.WaitForGroup(b);
        // Taken out before the wait for a, so "wait" must appear once, for b, and not for a.
        queue.SetRecorder(nullptr);
        queue.WaitForGroup(a); // not seen
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_TRUE(recorder.onCallingThread);

        // Ids are whatever the queue hands out, so the expected lines are built from the real
        // ones.
        const std::string sa = std::to_string(a);
        const std::string sb = std::to_string(b);
        std::vector<std::string> calls;
        for (const std::string& line : trace.lines)
            if (line.rfind("run ", 0) != 0)
                calls.push_back(line);
        // "after 0" is how kNoJobGroup prints. The refused job 3 is listed like the others, which
        // shows that the recorder is told before the queue decides whether to accept.
        EXPECT_EQ(calls, (std::vector<std::string>{"create " + sa + " of 1", "create " + sb + " of 1",
                                                   "submit " + sa + " job 1 after 0",
                                                   "submit " + sb + " job 2 after " + sa,
                                                   "submit " + sb + " job 3 after 0", "wait " + sb}));
        // This order holds with workers too: each group has one accepted job and b's depends on a.
        EXPECT_EQ(RunLines(trace), (std::vector<std::string>{"run 1", "run 2"}));
        if (!queue.IsSingleThread())
            continue;
        // Without workers every job runs inside the wait, after the recorder has seen it.
        ASSERT_EQ(trace.lines.size(), 8u);
        // Two creates, three submits and one wait make six recorder lines, at 0 to 5; the two runs
        // follow at 6 and 7.
        EXPECT_EQ(trace.lines[5], "wait " + sb);
        EXPECT_EQ(trace.lines[6], "run 1");
        EXPECT_EQ(trace.lines[7], "run 2");
    }
}

// Group B's jobs, submitted before A's, each sum what every job of A wrote.
struct DependencyRound {
    static constexpr int kWriters = 64;
    static constexpr int kReaders = 16;
    // Plain ints on purpose: nothing but the queue's own ordering makes the writers' values
    // visible to the readers, and an atomic here would hide a missing guarantee.
    int values[kWriters];
    int sums[kReaders];
};

// Serves both sides: for a writer index is the slot in values, for a reader the slot in sums.
struct WriterJob {
    DependencyRound* round;
    int index;
};

int32_t WriteValue(void* argument) {
    auto* job = static_cast<WriterJob*>(argument);
    // A little work, so that readers would overtake slow writers if the queue let them.
    volatile int spin = 0;
    // Writers spin 0, 200, 400 or 600 times depending on index % 4, so they finish at different
    // moments; volatile keeps the loop from being removed.
    for (int i = 0; i < 200 * (job->index % 4); ++i)
        spin = spin + i;
    // Never zero, so a slot read too early, still zero from the start of the round, makes the sum
    // too small.
    job->round->values[job->index] = job->index + 1;
    return 0;
}

int32_t SumValues(void* argument) {
    auto* job = static_cast<WriterJob*>(argument);
    int sum = 0;
    for (int value : job->round->values)
        sum += value;
    job->round->sums[job->index] = sum;
    return 0;
}

// Repeats a short race many times: sixteen readers are queued before any of the 64 writers they
// depend on.
TEST_F(JobQueueTest, DependentJobsSeeEveryEffectOfTheirDependency) {
    // The writers store 1 to 64, so each reader must get 64 * 65 / 2 = 2080.
    const int expected = DependencyRound::kWriters * (DependencyRound::kWriters + 1) / 2;
    for (const QueueMode& mode : kEveryMode) {
        SCOPED_TRACE(mode.name);
        Enter(mode);
        JobQueue& queue = JobQueue::Instance();
        for (int round = 0; round < 40; ++round) {
            // Zeroed afresh each round, otherwise correct values left from the last round could
            // hide a reader that ran too early.
            DependencyRound data{};
            WriterJob writers[DependencyRound::kWriters];
            WriterJob readers[DependencyRound::kReaders];
            const JobGroup b = queue.CreateGroup(DependencyRound::kReaders);
            const JobGroup a = queue.CreateGroup(DependencyRound::kWriters);
            // At this point a has been created for 64 jobs but has received none. The readers must
            // be held back by an open dependency as well as by one with jobs still running.
            for (int i = 0; i < DependencyRound::kReaders; ++i) {
                readers[i] = WriterJob{&data, i};
                queue.Submit(b, &SumValues, &readers[i], a);
            }
            for (int i = 0; i < DependencyRound::kWriters; ++i) {
                writers[i] = WriterJob{&data, i};
                queue.Submit(a, &WriteValue, &writers[i], kNoJobGroup);
            }
            // Also keeps the locals valid: data, writers and readers sit in this loop body, and no
            // job may touch them after it ends.
            queue.WaitForGroup(b); // a is waited for with it
            for (int i = 0; i < DependencyRound::kReaders; ++i)
                ASSERT_EQ(data.sums[i], expected) << "round " << round << ", reader " << i;
            queue.WaitForGroup(a);
        }
    }
}

// Each case makes exactly one bad submission, and every mode must answer it with one error and no
// run of the refused job.
TEST_F(JobQueueTest, RefusedSubmissionsReportOnceAndRunNothing) {
    struct Case {
        const char* name;
        // Builds the situation, makes the refused submission and waits; answers the group to wait.
        void (*act)(JobQueue& queue, std::atomic<int32_t>* runs);
        int32_t runs; // jobs that ran, the refused one not among them
    };
    // Captureless lambdas, so each converts to the plain function pointer in act. A case must wait
    // for every accepted job itself, since the counter it is given ends with the loop turn.
    const Case cases[] = {
        {"into no group",
         [](JobQueue& q, std::atomic<int32_t>* r) { q.Submit(kNoJobGroup, &CountRun, r, 0); }, 0},
        {"past the count",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             const JobGroup g = q.CreateGroup(1);
             q.Submit(g, &CountRun, r, kNoJobGroup);
             // The group was created for one job, so the second submission is the one refused.
             q.Submit(g, &CountRun, r, kNoJobGroup);
             q.WaitForGroup(g);
         },
         1},
        {"into an empty group",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             const JobGroup g = q.CreateGroup(0);
             q.Submit(g, &CountRun, r, kNoJobGroup);
             q.WaitForGroup(g);
         },
         0},
        {"after its wait",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             // Room for two but only one given, so the last submission fails because the group is
             // closed and not because it is full.
             const JobGroup g = q.CreateGroup(2);
             q.Submit(g, &CountRun, r, kNoJobGroup);
             q.WaitForGroup(g); // waits for the one job it got, and closes the group
             q.Submit(g, &CountRun, r, kNoJobGroup);
             q.WaitForGroup(g);
         },
         1},
        {"a null job",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             const JobGroup g = q.CreateGroup(1);
             q.Submit(g, nullptr, r, kNoJobGroup);
             q.WaitForGroup(g);
         },
         0},
        {"depending on its own group",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             const JobGroup g = q.CreateGroup(1);
             q.Submit(g, &CountRun, r, g);
             q.WaitForGroup(g);
         },
         0},
        {"closing a dependency circle",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             // The first submission makes a depend on b, which is fine by itself. The second would
             // make b depend on a and is refused, so b stays without jobs and a's single job is
             // free to run.
             const JobGroup a = q.CreateGroup(1);
             const JobGroup b = q.CreateGroup(1);
             q.Submit(a, &CountRun, r, b);
             q.Submit(b, &CountRun, r, a);
             q.WaitForGroup(a); // b, empty, is done at once
         },
         1},
        {"naming a second dependency",
         [](JobQueue& q, std::atomic<int32_t>* r) {
             // Group c takes its first job and with it the dependency on a; the job that names b
             // is refused. Three jobs run: one each from a, b and c.
             const JobGroup a = q.CreateGroup(1);
             const JobGroup b = q.CreateGroup(1);
             const JobGroup c = q.CreateGroup(2);
             q.Submit(a, &CountRun, r, kNoJobGroup);
             q.Submit(b, &CountRun, r, kNoJobGroup);
             q.Submit(c, &CountRun, r, a);
             q.Submit(c, &CountRun, r, b);
             q.WaitForGroup(c);
             // Needed because c never came to depend on b: the wait for c does not promise that
             // b's job has run.
             q.WaitForGroup(b);
         },
         3},
    };
    for (const QueueMode& mode : kEveryMode) {
        SCOPED_TRACE(mode.name);
        Enter(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::atomic<int32_t> runs{0};
            // A new capture per case, so the count of one below belongs to this case alone.
            LogCapture capture;
            c.act(JobQueue::Instance(), &runs);
            EXPECT_EQ(runs.load(), c.runs);
            // Fatal on a mismatch, because the next lines read the first entry and there may be
            // none.
            ASSERT_EQ(capture.Count(), 1u);
            EXPECT_EQ(capture.Entries()[0].mode, kLogModeError);
            // The error must be reported from a source path containing "job_queue", which rules
            // out a message from elsewhere.
            EXPECT_NE(capture.Entries()[0].file.find("job_queue"), std::string::npos);
        }
    }
}

// A group created for zero jobs still gets a real id, can be waited for and can be depended on,
// all without an error.
TEST_F(JobQueueTest, EmptyGroupIsDoneAtOnce) {
    for (const QueueMode& mode : kEveryMode) {
        SCOPED_TRACE(mode.name);
        Enter(mode);
        JobQueue& queue = JobQueue::Instance();
        LogCapture capture;
        const JobGroup empty = queue.CreateGroup(0);
        EXPECT_NE(empty, kNoJobGroup);
        queue.WaitForGroup(empty);
        // A group that waits for an empty one runs as if it had none.
        std::atomic<int32_t> runs{0};
        const JobGroup before = queue.CreateGroup(0);
        const JobGroup after = queue.CreateGroup(1);
        // The group before is never waited for here, so its being done cannot come from a wait.
        queue.Submit(after, &CountRun, &runs, before);
        queue.WaitForGroup(after);
        EXPECT_EQ(runs.load(), 1);
        // Waiting for no group is allowed and silent, unlike submitting into it, which is an
        // error.
        queue.WaitForGroup(kNoJobGroup);
        EXPECT_EQ(capture.Count(), 0u);
    }
}

// Does not call Enter: with no pool running, the jobs wait in their groups until the waits below
// run them.
TEST_F(JobQueueTest, GroupIdsAreNeverZeroAndSlotsComeBackAfterTheirWait) {
    JobQueue& queue = JobQueue::Instance();
    std::vector<JobGroup> open;
    LogCapture capture;
    // The limit only keeps the loop finite. The expected way out is CreateGroup answering
    // kNoJobGroup when the slots are used up, with one error logged.
    for (int i = 0; i < 100000; ++i) {
        const JobGroup group = queue.CreateGroup(1);
        if (group == kNoJobGroup)
            break;
        open.push_back(group);
    }
    ASSERT_EQ(capture.Count(), 1u) << "the slots never ran out";
    EXPECT_EQ(capture.Entries()[0].mode, kLogModeError);
    // The set drops duplicates, so equal sizes mean that all groups open together had different
    // ids.
    std::set<JobGroup> seen(open.begin(), open.end());
    EXPECT_EQ(seen.size(), open.size());
    std::atomic<int32_t> runs{0};
    for (JobGroup group : open)
        queue.Submit(group, &CountRun, &runs, kNoJobGroup);
    // Waiting finishes each group and frees its slot, which the CreateGroup further down relies
    // on.
    for (JobGroup group : open)
        queue.WaitForGroup(group);
    EXPECT_EQ(runs.load(), static_cast<int32_t>(open.size()));

    // The slots come back under new ids: an old id names a finished group, not the new one.
    capture.Clear();
    const JobGroup reused = queue.CreateGroup(1);
    ASSERT_NE(reused, kNoJobGroup);
    EXPECT_EQ(seen.count(reused), 0u);
    // The old id must be refused with one error. Were it taken for the new owner of a slot, this
    // job would land in someone else's group and the final count would be too high.
    queue.Submit(open.back(), &CountRun, &runs, kNoJobGroup);
    queue.WaitForGroup(open.back());
    EXPECT_EQ(capture.Count(), 1u);
    queue.Submit(reused, &CountRun, &runs, open.front()); // a finished dependency holds nothing back
    queue.WaitForGroup(reused);
    // One more than before: the job in the reused group ran and the one sent to the old id did
    // not.
    EXPECT_EQ(runs.load(), static_cast<int32_t>(open.size()) + 1);
}

// One job of many groups: it counts its runs and leaves a plain value the waiter must see.
struct CountedJob {
    std::atomic<int32_t> runs{0};
    // Not atomic, so that the test depends on WaitForGroup to make the worker's write visible to
    // the waiting thread.
    int32_t value = 0;
    int32_t expected = 0;
};

int32_t RunCounted(void* argument) {
    auto* job = static_cast<CountedJob*>(argument);
    job->runs.fetch_add(1);
    job->value = job->expected;
    return 0;
}

TEST_F(JobQueueTest, ManyGroupsOfManyJobsRunEveryJobExactlyOnceAndTheirEffectsAreSeenAfterTheWait) {
    // A fixed number of workers, so the case has several threads in play whatever the machine.
    ASSERT_TRUE(StartJobQueue(Workers(4)));
    JobQueue& queue = JobQueue::Instance();
    EXPECT_EQ(queue.GetWorkerCount(), 4);
    EXPECT_FALSE(queue.IsSingleThread());
    constexpr int kGroups = 32;
    constexpr int kJobs = 300;
    // Sized once and never grown: the atomics cannot be moved and the queue holds pointers to the
    // elements.
    std::vector<CountedJob> jobs(kGroups * kJobs);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        JobGroup groups[kGroups];
        for (int g = 0; g < kGroups; ++g)
            groups[g] = queue.CreateGroup(kJobs);
        for (int g = 0; g < kGroups; ++g) {
            for (int j = 0; j < kJobs; ++j) {
                CountedJob& job = jobs[g * kJobs + j];
                // All three fields are set before Submit, since a worker may start the job before
                // Submit has returned.
                job.runs.store(0);
                job.value = 0;
                // Different for every job and round and never zero. Group 1, job 2, round 0 gives
                // (300 + 2) * 7 + 0 + 1 = 2115.
                job.expected = (g * kJobs + j) * 7 + round + 1;
                queue.Submit(groups[g], &RunCounted, &job, kNoJobGroup);
            }
        }
        // Waits in the reverse of the submission order, so groups may finish before or after their
        // turn. Only the jobs of the group just waited for are read, as others may still be
        // running.
        for (int g = kGroups - 1; g >= 0; --g) {
            queue.WaitForGroup(groups[g]);
            for (int j = 0; j < kJobs; ++j) {
                const CountedJob& job = jobs[g * kJobs + j];
                ASSERT_EQ(job.runs.load(), 1) << "group " << g << ", job " << j;
                ASSERT_EQ(job.value, job.expected) << "group " << g << ", job " << j;
            }
        }
    }
}

// Jobs that only finish once every one of them has started: they must run at once on the waiting
// thread and every worker, so each worker runs exactly one.
struct Rendezvous {
    std::atomic<int32_t> arrived{0};
    // The number of jobs that must be running at once: every worker plus the waiting thread.
    int32_t expected = 0;
    OsThreadId waiter = 0;
    uint32_t stackBytes = 0;
    // Guards the four results below. The fields above are set before the jobs are submitted, and
    // arrived is atomic.
    SyncLock lock;
    std::set<OsThreadId> workerThreads;
    // Counted apart from workerThreads: equal numbers show that no worker took two jobs.
    int32_t workerJobs = 0;
    int32_t servedOnStack = 0;
    int32_t timedOut = 0;
};

// Checks in, holds its thread until all others have checked in, then tries one allocation and
// reports under the lock.
int32_t MeetThenAllocate(void* argument) {
    auto* meeting = static_cast<Rendezvous*>(argument);
    meeting->arrived.fetch_add(1);
    bool timedOut = true;
    // Bounded so that a missing worker fails the test and does not hang it: a hundred sleeps of
    // zero for the usual quick meeting, then up to 19900 of one millisecond, roughly twenty
    // seconds at least.
    for (int round = 0; round < 20000; ++round) {
        if (meeting->arrived.load() == meeting->expected) {
            timedOut = false;
            break;
        }
        OsSleepMilliseconds(round < 100 ? 0 : 1);
    }
    MemorySystem& memory = MemorySystem::Instance();
    // The cast is unchecked and relies on the default allocator being the thread-local one in this
    // test program.
    auto* threadLocal = static_cast<ThreadLocalAllocator*>(memory.DefaultAllocator());
    StackAllocator* stack = threadLocal->Current();
    bool served = false;
    // The capacity tells the stack set up by this test's settings from any other, and the category
    // must be routed to the default allocator or the block would not come from the stack at all.
    if (stack != nullptr && stack->Capacity() == meeting->stackBytes &&
        memory.GetAllocator(kMemCategory100) == memory.DefaultAllocator()) {
        void* block = MemorySystem::Allocate(64, 4, kMemCategory100, 0, __FILE__, __LINE__);
        served = stack->Contains(block);
        // Given back on the thread that allocated it, so the stack does not fill up over the
        // rounds.
        MemorySystem::Deallocate(block, kMemCategory100);
    }
    // Taken only after the meeting. Held from the top of the function, it would stop the other
    // jobs from checking in and every one would time out.
    SyncLockScope scope(meeting->lock);
    meeting->timedOut += timedOut ? 1 : 0;
    // The waiting thread runs one of the jobs too; it counts towards the meeting but not towards
    // the worker figures.
    if (!OsIsCurrentThread(meeting->waiter)) {
        meeting->workerThreads.insert(OsCurrentThreadId());
        ++meeting->workerJobs;
        meeting->servedOnStack += served ? 1 : 0;
    }
    return 0;
}

TEST_F(JobQueueTest, EveryWorkerServesShortLivedCategoriesFromItsOwnStack) {
    constexpr int32_t kWorkers = 3;
    JobQueueSettings settings = Workers(kWorkers);
    // Set explicitly because the jobs compare it for equality with the capacity they find on their
    // thread.
    settings.workerStackBytes = 0x6000;
    ASSERT_TRUE(StartJobQueue(settings));
    JobQueue& queue = JobQueue::Instance();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Rendezvous meeting;
        // Four jobs for three workers: the waiting thread has to take one during WaitForGroup, or
        // the meeting never completes.
        meeting.expected = kWorkers + 1;
        meeting.waiter = OsCurrentThreadId();
        meeting.stackBytes = settings.workerStackBytes;
        const JobGroup group = queue.CreateGroup(kWorkers + 1);
        for (int i = 0; i < kWorkers + 1; ++i)
            queue.Submit(group, &MeetThenAllocate, &meeting, kNoJobGroup);
        queue.WaitForGroup(group);
        EXPECT_EQ(meeting.timedOut, 0);
        EXPECT_EQ(meeting.workerJobs, kWorkers);
        // Three worker jobs on three different threads: each worker ran exactly one.
        EXPECT_EQ(meeting.workerThreads.size(), static_cast<size_t>(kWorkers));
        EXPECT_EQ(meeting.servedOnStack, kWorkers);
        if (round == 1) { // workers asleep since a while must be woken for the next group
            OsSleepMilliseconds(30);
        }
    }
}

TEST_F(JobQueueTest, StopsAndStartsAgainAndGroupsOutliveTheStop) {
    JobQueue& queue = JobQueue::Instance();
    // One processor is left for the waiting thread, but there is at least one worker: 8 processors
    // give 7, and 1 gives 1.
    EXPECT_EQ(DefaultJobWorkerCount(),
              OsProcessorCount() > 1 ? static_cast<int32_t>(OsProcessorCount()) - 1 : 1);

    ASSERT_TRUE(StartJobQueue(Workers(2)));
    EXPECT_EQ(queue.GetWorkerCount(), 2);
    std::atomic<int32_t> runs{0};
    // Gets two jobs while workers run and two after the stop, so it has to survive the change of
    // mode.
    const JobGroup spanning = queue.CreateGroup(4);
    queue.Submit(spanning, &CountRun, &runs, kNoJobGroup);
    queue.Submit(spanning, &CountRun, &runs, kNoJobGroup);
    // Whether the first two jobs have run by now is left open; only the total of four after the
    // wait is checked.
    StopJobQueue();
    EXPECT_TRUE(queue.IsSingleThread());
    EXPECT_EQ(queue.GetWorkerCount(), 0);
    queue.Submit(spanning, &CountRun, &runs, kNoJobGroup);
    queue.Submit(spanning, &CountRun, &runs, kNoJobGroup);
    queue.WaitForGroup(spanning);
    EXPECT_EQ(runs.load(), 4);
    StopJobQueue(); // stopping a stopped queue changes nothing

    ASSERT_TRUE(StartJobQueue(Workers(3)));
    EXPECT_EQ(queue.GetWorkerCount(), 3);
    ASSERT_TRUE(StartJobQueue(Workers(1))); // a running pool is stopped first
    EXPECT_EQ(queue.GetWorkerCount(), 1);
    ASSERT_TRUE(StartJobQueue(JobQueueSettings{}));
    EXPECT_EQ(queue.GetWorkerCount(), DefaultJobWorkerCount());
    // The spanning group has been waited for, so no job can still add to the counter when it is
    // reset.
    runs.store(0);
    const JobGroup group = queue.CreateGroup(500);
    for (int i = 0; i < 500; ++i)
        queue.Submit(group, &CountRun, &runs, kNoJobGroup);
    queue.WaitForGroup(group);
    EXPECT_EQ(runs.load(), 500);
    // Goes straight from a running pool to the single-thread setting without a stop in between.
    ASSERT_TRUE(StartJobQueue(SingleThread()));
    EXPECT_TRUE(queue.IsSingleThread());
}

// A chain of groups, each depending on the one before: every job checks that the group before it
// had finished all its jobs when it started.
struct ChainGroup {
    std::atomic<int32_t> runs{0};
    // Plain because it is written before the group's jobs are submitted and only read afterwards.
    int32_t jobs = 0;
    ChainGroup* before = nullptr;
    // Points to one counter shared by every chain of the run, which the test reads at the very
    // end.
    std::atomic<int32_t>* violations = nullptr;
};

// The check comes first, at the moment the job starts: a group before it that has not reached its
// full count means the dependency was broken. An overrun count is caught as well.
int32_t RunChainJob(void* argument) {
    auto* group = static_cast<ChainGroup*>(argument);
    if (group->before != nullptr && group->before->runs.load() != group->before->jobs)
        group->violations->fetch_add(1);
    group->runs.fetch_add(1);
    return 0;
}

TEST_F(JobQueueTest, StressOverEveryWorkerKeepsEveryDependencyAndRunsEachJobOnce) {
    ASSERT_TRUE(StartJobQueue(JobQueueSettings{}));
    JobQueue& queue = JobQueue::Instance();
    std::atomic<int32_t> violations{0};
    // A fixed seed repeats the same chains in every run; only the timing of the threads differs.
    uint32_t seed = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps. The low eight bits are
    // dropped because they repeat after short periods, which would show in small ranges such as
    // next(2).
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    constexpr int kMaxChain = 6;
    for (int round = 0; round < 300; ++round) {
        ChainGroup chain[kMaxChain];
        JobGroup ids[kMaxChain];
        // From 1 to 6 groups, so it never exceeds the two arrays.
        const int length = 1 + static_cast<int>(next(kMaxChain));
        for (int g = 0; g < length; ++g) {
            // At least one job: an empty group names no dependency, so it would cut the chain.
            chain[g].jobs = 1 + static_cast<int32_t>(next(200));
            chain[g].before = g > 0 ? &chain[g - 1] : nullptr;
            chain[g].violations = &violations;
            ids[g] = queue.CreateGroup(static_cast<uint32_t>(chain[g].jobs));
        }
        // Later groups are filled first half the time, so workers meet jobs whose dependency is open.
        const bool backwards = next(2) == 0;
        for (int k = 0; k < length; ++k) {
            // With a length of 4, backwards fills 3, 2, 1, 0; otherwise the order is 0, 1, 2, 3.
            const int g = backwards ? length - 1 - k : k;
            for (int j = 0; j < chain[g].jobs; ++j)
                queue.Submit(ids[g], &RunChainJob, &chain[g], g > 0 ? ids[g - 1] : kNoJobGroup);
        }
        // The last group depends on the one before it and so on down, so this one wait covers the
        // whole chain, and the arrays can go at the end of the round.
        queue.WaitForGroup(ids[length - 1]);
        for (int g = 0; g < length; ++g)
            ASSERT_EQ(chain[g].runs.load(), chain[g].jobs) << "round " << round << ", group " << g;
        if (round % 50 == 49)
            OsSleepMilliseconds(5); // let the workers fall asleep
    }
    EXPECT_EQ(violations.load(), 0);
}

} // namespace

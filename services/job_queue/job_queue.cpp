#include "services/job_queue/job_queue.h"

#include <atomic>

#include "core/memory/mem_category.h"
#include "core/memory/memory_system.h"
#include "services/job_queue/job_semaphore.h"
#include "services/job_queue/job_thread.h"
#include "services/log/log_service.h"
#include "services/os/os_shims.h"

// One queue serves both modes: with no worker started, the waiting thread claims every job itself,
// which runs them in submission order (a dependency's jobs first). Workers and the waiting thread
// take jobs through the same claim, so nothing differs between the modes but who runs a job.
//
// A group lives in a slot. Its id carries the slot (low 8 bits, never 0) and that slot's use count,
// so an id stays unique long after its slot is reused: a stale id reads as a finished group. The
// claim and publish words pack the id with a count, so a claim made against one use of a slot
// fails against any later use of it (the compare-exchange sees the other id).

namespace {

const char kJobQueueSourceName[] = "services/job_queue/job_queue.cpp";

constexpr uint32_t kSlotBits = 8;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGroupSlotCount = kSlotMask; // slot field 1 to 255; 0 never names a slot
constexpr int32_t kMaxJobWorkers = 64;
// Jobs of one group at most (its job list is one block).
constexpr uint32_t kMaxGroupJobs = 1u << 24;
// Rounds of a pause an idle worker spins before it sleeps: enough to catch the next wave of a
// batch that does little between waves, short against a frame.
constexpr int32_t kWorkerSpinRounds = 4000;
// Rounds the waiting thread spins before it starts yielding its time slice between looks.
constexpr int32_t kWaiterSpinRounds = 2000;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the claim words need 64-bit atomics");

struct JobEntry {
    JobFunction function;
    void* argument;
};

uint64_t Pack(JobGroup id, uint32_t count) {
    return (static_cast<uint64_t>(id) << 32) | count;
}
JobGroup IdOf(uint64_t word) {
    return static_cast<JobGroup>(word >> 32);
}
uint32_t CountOf(uint64_t word) {
    return static_cast<uint32_t>(word);
}

void Pause() {
    __builtin_ia32_pause();
}

} // namespace

struct JobQueue::State {
    struct Slot {
        // Read by every thread. claim: the id and the jobs claimed so far; published: the id and
        // the jobs submitted so far; count: the jobs the group waits for (its asked count, then the
        // submitted count once it is waited for); finished: jobs that have returned.
        std::atomic<uint64_t> claim{0};
        std::atomic<uint64_t> published{0};
        std::atomic<uint32_t> count{0};
        std::atomic<uint32_t> finished{0};
        std::atomic<JobGroup> dependency{0};
        // Calling thread only; jobs are read by a thread once it has claimed them.
        JobGroup id = 0;
        uint32_t uses = 0;
        uint32_t asked = 0;
        uint32_t submitted = 0;
        JobEntry* jobs = nullptr;
        uint32_t capacity = 0;
    };

    Slot slots[kGroupSlotCount];
    // Free slots, lowest on top, so that the workers' scan stays short.
    uint32_t freeSlots[kGroupSlotCount];
    uint32_t freeCount = 0;
    bool slotsListed = false;
    // Slots below this may be open: the bound of every scan.
    std::atomic<uint32_t> slotLimit{0};

    std::atomic<int32_t> sleepers{0};
    std::atomic<bool> stopping{false};
    JobSemaphore wake;
    JobThread threads[kMaxJobWorkers];
    int32_t workerCount = 0;
    uint32_t workerStackBytes = 0;
    JobQueueRecorder* recorder = nullptr;

    Slot* SlotOf(JobGroup id) {
        const uint32_t field = id & kSlotMask;
        return field != 0 ? &slots[field - 1] : nullptr;
    }
    // The slot of a group that is open (calling thread only), or null.
    Slot* Open(JobGroup id) {
        Slot* slot = SlotOf(id);
        return slot != nullptr && slot->id == id ? slot : nullptr;
    }
    bool IsDone(JobGroup id);
    bool TryClaim(Slot& slot, uint32_t& index);
    void RunClaimed(Slot& slot, uint32_t index);
    bool AnyClaimable();
    bool RunAny(uint32_t& start);
    bool RunOneFor(JobGroup group);
    void Wake();
    void SleepUntilWoken();
    void Release(Slot& slot);
};

namespace {
JobQueue::State gState;
JobQueue gQueue(&gState);

void Refuse(const char* text, int line) {
    LogMessage(text, 0, kJobQueueSourceName, line, kLogModeError, 0, 0);
}

void WorkerMain(void* argument) {
    JobQueue::State& state = *static_cast<JobQueue::State*>(argument);
    MemorySystem::CreateThreadAllocator(state.workerStackBytes);
    uint32_t start = 0;
    int32_t idle = 0;
    while (!state.stopping.load()) {
        if (state.RunAny(start)) {
            idle = 0;
        } else if (idle < kWorkerSpinRounds) {
            ++idle;
            Pause();
        } else {
            state.SleepUntilWoken();
            idle = 0;
        }
    }
    MemorySystem::DestroyThreadAllocator();
}
} // namespace

// A stale id (its slot reused or free) belongs to a group that was waited for, so it is done; so is
// an id that names no slot. The id is checked again after the counts, which a reuse may change.
bool JobQueue::State::IsDone(JobGroup id) {
    Slot* slot = SlotOf(id);
    if (slot == nullptr)
        return true;
    if (IdOf(slot->claim.load()) != id)
        return true;
    const uint32_t count = slot->count.load();
    const bool finished = slot->finished.load() == count;
    return finished || IdOf(slot->claim.load()) != id;
}

// Claims the next published job of the slot's group when its dependency is done. Nothing of the
// group but atomics is read before the claim succeeds: only then is the slot's use pinned.
bool JobQueue::State::TryClaim(Slot& slot, uint32_t& index) {
    uint64_t claim = slot.claim.load(std::memory_order_acquire);
    for (;;) {
        const JobGroup id = IdOf(claim);
        if (id == 0)
            return false;
        const uint64_t published = slot.published.load(std::memory_order_acquire);
        if (IdOf(published) != id || CountOf(claim) >= CountOf(published))
            return false;
        const JobGroup dependency = slot.dependency.load(std::memory_order_acquire);
        if (dependency != 0 && !IsDone(dependency))
            return false;
        if (slot.claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            index = CountOf(claim);
            return true;
        }
    }
}

// The last job of a group may free others that wait for it; sleeping workers are woken for them.
void JobQueue::State::RunClaimed(Slot& slot, uint32_t index) {
    const JobEntry entry = slot.jobs[index];
    entry.function(entry.argument);
    // The slot may be reused as soon as this count is in: it is not touched after, but for the count
    // read below, which at worst wakes workers for nothing.
    const uint32_t finished = slot.finished.fetch_add(1) + 1;
    if (finished == slot.count.load() && sleepers.load() > 0 && AnyClaimable())
        Wake();
}

bool JobQueue::State::AnyClaimable() {
    const uint32_t limit = slotLimit.load();
    for (uint32_t i = 0; i < limit; ++i) {
        Slot& slot = slots[i];
        const uint64_t claim = slot.claim.load();
        const uint64_t published = slot.published.load();
        if (IdOf(claim) == 0 || IdOf(published) != IdOf(claim) || CountOf(claim) >= CountOf(published))
            continue;
        const JobGroup dependency = slot.dependency.load();
        if (dependency == 0 || IsDone(dependency))
            return true;
    }
    return false;
}

// A worker's look for work: the slot it last took a job from first, then the others in order.
bool JobQueue::State::RunAny(uint32_t& start) {
    const uint32_t limit = slotLimit.load(std::memory_order_acquire);
    if (start >= limit)
        start = 0;
    for (uint32_t step = 0; step < limit; ++step) {
        const uint32_t i = (start + step) % limit;
        uint32_t index = 0;
        if (TryClaim(slots[i], index)) {
            start = i;
            RunClaimed(slots[i], index);
            return true;
        }
    }
    return false;
}

// The waiting thread runs jobs of the group it waits for, or of the dependency holding it back.
bool JobQueue::State::RunOneFor(JobGroup group) {
    JobGroup current = group;
    for (uint32_t depth = 0; depth < kGroupSlotCount; ++depth) {
        Slot* slot = SlotOf(current);
        if (slot == nullptr || slot->id != current)
            return false;
        const JobGroup dependency = slot->dependency.load();
        if (dependency != 0 && !IsDone(dependency)) {
            current = dependency;
            continue;
        }
        uint32_t index = 0;
        if (!TryClaim(*slot, index))
            return false;
        RunClaimed(*slot, index);
        return true;
    }
    return false;
}

// Counts taken from sleepers are exactly the waits released, so the semaphore never keeps a count
// that would wake a worker for nothing later.
void JobQueue::State::Wake() {
    const int32_t count = sleepers.exchange(0);
    if (count > 0)
        wake.Release(count);
}

void JobQueue::State::SleepUntilWoken() {
    sleepers.fetch_add(1);
    if (stopping.load() || AnyClaimable()) {
        // Take the announcement back, unless a waker has already counted it and released a wait.
        int32_t count = sleepers.load();
        while (count > 0 && !sleepers.compare_exchange_weak(count, count - 1)) {
        }
        if (count > 0)
            return;
    }
    wake.Wait();
}

void JobQueue::State::Release(Slot& slot) {
    slot.claim.store(0);
    slot.published.store(0);
    slot.dependency.store(0);
    slot.id = 0;
    freeSlots[freeCount++] = static_cast<uint32_t>(&slot - slots);
}

JobQueue& JobQueue::Instance() {
    return gQueue;
}

JobGroup JobQueue::CreateGroup(uint32_t jobCount) {
    State& state = *state_;
    if (!state.slotsListed) {
        for (uint32_t i = 0; i < kGroupSlotCount; ++i)
            state.freeSlots[i] = kGroupSlotCount - 1 - i;
        state.freeCount = kGroupSlotCount;
        state.slotsListed = true;
    }
    State::Slot* slot = state.freeCount > 0 ? &state.slots[state.freeSlots[state.freeCount - 1]] : nullptr;
    const uint32_t index = slot != nullptr ? static_cast<uint32_t>(slot - state.slots) : 0;
    const JobGroup group =
        slot != nullptr ? (((slot->uses + 1) & (0xFFFFFFFFu >> kSlotBits)) << kSlotBits) | (index + 1) : 0;
    if (state.recorder != nullptr)
        state.recorder->OnCreateGroup(group, jobCount);
    if (slot == nullptr) {
        Refuse("Job queue: every group slot is open (groups created and never waited for); no group is made",
               __LINE__);
        return kNoJobGroup;
    }
    if (jobCount > kMaxGroupJobs) {
        Refuse("Job queue: a group of more jobs than a group holds was asked for; no group is made",
               __LINE__);
        return kNoJobGroup;
    }
    if (slot->capacity < jobCount) {
        auto* jobs = static_cast<JobEntry*>(MemorySystem::Allocate(
            jobCount * sizeof(JobEntry), 4, kMemCategoryGrowArray, 0, kJobQueueSourceName, __LINE__));
        if (jobs == nullptr)
            return kNoJobGroup; // reported by the memory system
        MemorySystem::Deallocate(slot->jobs, kMemCategoryGrowArray);
        slot->jobs = jobs;
        slot->capacity = jobCount;
    }
    --state.freeCount;
    ++slot->uses;
    slot->id = group;
    slot->asked = jobCount;
    slot->submitted = 0;
    slot->finished.store(0);
    slot->count.store(jobCount);
    slot->dependency.store(0);
    slot->published.store(Pack(group, 0));
    slot->claim.store(Pack(group, 0));
    if (state.slotLimit.load() < index + 1)
        state.slotLimit.store(index + 1);
    return group;
}

void JobQueue::Submit(JobGroup group, JobFunction job, void* argument, JobGroup dependency) {
    State& state = *state_;
    if (state.recorder != nullptr)
        state.recorder->OnSubmit(group, job, argument, dependency);
    State::Slot* slot = state.Open(group);
    if (slot == nullptr) {
        Refuse("Job queue: a job was submitted to a group that is not open; it is not run", __LINE__);
        return;
    }
    if (job == nullptr) {
        Refuse("Job queue: a null job was submitted; it is not run", __LINE__);
        return;
    }
    if (slot->submitted >= slot->asked) {
        Refuse("Job queue: a job was submitted past the job count of its group; it is not run", __LINE__);
        return;
    }
    if (dependency != kNoJobGroup) {
        // The chain of dependencies is short and acyclic (every link was checked when it was made).
        bool waitsForItself = false;
        JobGroup link = dependency;
        for (uint32_t depth = 0; link != kNoJobGroup && depth <= kGroupSlotCount; ++depth) {
            if (link == group) {
                waitsForItself = true;
                break;
            }
            const State::Slot* linked = state.Open(link);
            link = linked != nullptr ? linked->dependency.load() : kNoJobGroup;
        }
        const JobGroup current = slot->dependency.load();
        if (waitsForItself) {
            Refuse("Job queue: a job's dependency is, or waits for, its own group; it is not run", __LINE__);
            return;
        }
        if (current != kNoJobGroup && current != dependency) {
            Refuse("Job queue: a job names a second dependency for its group; it is not run", __LINE__);
            return;
        }
        if (current == kNoJobGroup)
            slot->dependency.store(dependency);
    }
    slot->jobs[slot->submitted] = JobEntry{job, argument};
    ++slot->submitted;
    slot->published.store(Pack(group, slot->submitted));
    // One wake per group: workers spin a while after each job, so they see the rest as it comes.
    if (slot->submitted == 1 && state.workerCount > 0)
        state.Wake();
}

void JobQueue::WaitForGroup(JobGroup group) {
    State& state = *state_;
    if (state.recorder != nullptr)
        state.recorder->OnWait(group);
    State::Slot* slot = state.Open(group);
    if (slot == nullptr)
        return;
    // Close the group and its dependency chain: each waits for what it has been given.
    JobGroup link = group;
    for (uint32_t depth = 0; link != kNoJobGroup && depth < kGroupSlotCount; ++depth) {
        State::Slot* linked = state.Open(link);
        if (linked == nullptr)
            break;
        linked->count.store(linked->submitted);
        link = linked->dependency.load();
    }
    // Workers that went to sleep while the jobs came in slowly are woken for what is left.
    if (state.workerCount > 0 && state.sleepers.load() > 0 && state.AnyClaimable())
        state.Wake();
    for (int32_t round = 0; !state.IsDone(group);) {
        if (state.RunOneFor(group)) {
            round = 0;
        } else if (round < kWaiterSpinRounds) {
            ++round;
            Pause();
        } else {
            JobThreadYield();
        }
    }
    // The group's jobs started only once its dependency was done, so the whole chain is done.
    link = group;
    for (uint32_t depth = 0; link != kNoJobGroup && depth < kGroupSlotCount; ++depth) {
        State::Slot* linked = state.Open(link);
        if (linked == nullptr || !state.IsDone(link))
            break;
        link = linked->dependency.load();
        state.Release(*linked);
    }
}

int32_t JobQueue::GetWorkerCount() const {
    return state_->workerCount;
}

bool JobQueue::IsSingleThread() const {
    return state_->workerCount == 0;
}

void JobQueue::SetRecorder(JobQueueRecorder* recorder) {
    state_->recorder = recorder;
}

int32_t DefaultJobWorkerCount() {
    const uint32_t processors = OsProcessorCount();
    return processors > 1 ? static_cast<int32_t>(processors - 1) : 1;
}

bool StartJobQueue(const JobQueueSettings& settings) {
    StopJobQueue();
    if (settings.singleThread)
        return true;
    JobQueue::State& state = gState;
    int32_t count = settings.workerCount > 0 ? settings.workerCount : DefaultJobWorkerCount();
    if (count > kMaxJobWorkers) {
        LogMessage(
            "Job queue: more workers were asked for than the pool holds; it starts as many as it holds", 0,
            kJobQueueSourceName, __LINE__, kLogModeWarning, 0, 0);
        count = kMaxJobWorkers;
    }
    state.workerStackBytes = settings.workerStackBytes;
    state.stopping.store(false);
    state.sleepers.store(0);
    state.wake.Init();
    for (int32_t i = 0; i < count; ++i) {
        if (!state.threads[i].Start(&WorkerMain, &state)) {
            Refuse("Job queue: a worker thread cannot be started; the queue stays single-thread", __LINE__);
            state.workerCount = i;
            StopJobQueue();
            return false;
        }
    }
    state.workerCount = count;
    return true;
}

void StopJobQueue() {
    JobQueue::State& state = gState;
    if (state.workerCount == 0)
        return;
    state.stopping.store(true);
    // Every worker either sees the flag before it sleeps or is counted among the sleepers here.
    state.Wake();
    for (int32_t i = 0; i < state.workerCount; ++i)
        state.threads[i].Join();
    state.workerCount = 0;
    state.stopping.store(false);
    state.wake.Destroy();
}

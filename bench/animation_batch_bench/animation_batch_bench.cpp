// The batched update of animation-state components on the job queue: 1,000 humanoid characters of
// the core benchmark (bench/bench_character/bench_character_content.h: a 60-joint rig, a controller
// of a four-clip blend tree under a masked upper-body layer), each with its own entity tree of 60
// transforms and an animation-state component (culling 0), every character with its own speed and
// layer weight (fixed seed). bench_crowd.h makes them.
//
// Timed per batch (step 1/60 s, the whole crowd):
//   the batch      UpdateComponentBatch for the states, then for the poses: the job waves and
//                  everything the batch does on the calling thread between them (root motion
//                  written back, change notices), on 1 worker and on all workers (the queue
//                  restarted with its default count, one worker fewer than the processors);
//   the jobs       one batch's job work alone: StateStepJob, PoseEvaluateJob, IkRetargetJob and
//                  TransformWriteJob over every character, called directly on this thread (no
//                  queue), and as four waves on 1 worker and on all workers.
// The waiting thread runs jobs of its wave too, so "1 worker" is two threads at work; the waves
// without a pool (every job on this thread inside its wave's wait) show what the queue itself costs.
// What the batch spends beside its jobs' waves is printed with it: the work it keeps on the calling
// thread, which bounds its speed-up.
// Targets: the jobs' waves on 1 worker within 1.2x of the jobs called directly (what the queue
// costs); the batch on all workers at least 3x faster than on 1 worker where there are 8 or more.
//
// After every run every joint's rotation must be finite and of unit length, and every character
// must have moved since the run began. Run by hand: scripts/bench animation_batch_bench.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animation/rig/animation_batch.h"
#include "animation/rig/animation_state_component.h"
#include "app/engine_startup.h"
#include "bench/animation_batch_bench/bench_crowd.h"
#include "bench/bench_character/bench_character_content.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "services/job_queue/job_queue.h"

namespace {

constexpr uint32_t kCharacters = 1000;
constexpr int kBatchesPerRun = 10;
constexpr int kSettlingBatches = 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr double kMaxQueueCost = 1.2;
constexpr double kMinSpeedUp = 3.0;
constexpr int32_t kSpeedUpWorkers = 8;

void RunBatches(BenchCrowd& crowd, int batches) {
    AnimationStateComponent* const* list = crowd.components.data();
    const uint32_t count = static_cast<uint32_t>(crowd.components.size());
    for (int b = 0; b < batches; ++b) {
        UpdateComponentBatch(list, count, kStep, 1, 0);
        UpdateComponentBatch(list, count, kStep, 0, 1);
    }
}

const JobFunction kBatchJobs[] = {&StateStepJob, &PoseEvaluateJob, &IkRetargetJob, &TransformWriteJob};

// What the batch sets before its waves: the step of the state job, and the flags that make the IK
// and the write do their work.
void ArmJobs(BenchCrowd& crowd) {
    for (AnimationStateComponent* component : crowd.components) {
        component->GetInput()->stepValue = kStep * component->GetPlaybackRate();
        ControllerWorkspace& workspace = *component->GetControllerWorkspace();
        workspace.ikPassFlag = 1;
        workspace.transformsChanged = 1;
    }
}

void CallJobsDirectly(BenchCrowd& crowd, int batches) {
    for (int b = 0; b < batches; ++b) {
        ArmJobs(crowd);
        for (JobFunction job : kBatchJobs) {
            for (AnimationStateComponent* component : crowd.components)
                job(component);
        }
    }
}

void RunJobWaves(BenchCrowd& crowd, int batches) {
    JobQueue& queue = JobQueue::Instance();
    for (int b = 0; b < batches; ++b) {
        ArmJobs(crowd);
        for (JobFunction job : kBatchJobs) {
            const JobGroup group = queue.CreateGroup(static_cast<uint32_t>(crowd.components.size()));
            for (AnimationStateComponent* component : crowd.components)
                queue.Submit(group, job, component, kNoJobGroup);
            queue.WaitForGroup(group);
        }
    }
}

std::vector<Float4> Rotations(const BenchCrowd& crowd) {
    std::vector<Float4> rotations;
    rotations.reserve(crowd.transforms.size());
    for (const TransformComponent* transform : crowd.transforms)
        rotations.push_back(transform->GetLocalRotation());
    return rotations;
}

// Every joint finite and unit, every character moved since before.
void CheckPoses(const char* what, const BenchCrowd& crowd, const std::vector<Float4>& before) {
    const std::vector<Float4> after = Rotations(crowd);
    const size_t joints = crowd.transforms.size() / crowd.components.size();
    for (size_t c = 0; c < crowd.components.size(); ++c) {
        bool moved = false;
        for (size_t j = c * joints; j < (c + 1) * joints; ++j) {
            const Float4& q = after[j];
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            RequireCorrect(std::isfinite(length) && std::fabs(length - 1.0f) < 1e-3f,
                           "%s: character %u, joint %u has rotation %g %g %g %g", what, unsigned(c),
                           unsigned(j - c * joints), double(q.x), double(q.y), double(q.z), double(q.w));
            const Float4& p = before[j];
            moved = moved || p.x != q.x || p.y != q.y || p.z != q.z || p.w != q.w;
        }
        RequireCorrect(moved, "%s: character %u was not posed", what, unsigned(c));
    }
}

// Milliseconds per batch, best of three runs after a warm-up.
template <class Run> double TimeBatches(const char* what, BenchCrowd& crowd, Run run) {
    const std::vector<Float4> before = Rotations(crowd);
    const double seconds = BestOfThree([&] { run(crowd, kBatchesPerRun); });
    CheckPoses(what, crowd, before);
    return seconds * 1e3 / kBatchesPerRun;
}

struct Figures {
    double batch = 0.0;
    double jobs = 0.0;
};

Figures TimeOnQueue(const char* what, BenchCrowd& crowd) {
    Figures figures;
    figures.batch = TimeBatches(what, crowd, &RunBatches);
    figures.jobs = TimeBatches(what, crowd, &RunJobWaves);
    return figures;
}

JobQueueSettings Workers(int32_t count) {
    JobQueueSettings settings;
    settings.workerCount = count;
    return settings;
}

} // namespace

int main() {
    StartEngine();
    SetWorldRunning(true);
    BenchCrowd crowd;
    RequireCorrect(BuildCrowd(kCharacters, true, crowd), "the crowd could not be made");

    // The crowd's first second runs slower than the steady steps every figure is about (the start
    // state taken, transforms written for the first time): it goes by before any figure.
    RunBatches(crowd, kSettlingBatches);
    StopJobQueue();
    const double direct = TimeBatches("jobs called directly", crowd, &CallJobsDirectly);
    const double noPool = TimeBatches("waves without a pool", crowd, &RunJobWaves);
    RequireCorrect(StartJobQueue(Workers(1)), "the queue cannot start one worker");
    const Figures one = TimeOnQueue("1 worker", crowd);
    RequireCorrect(StartJobQueue(JobQueueSettings{}), "the queue cannot start its workers");
    const int32_t workers = JobQueue::Instance().GetWorkerCount();
    const Figures all = TimeOnQueue("all workers", crowd);

    std::printf(
        "animation_batch_bench: %u humanoid characters of a %u-joint rig, each with its own transforms "
        "and an animation-state component (culling 0), step 1/60 s, %d batches a run, best of 3 after "
        "a warm-up; per batch\n",
        kCharacters, kBenchJointCount, kBatchesPerRun);
    std::printf("the jobs, called directly (no queue)        %8.2f ms\n", direct);
    std::printf("the jobs, waves on 1 worker                 %8.2f ms   %5.2fx direct   target <= %.1fx",
                one.jobs, one.jobs / direct, kMaxQueueCost);
    PrintVerdict(one.jobs <= kMaxQueueCost * direct);
    std::printf("the jobs, waves without a pool (this thread) %8.2f ms   %5.2fx direct\n", noPool,
                noPool / direct);
    std::printf("the jobs, waves on %2d workers               %8.2f ms   %5.2fx faster than 1 worker\n",
                workers, all.jobs, one.jobs / all.jobs);
    std::printf(
        "UpdateComponentBatch on 1 worker            %8.2f ms   (%.2f ms of it beside the jobs' waves)\n",
        one.batch, one.batch - one.jobs);
    const double speedUp = one.batch / all.batch;
    std::printf("UpdateComponentBatch on %2d workers          %8.2f ms   %5.2fx faster than 1 worker",
                workers, all.batch, speedUp);
    std::printf("   (%.2f ms beside the jobs' waves)", all.batch - all.jobs);
    if (workers >= kSpeedUpWorkers) {
        std::printf("   target >= %.0fx", kMinSpeedUp);
        PrintVerdict(speedUp >= kMinSpeedUp);
    } else {
        std::printf("   target >= %.0fx with %d or more workers: not judged\n", kMinSpeedUp, kSpeedUpWorkers);
    }

    StopJobQueue();
    SetWorldRunning(false);
    DestroyCrowd(crowd);
    StopEngine();
    return 0;
}

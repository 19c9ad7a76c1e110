// The animation runtime core's state step over many characters on one thread: 1,000 characters of
// a 60-joint rig, each with its own blocks (animation/rig/character_blocks.h) from one counting allocator,
// running a controller of two layers, a four-clip 1D blend tree at the base and a masked override
// layer of the upper body above it (bench_character_content.h). Every character has its own
// speed (so its blend falls between two other neighbours), start time and masked layer weight
// (fixed seed).
//
// Timed per character and step of 1/60 s: AdvanceStates + EvaluateStateClips on the generic rig;
// on the humanoid variant of the same rig, those two plus EvaluateHumanPose and SolveIk (four IK
// goals and the gaze weighted). The steps between them that the timed functions depend on
// (CompleteStateStep, and RetargetIkPose after the IK) run as well, in waves over all characters
// as the batched update runs them, but outside the figure. Each figure against the same work with
// the core's four-wide kernels in their scalar form (AnimationRuntimeCore::SetSimdEnabled(false)),
// in the same run.
//
// Before any figure: two characters stepped from one state, one in each form, must agree; after
// the runs every evaluated pose must be finite with unit rotations and animated joints masked; and
// every block must be back with the allocator. A second figure steps one character as often, its
// blocks staying in the cache, to tell memory traffic from arithmetic. Run by hand:
// scripts/bench animation_core_bench.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animation/runtime_core/human_pose.h"
#include "animation/runtime_core/ik_solver.h"
#include "animation/runtime_core/simd_mode.h"
#include "animation/runtime_core/state_machine.h"
#include "animation/rig/character_blocks.h"
#include "bench/bench_character/bench_character_content.h"
#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"

namespace {

constexpr uint32_t kCharacters = 1000;
constexpr int kStepsPerRun = 10;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kAgreementSteps = 40;
constexpr float kAgreementTolerance = 2e-4f;
constexpr double kTargetMicroseconds = 6.0;
constexpr double kTargetSpeedUp = 2.0;

using namespace AnimationRuntimeCore;

struct Crowd {
    const BenchContent* content = nullptr;
    std::vector<CharacterBlocks> characters;
};

// Speed, start time, the masked layer's weight and, on a humanoid, goals set by code (feet planted,
// hands reaching, eyes on a point ahead) instead of the clips'.
void SetUpCharacter(CharacterBlocks& character, BenchRandom& random) {
    *FindFloatParameter(character, kBenchSpeedParameter) = kBenchMaxSpeed * random.Next();
    character.controllerMemory->layerWeights.Peek()[kBenchMaskedLayer] = 0.5f + 0.5f * random.Next();
    character.input->pendingInputFlag = 1;
    character.input->pendingInputValue = random.Next();
    if (!character.humanoid)
        return;
    RigWorkspace& workspace = *character.workspace;
    character.input->goalsFromClips = 0;
    const float sway = 0.05f * random.Next();
    workspace.goals[kIkGoalLeftFoot].position = Float4(-0.12f, 0.1f, 0.05f + sway, 0.0f);
    workspace.goals[kIkGoalRightFoot].position = Float4(0.12f, 0.1f, -0.05f - sway, 0.0f);
    workspace.goals[kIkGoalLeftHand].position = Float4(-0.35f, 1.1f, 0.3f, 0.0f);
    workspace.goals[kIkGoalRightHand].position = Float4(0.35f, 1.2f, 0.35f + sway, 0.0f);
    for (uint32_t g = 0; g < kIkGoalCount; ++g) {
        workspace.goals[g].rotation = GoalRotationOffset(static_cast<int32_t>(g));
        workspace.goals[g].positionWeight = g < kIkGoalLeftHand ? 1.0f : 0.6f;
        workspace.goals[g].rotationWeight = g < kIkGoalLeftHand ? 0.5f : 0.0f;
    }
    workspace.gazePosition = Float4(0.3f, 1.6f, 2.0f, 0.0f);
    workspace.gazeWeights = Float4(1.0f, 0.2f, 0.7f, 1.0f);
}

void CreateCrowd(const BenchContent& content, uint32_t count, BlobAllocator& allocator, Crowd& crowd) {
    BenchRandom random(20261227u);
    crowd.content = &content;
    crowd.characters.resize(count);
    for (CharacterBlocks& character : crowd.characters) {
        RequireCorrect(CreateCharacterBlocks(*content.rig, *content.controller, content.clips.data(),
                                             static_cast<uint32_t>(content.clips.size()), allocator,
                                             character),
                       "a character's blocks could not be made");
        SetUpCharacter(character, random);
        // The first step takes the start time; the timed ones are steady steps.
        StepCharacter(character, kStep);
    }
}

void FreeCrowd(Crowd& crowd, BlobAllocator& allocator) {
    for (CharacterBlocks& character : crowd.characters)
        FreeCharacterBlocks(character, allocator);
    crowd.characters.clear();
}

double Seconds(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct StepTimes {
    double timed = 0.0;
    double between = 0.0;
};

// One step of every character, wave by wave: the timed functions and the ones between them.
__attribute__((noinline)) void StepCrowd(Crowd& crowd, StepTimes& times) {
    const RigData& rig = *crowd.content->rig;
    const ControllerData& controller = *crowd.content->controller;
    const BenchClock::time_point start = BenchClock::now();
    for (CharacterBlocks& c : crowd.characters) {
        c.input->stepValue = kStep;
        AdvanceStates(rig, *c.input, *c.workspace, *c.memory, *c.output, controller);
        EvaluateStateClips(rig, *c.input, *c.workspace, *c.memory, *c.output, controller, c.clips,
                           c.bindings);
    }
    const BenchClock::time_point stateDone = BenchClock::now();
    const bool humanoid = crowd.characters.front().humanoid;
    const float humanScale = rig.humanoidMap.Peek()->humanScale;
    for (CharacterBlocks& c : crowd.characters) {
        if (humanoid)
            c.workspace->evaluatedBodyPosition = Float4Scale(c.workspace->evaluatedBodyPosition, humanScale);
        CompleteStateStep(rig, *c.input, *c.workspace, *c.memory, *c.output);
    }
    const BenchClock::time_point completeDone = BenchClock::now();
    times.timed += Seconds(start, stateDone);
    times.between += Seconds(stateDone, completeDone);
    if (!humanoid)
        return;
    for (CharacterBlocks& c : crowd.characters) {
        EvaluateHumanPose(rig, *c.input, *c.workspace, *c.memory, *c.output, controller);
        SolveIk(rig, *c.input, *c.workspace, *c.memory, *c.output, controller);
    }
    const BenchClock::time_point ikDone = BenchClock::now();
    for (CharacterBlocks& c : crowd.characters)
        RetargetIkPose(rig, *c.input, *c.workspace, *c.memory, *c.output, controller);
    times.timed += Seconds(completeDone, ikDone);
    times.between += Seconds(ikDone, BenchClock::now());
}

void CheckPoses(const char* what, const Crowd& crowd);

// Best of three runs of steps steps after a warm-up, per character and step.
StepTimes TimeCrowd(Crowd& crowd, int steps) {
    StepTimes best{1e30, 0.0};
    for (int run = -1; run < 3; ++run) {
        StepTimes times;
        for (int s = 0; s < steps; ++s)
            StepCrowd(crowd, times);
        if (run >= 0 && times.timed < best.timed)
            best = times;
    }
    const double perCharacter = 1e6 / (static_cast<double>(steps) * crowd.characters.size());
    return StepTimes{best.timed * perCharacter, best.between * perCharacter};
}

// Both forms on the crowd; poses checked after each.
void TimeBothForms(const char* what, Crowd& crowd, int steps, StepTimes& simd, StepTimes& scalar) {
    SetSimdEnabled(true);
    simd = TimeCrowd(crowd, steps);
    CheckPoses(what, crowd);
    SetSimdEnabled(false);
    scalar = TimeCrowd(crowd, steps);
    SetSimdEnabled(true);
    CheckPoses(what, crowd);
}

bool Near(const Float4& a, const Float4& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

// Two characters from one state, stepped one in each form, agree joint by joint.
void CheckFormsAgree(const char* what, const BenchContent& content, BlobAllocator& allocator) {
    Crowd forms[2];
    for (int f = 0; f < 2; ++f)
        CreateCrowd(content, 1, allocator, forms[f]);
    for (int s = 0; s < kAgreementSteps; ++s) {
        for (int f = 0; f < 2; ++f) {
            SetSimdEnabled(f == 0);
            StepCharacter(forms[f].characters[0], kStep);
        }
    }
    SetSimdEnabled(true);
    const CharacterBlocks& simd = forms[0].characters[0];
    const CharacterBlocks& scalar = forms[1].characters[0];
    for (uint32_t j = 0; j < simd.workspace->jointCount; ++j) {
        const TransformTRS& a = simd.workspace->evaluatedPose[j];
        const TransformTRS& b = scalar.workspace->evaluatedPose[j];
        RequireCorrect(
            Near(a.translation, b.translation, kAgreementTolerance) &&
                Near(a.rotation, b.rotation, kAgreementTolerance) &&
                Near(a.scale, b.scale, kAgreementTolerance),
            "%s, joint %u: the SSE and scalar forms differ (rotation %g %g %g %g against %g %g %g %g)", what,
            j, double(a.rotation.x), double(a.rotation.y), double(a.rotation.z), double(a.rotation.w),
            double(b.rotation.x), double(b.rotation.y), double(b.rotation.z), double(b.rotation.w));
        RequireCorrect(simd.output->jointMasks[j] == scalar.output->jointMasks[j],
                       "%s, joint %u: the SSE form masks %#x, the scalar form %#x", what, j,
                       simd.output->jointMasks[j], scalar.output->jointMasks[j]);
    }
    for (int f = 0; f < 2; ++f)
        FreeCrowd(forms[f], allocator);
}

// Every pose finite with unit rotations, and every joint but the root animated.
void CheckPoses(const char* what, const Crowd& crowd) {
    for (const CharacterBlocks& c : crowd.characters) {
        for (uint32_t j = 0; j < c.workspace->jointCount; ++j) {
            const TransformTRS& pose = c.workspace->evaluatedPose[j];
            const Float4& q = pose.rotation;
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            RequireCorrect(std::isfinite(pose.translation.x + pose.translation.y + pose.translation.z) &&
                               std::fabs(length - 1.0f) < 1e-3f,
                           "%s, joint %u: a pose that is not finite or a rotation of length %g", what, j,
                           double(length));
            RequireCorrect(j == 0 || (c.output->jointMasks[j] & kJointMaskRotation) != 0,
                           "%s, joint %u: not animated (mask %#x)", what, j, c.output->jointMasks[j]);
        }
    }
}

void Report(const char* what, const StepTimes& simd, const StepTimes& scalar, bool targets) {
    const double speedUp = scalar.timed / simd.timed;
    std::printf("%-58s %6.2f us   scalar %6.2f us   %5.2fx", what, simd.timed, scalar.timed, speedUp);
    if (targets) {
        std::printf("   target <= %.0f us and >= %.1fx", kTargetMicroseconds, kTargetSpeedUp);
        PrintVerdict(simd.timed <= kTargetMicroseconds && speedUp >= kTargetSpeedUp);
    } else {
        std::printf("\n");
    }
    std::printf("  %-56s %6.2f us   scalar %6.2f us\n", "(untimed steps between them)", simd.between,
                scalar.between);
}

void RunVariant(bool humanoid, const char* what) {
    BlobArena arena;
    BenchContent content;
    RequireCorrect(BuildBenchContent(arena, humanoid, content), "the %s content could not be built",
                   humanoid ? "humanoid" : "generic");
    CategoryBlockAllocator category(kMemCategoryAnimationRuntime);
    CountingBlockAllocator allocator(category);
    CheckFormsAgree(what, content, allocator);
    Crowd crowd;
    CreateCrowd(content, kCharacters, allocator, crowd);
    const double bytesPerCharacter = static_cast<double>(allocator.LiveBytes()) / kCharacters;
    StepTimes simd;
    StepTimes scalar;
    TimeBothForms(what, crowd, kStepsPerRun, simd, scalar);
    FreeCrowd(crowd, allocator);
    // Where the time goes: one character stepped as often, its blocks staying in the cache.
    Crowd one;
    CreateCrowd(content, 1, allocator, one);
    StepTimes warmSimd;
    StepTimes warmScalar;
    TimeBothForms(what, one, kStepsPerRun * static_cast<int>(kCharacters), warmSimd, warmScalar);
    FreeCrowd(one, allocator);
    RequireCorrect(allocator.LiveBytes() == 0, "%u bytes of blocks were not given back",
                   allocator.LiveBytes());
    Report(what, simd, scalar, !humanoid);
    std::printf("  %-56s %6.2f us   scalar %6.2f us   %5.2fx\n", "(one character over and over, in cache)",
                warmSimd.timed, warmScalar.timed, warmScalar.timed / warmSimd.timed);
    std::printf("  %.0f bytes of runtime blocks per character\n", bytesPerCharacter);
}

} // namespace

int main() {
    std::printf("animation_core_bench: %u characters of a %u-joint rig on one thread, two layers (a 1D blend "
                "tree of four clips, a masked upper-body override), %d steps of 1/60 s per run, best of 3 "
                "after a warm-up; per character and step\n",
                kCharacters, kBenchJointCount, kStepsPerRun);
    RunVariant(false, "generic: AdvanceStates + EvaluateStateClips");
    RunVariant(true, "humanoid: ... + EvaluateHumanPose + SolveIk");
    return 0;
}

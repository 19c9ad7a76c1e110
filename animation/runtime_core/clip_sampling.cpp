#include "animation/runtime_core/clip_sampling.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "animation/runtime_core/body_root.h"
#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/runtime_block_layout.h"
#include "animation/runtime_core/runtime_reports.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/math/scalar_math.h"
#include "core/math/transform_compose.h"

namespace {

// A step that runs over more whole cycles than this (a clip far shorter than a frame, or a time
// jump) moves the root by this many cycles' motion only: the delta stays bounded and cheap.
constexpr uint32_t kMaxWrappedCycles = 4;

constexpr uint32_t kBodySlots = kHumanSlotGoalPosition; // body position and rotation: slots 0..6

// A blob's curve data as the sampler reads it, after every count was checked against its storage.
struct CurveDataView {
    const uint32_t* words = nullptr;
    const float* samples = nullptr;
    const ValueLayoutEntry* entries = nullptr;
    uint32_t wordCount = 0;
    uint32_t sampledCount = 0;
    uint32_t frameCount = 0;
    float sampleRate = 1.0f;
    uint32_t curveCount = 0;
};

// The view of a blob's curves, or the fault that makes the blob refused (null when it is sound;
// a blob without curve data or with curve counts 0 is sound and has no curves).
const char* ViewCurveData(const ClipMotionBlob& blob, CurveDataView& view) {
    view = CurveDataView();
    const ClipCurveData* data = blob.curveData.Peek();
    if (data == nullptr || data->CurveCount() == 0) {
        return nullptr;
    }
    const uint64_t curves = data->CurveCount();
    const ValueLayoutTable* layout = data->layout.Peek();
    if (layout == nullptr || layout->entries.count < curves || layout->entries.Peek() == nullptr) {
        return "its layout table is shorter than its curve count";
    }
    const CurveWordGroup& words = data->wordGroup;
    if (words.curveCount != 0 && (words.words.count < words.curveCount || words.words.Peek() == nullptr)) {
        return "it has fewer words than constant curves";
    }
    const CurveSampleGroup& samples = data->sampleGroup;
    if (samples.curveCount != 0) {
        if (samples.value < 1) {
            return "it has sampled curves but no frame";
        }
        if (!(samples.sampleRate > 0.0f) || !std::isfinite(samples.sampleRate)) {
            return "its sample rate is not a positive finite number";
        }
        const uint64_t needed = static_cast<uint64_t>(samples.value) * samples.curveCount;
        if (samples.samples.count < needed || samples.samples.Peek() == nullptr) {
            return "it has fewer samples than frames times sampled curves";
        }
        view.frameCount = static_cast<uint32_t>(samples.value);
        view.sampleRate = samples.sampleRate;
    }
    view.words = words.words.Peek();
    view.samples = samples.samples.Peek();
    view.entries = layout->entries.Peek();
    view.wordCount = words.curveCount;
    view.sampledCount = samples.curveCount;
    view.curveCount = static_cast<uint32_t>(curves);
    return nullptr;
}

// The blob's curve view when it still matches what the memory was created for; else no curves.
CurveDataView SampledView(const ClipMotionBlob* blob, const ClipMemory& memory) {
    CurveDataView view;
    if (blob == nullptr || blob != memory.blob || ViewCurveData(*blob, view) != nullptr ||
        view.curveCount != memory.curveCount) {
        view = CurveDataView();
    }
    return view;
}

// Clip length rule: stop - start when that is a positive finite number of seconds, else 1 s, so
// normalised time always maps onto a real span.
float ClipLength(const ClipMotionBlob& blob) {
    const float length = blob.values[1] - blob.values[0];
    return length > 0.0f && std::isfinite(length) ? length : 1.0f;
}

// Time in cycles within [0, 1]: wrapped when looping, clamped otherwise (not finite: 0).
float CycleFraction(float cycles, int32_t loopMode) {
    if (!std::isfinite(cycles)) {
        return 0.0f;
    }
    if (loopMode != kSampleLoop) {
        return Clamp01(cycles);
    }
    const float fraction = cycles - std::floor(cycles);
    return fraction < 1.0f ? fraction : 0.0f;
}

float WordValue(const CurveDataView& view, uint32_t k) {
    float value;
    std::memcpy(&value, &view.words[k], sizeof(value));
    return value;
}

// Curve k of the view at a frame position.
float CurveValueAt(const CurveDataView& view, uint32_t k, const MotionFramePosition& at) {
    if (k < view.wordCount) {
        return WordValue(view, k);
    }
    const uint32_t column = k - view.wordCount;
    const float a = view.samples[at.first * view.sampledCount + column];
    const float b = view.samples[at.second * view.sampledCount + column];
    return a + (b - a) * at.alpha;
}

void LerpFramesSse(const float* a, const float* b, float alpha, uint32_t n, float* out) {
    const __m128 t = _mm_set1_ps(alpha);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 va = _mm_loadu_ps(a + i);
        const __m128 vb = _mm_loadu_ps(b + i);
        _mm_storeu_ps(out + i, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), t)));
    }
    for (; i < n; ++i) {
        out[i] = a[i] + (b[i] - a[i]) * alpha;
    }
}

void LerpFramesScalar(const float* a, const float* b, float alpha, uint32_t n, float* out) {
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = a[i] + (b[i] - a[i]) * alpha;
    }
}

// The curve a human slot reads, or -1.
int32_t SlotCurve(const ClipMotionBlob& blob, const CurveDataView& view, uint32_t slot) {
    const int32_t k = blob.indexTable[slot];
    return k >= 0 && static_cast<uint32_t>(k) < view.curveCount ? k : -1;
}

// The root at seconds within the clip, from the body slots (the blob's pose where no curve drives
// one).
TransformTRS RootAt(const ClipMotionBlob& blob, const CurveDataView& view, float seconds) {
    const Float4& position = blob.pose.rootTransform.translation;
    const Float4& rotation = blob.pose.rootTransform.rotation;
    float body[kBodySlots] = {position.x, position.y, position.z, rotation.x,
                              rotation.y, rotation.z, rotation.w};
    if (view.curveCount != 0) {
        const MotionFramePosition at =
            view.frameCount != 0
                ? AnimationRuntimeCore::FramePositionAt(seconds, view.sampleRate, view.frameCount)
                : MotionFramePosition{0, 0, 0.0f};
        for (uint32_t s = 0; s < kBodySlots; ++s) {
            const int32_t k = SlotCurve(blob, view, s);
            if (k >= 0) {
                body[s] = CurveValueAt(view, static_cast<uint32_t>(k), at);
            }
        }
    }
    return AnimationRuntimeCore::BodyRootTransform(Float4(body[0], body[1], body[2], 0.0f),
                                                   Float4(body[3], body[4], body[5], body[6]));
}

// The root's motion from cycle time t0 to t1 in root(t0)'s frame. Looping, each loop end passed
// joins the motion up to the end (the root at the stop, transform 1) to the motion from the start
// (transform 0) onwards; backwards time runs the same way in reverse.
TransformTRS RootDelta(const ClipMotionBlob& blob, const CurveDataView& view, float length, float t0,
                       float t1, int32_t loopMode) {
    t0 = std::isfinite(t0) ? t0 : 0.0f;
    t1 = std::isfinite(t1) ? t1 : 0.0f;
    const TransformTRS from = RootAt(blob, view, CycleFraction(t0, loopMode) * length);
    const TransformTRS to = RootAt(blob, view, CycleFraction(t1, loopMode) * length);
    const float cycles0 = std::floor(t0);
    const float cycles1 = std::floor(t1);
    if (loopMode != kSampleLoop || cycles0 == cycles1) {
        return InverseComposeTRS(from, to);
    }
    const bool forward = cycles1 > cycles0;
    const TransformTRS& exit = forward ? blob.transforms[1] : blob.transforms[0];
    const TransformTRS& entry = forward ? blob.transforms[0] : blob.transforms[1];
    const float whole = std::fabs(cycles1 - cycles0) - 1.0f;
    const uint32_t repeats =
        whole < static_cast<float>(kMaxWrappedCycles) ? static_cast<uint32_t>(whole) : kMaxWrappedCycles;
    TransformTRS delta = InverseComposeTRS(from, exit);
    const TransformTRS cycle = InverseComposeTRS(entry, exit);
    for (uint32_t i = 0; i < repeats; ++i) {
        delta = ComposeTRS(delta, cycle);
    }
    return ComposeTRS(delta, InverseComposeTRS(entry, to));
}

// The delta's share of a blend: its position scaled, its turn taken that far from the identity.
TransformTRS WeightedDelta(const TransformTRS& delta, float weight) {
    TransformTRS out;
    out.translation = Float4(delta.translation.x * weight, delta.translation.y * weight,
                             delta.translation.z * weight, 0.0f);
    out.rotation = NlerpShortest(Float4::IdentityRotation(), delta.rotation, weight);
    return out;
}

void SampleCurves(const CurveDataView& view, float seconds, float* values) {
    for (uint32_t k = 0; k < view.wordCount; ++k) {
        values[k] = WordValue(view, k);
    }
    if (view.sampledCount == 0) {
        return;
    }
    const MotionFramePosition at =
        AnimationRuntimeCore::FramePositionAt(seconds, view.sampleRate, view.frameCount);
    const float* a = view.samples + at.first * view.sampledCount;
    const float* b = view.samples + at.second * view.sampledCount;
    float* out = values + view.wordCount;
    if (AnimationRuntimeCore::SimdEnabled()) {
        LerpFramesSse(a, b, at.alpha, view.sampledCount, out);
    } else {
        LerpFramesScalar(a, b, at.alpha, view.sampledCount, out);
    }
}

void SampleHuman(const ClipMotionBlob* blob, const CurveDataView& view, const float* values,
                 HumanPose& human) {
    if (blob == nullptr) {
        AnimationRuntimeCore::ResetHumanPose(human);
        return;
    }
    AnimationRuntimeCore::ReadClipMotionPose(blob->pose, human);
    if (view.curveCount == 0) {
        return;
    }
    for (uint32_t s = 0; s < kHumanSlotCount; ++s) {
        const int32_t k = SlotCurve(*blob, view, s);
        if (k >= 0) {
            human.slots[s] = values[k];
        }
    }
}

// Pairs k < count that name a joint of the pose and a lane of its part write their curve there.
void ApplyCurvePairs(const ClipBindingPair* pairs, uint32_t count, const ClipMemory& memory,
                     PoseBuffer& pose) {
    // Per part code: its lane count, first component and first mask bit, so that the loop, which runs
    // for every curve of every clip each step, looks them up rather than branching.
    static constexpr uint32_t kLanes[3] = {3u, 4u, 3u};
    static constexpr uint32_t kFirstComponent[3] = {kJointComponentTranslation, kJointComponentRotation,
                                                    kJointComponentScale};
    static constexpr uint32_t kFirstMaskBit[3] = {0x1000u, 0x10000u, 0x100000u};
    static_assert(kPosePartPosition == 0 && kPosePartRotation == 1 && kPosePartScale == 2, "part order");
    const uint32_t n = count < memory.curveCount ? count : memory.curveCount;
    for (uint32_t k = 0; k < n; ++k) {
        const ClipBindingPair& pair = pairs[k];
        const uint32_t joint = static_cast<uint32_t>(pair.joint);
        const uint32_t code = static_cast<uint32_t>(pair.code);
        const uint32_t lane = memory.lanes[k];
        // Negative joints and codes turn into large values and fail the same tests.
        if (joint >= pose.jointCount || code > static_cast<uint32_t>(kPosePartScale) ||
            lane >= kLanes[code]) {
            continue;
        }
        pose.groups[joint / kJointsPerGroup].c[kFirstComponent[code] + lane][joint % kJointsPerGroup] =
            memory.values[k];
        pose.masks[joint] |= kFirstMaskBit[code] << lane;
    }
}

} // namespace

namespace AnimationRuntimeCore {

ClipMemory* CreateClipMemory(const ClipMotionBlob* blob, BlobAllocator& allocator) {
    if (blob == nullptr) {
        return nullptr;
    }
    CurveDataView view;
    if (const char* fault = ViewCurveData(*blob, view)) {
        char text[160];
        std::snprintf(text, sizeof(text), "The animation runtime core refused a clip's motion blob: %s",
                      fault);
        Report(kRuntimeReportClipRefused, text);
    }
    const uint32_t padded = (view.curveCount + 3u) & ~3u;
    RuntimeBlockLayout layout;
    layout.Add<ClipMemory>(1);
    const uint32_t valuesAt = layout.Add<float>(padded);
    const uint32_t humanAt = layout.Add<HumanPose>(1);
    const uint32_t lanesAt = layout.Add<uint8_t>(view.curveCount);
    void* block = AllocateRuntimeBlock(allocator, layout);
    if (block == nullptr) {
        return nullptr;
    }
    ClipMemory* memory = ::new (block) ClipMemory;
    memory->blob = blob;
    memory->curveCount = view.curveCount;
    memory->startTime = std::isfinite(blob->values[0]) ? blob->values[0] : 0.0f;
    memory->length = ClipLength(*blob);
    memory->values = RuntimeBlockPiece<float>(block, valuesAt);
    memory->lanes = RuntimeBlockPiece<uint8_t>(block, lanesAt);
    memory->human = ::new (RuntimeBlockPiece<HumanPose>(block, humanAt)) HumanPose;
    for (uint32_t k = 0; k < view.curveCount; ++k) {
        const uint32_t lane = view.entries[k].index;
        memory->lanes[k] = static_cast<uint8_t>(lane < 0xFFu ? lane : 0xFFu);
    }
    ReadClipMotionPose(blob->pose, *memory->human);
    return memory;
}

void FreeClipMemory(ClipMemory* memory, BlobAllocator& allocator) {
    FreeRuntimeBlock(memory, allocator);
}

ClipBinding* CreateClipBinding(const ClipMotionBlob* blob, bool additiveHumanoid,
                               const JointHierarchy* skeleton, BlobAllocator& allocator) {
    CurveDataView view;
    if (blob != nullptr && ViewCurveData(*blob, view) != nullptr) {
        view = CurveDataView(); // reported once, by the clip memory
    }
    const uint32_t joints = skeleton != nullptr ? skeleton->jointCount : 0;
    RuntimeBlockLayout layout;
    layout.Add<ClipBinding>(1);
    const uint32_t pairsAt = layout.Add<ClipBindingPair>(view.curveCount);
    const PosePieces reference = AddPosePieces(layout, joints);
    const uint32_t humanAt = layout.Add<HumanPose>(additiveHumanoid ? 1 : 0);
    void* block = AllocateRuntimeBlock(allocator, layout);
    if (block == nullptr) {
        return nullptr;
    }
    ClipBinding* binding = ::new (block) ClipBinding;
    binding->pairs = RuntimeBlockPiece<ClipBindingPair>(block, pairsAt);
    binding->pairCount = view.curveCount;
    for (uint32_t k = 0; k < view.curveCount; ++k) {
        binding->pairs[k] = ClipBindingPair();
    }
    CarvePoseBuffer(block, reference, joints, binding->reference);
    if (additiveHumanoid) {
        binding->human = ::new (RuntimeBlockPiece<HumanPose>(block, humanAt)) HumanPose;
        ResetHumanPose(*binding->human);
    }
    return binding;
}

void FreeClipBinding(ClipBinding* binding, BlobAllocator& allocator) {
    FreeRuntimeBlock(binding, allocator);
}

void SampleClip(const ClipMotionBlob* blob, const SampleClipInput& input, ClipMemory& memory,
                const ClipBinding* /*binding: the pairs are applied by ApplyClipCurves*/) {
    const CurveDataView view = SampledView(blob, memory);
    const float seconds = CycleFraction(input.time, input.loopMode) * memory.length;
    memory.sampledTime = seconds;
    SampleCurves(view, seconds, memory.values);
    if (memory.human != nullptr) {
        SampleHuman(blob, view, memory.values, *memory.human);
    }
    memory.rootDelta = TransformTRS();
    if (input.rootDelta && blob != nullptr) {
        const TransformTRS delta =
            RootDelta(*blob, view, memory.length, input.previousTime, input.time, input.loopMode);
        memory.rootDelta = WeightedDelta(delta, input.weight);
    }
}

void ApplyClipCurves(const ClipBinding& binding, const ClipMemory& memory, PoseBuffer& pose) {
    ApplyCurvePairs(binding.pairs, binding.pairCount, memory, pose);
}

void BuildAdditiveReference(const RigData& /*rig*/, ClipBinding& binding, PoseBuffer& parts,
                            const RigPose* defaultPose, const ClipMotionBlob* /*blob: sampled into memory*/,
                            const ClipMemory& memory, const ClipBindingPair* pairs) {
    if (defaultPose != nullptr) {
        LoadPose(defaultPose->transforms.Peek(), defaultPose->transforms.count, parts);
    } else {
        ResetPose(parts);
    }
    ApplyCurvePairs(pairs != nullptr ? pairs : binding.pairs, binding.pairCount, memory, parts);
    if (binding.reference.groups != nullptr) {
        CopyPose(parts, binding.reference);
    }
}

void BuildHumanAdditiveReference(HumanPose* reference, const HumanPose* sampled, uint32_t /*flags*/) {
    if (reference != nullptr && sampled != nullptr) {
        *reference = *sampled;
    }
}

} // namespace AnimationRuntimeCore

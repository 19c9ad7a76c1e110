/*
 * Packs per-frame curves into a clip's motion blob. Curves with the same bits in every frame
 * shrink to one word each, the others go into a shared sample table, and a layout with one entry
 * per curve lists the constants first, so an entry's position tells where its data lies.
 * WriteMotionCurveData checks and orders the curves, takes its storage, and only then fills the
 * arrays and links them in, so a false return leaves the blob's contents as they were. Last, it
 * evaluates the root at the start and stop times from the body curves.
 */
#include "animation/runtime_core/motion_curve_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/runtime_core/body_root.h"
#include "animation/runtime_core/human_pose_values.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/blob/resize_relative_array.h"
#include "core/memory/category_stl_allocator.h"

namespace {

// Copying through memcpy reads the bits without breaking aliasing rules. Unlike ==, this tells +0
// from -0, so a curve that switches between them counts as sampled.
bool SameBits(float a, float b) {
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, &a, sizeof(x));
    std::memcpy(&y, &b, sizeof(y));
    return x == y;
}

// Bit equality, so a curve of one NaN value is a constant too.
bool IsConstant(const MotionCurveSource& curve, uint32_t frameCount) {
    // Zero or one frame makes a curve constant without comparing anything.
    for (uint32_t f = 1; f < frameCount; ++f) {
        if (!SameBits(curve.frames[f], curve.frames[0])) {
            return false;
        }
    }
    return true;
}

bool CurveBefore(const MotionCurveSource& a, const MotionCurveSource& b) {
    if (a.attribute != b.attribute) {
        return a.attribute < b.attribute;
    }
    if (a.lane != b.lane) {
        return a.lane < b.lane;
    }
    return a.id < b.id;
}

// The storage one write takes; all of it is had before anything in the blob changes.
struct CurveDataStorage {
    ClipCurveData* curveData = nullptr; // new when the blob has none
    ValueLayoutTable* layout = nullptr; // new when the blob has none
    uint32_t* words = nullptr;
    float* samples = nullptr;
    ValueLayoutEntry* entries = nullptr;
    bool newCurveData = false;
    bool newLayout = false;
};

// Works on a partly filled record, since null blocks are skipped. The layout and curve data are
// released only when this write allocated them; otherwise the blob still uses them.
void GiveBack(BlobAllocator& allocator, const CurveDataStorage& s) {
    void* blocks[] = {s.words, s.samples, s.entries, s.newLayout ? s.layout : nullptr,
                      s.newCurveData ? s.curveData : nullptr};
    for (void* block : blocks) {
        if (block != nullptr) {
            allocator.Deallocate(block);
        }
    }
}

// The zeroing matters because TakeStorage reads the layout pointer of a fresh ClipCurveData
// straight away, and uninitialized memory would give it a garbage address.
void* AllocateZeroedRecord(BlobAllocator& allocator, uint32_t size) {
    void* record = allocator.Allocate(size, 4);
    if (record != nullptr) {
        std::memset(record, 0, size);
    }
    return record;
}

// Reuses the blob's own records where they exist and flags the new ones, so that after a failure
// GiveBack can tell them apart. Only a missing curve data record returns early, as the layout is
// read through it; other failures are gathered in the final test.
bool TakeStorage(ClipMotionBlob& blob, BlobAllocator& allocator, uint32_t words, uint32_t samples,
                 uint32_t entries, CurveDataStorage& s) {
    s.curveData = blob.curveData.Peek();
    if (s.curveData == nullptr) {
        s.curveData = static_cast<ClipCurveData*>(AllocateZeroedRecord(allocator, sizeof(ClipCurveData)));
        if (s.curveData == nullptr) {
            return false;
        }
        s.newCurveData = true;
    }
    s.layout = s.curveData->layout.Peek();
    if (s.layout == nullptr) {
        s.layout = static_cast<ValueLayoutTable*>(AllocateZeroedRecord(allocator, sizeof(ValueLayoutTable)));
        s.newLayout = s.layout != nullptr;
    }
    if (words != 0) {
        s.words = static_cast<uint32_t*>(
            AllocateRelativeArrayStorage(allocator, false, words, sizeof(uint32_t), 4, "uint32"));
    }
    if (samples != 0) {
        s.samples = static_cast<float*>(
            AllocateRelativeArrayStorage(allocator, false, samples, sizeof(float), 16, "float"));
    }
    if (entries != 0) {
        s.entries = static_cast<ValueLayoutEntry*>(
            AllocateRelativeIntRecordStorage(allocator, false, entries, "ValueLayoutEntry"));
    }
    // A null array is a failure only when its count is not zero, because empty arrays are never
    // requested.
    return s.layout != nullptr && (words == 0 || s.words != nullptr) &&
           (samples == 0 || s.samples != nullptr) && (entries == 0 || s.entries != nullptr);
}

// The value of one curve at a frame position.
float CurveAt(const MotionCurveSource& curve, const MotionFramePosition& at) {
    // Linear between two frames: values 2 and 4 with alpha 0.25 give 2.5. Rotation components are
    // blended one by one and not renormalized here.
    const float a = curve.frames[at.first];
    return a + (curve.frames[at.second] - a) * at.alpha;
}

// The root at seconds past the start from the body curves, the blob's pose where a body slot has
// no curve; the identity when no curve drives the body.
TransformTRS RootAt(const ClipMotionBlob& blob, const MotionCurveSource* const* bodyCurves,
                    const MotionFramePosition& at) {
    bool any = false;
    float slots[7];
    const Float4& position = blob.pose.rootTransform.translation;
    const Float4& rotation = blob.pose.rootTransform.rotation;
    // Slots 0 to 2 are the position and 3 to 6 the rotation x y z w. The blob's rootTransform is
    // read here, so it has to be set before the curves are written.
    const float defaults[7] = {position.x, position.y, position.z, rotation.x,
                               rotation.y, rotation.z, rotation.w};
    for (uint32_t s = 0; s < 7; ++s) {
        any = any || bodyCurves[s] != nullptr;
        slots[s] = bodyCurves[s] != nullptr ? CurveAt(*bodyCurves[s], at) : defaults[s];
    }
    if (!any) {
        return TransformTRS();
    }
    return AnimationRuntimeCore::BodyRootTransform(Float4(slots[0], slots[1], slots[2], 0.0f),
                                                   Float4(slots[3], slots[4], slots[5], slots[6]));
}

} // namespace

namespace AnimationRuntimeCore {

MotionFramePosition FramePositionAt(float seconds, float sampleRate, uint32_t frameCount) {
    // frameCount must be at least 1, since 0 would wrap around in the subtraction.
    const float last = static_cast<float>(frameCount - 1);
    float p = seconds * sampleRate;
    if (!(p > 0.0f)) {
        p = 0.0f; // NaN too
    }
    // Clamping to the last frame keeps first + 1 below in range, and a single frame always ends
    // here. At 30 samples a second, 0.05 seconds gives p = 1.5: frames 1 and 2 with alpha 0.5.
    if (p >= last) {
        return {frameCount - 1, frameCount - 1, 0.0f};
    }
    const uint32_t first = static_cast<uint32_t>(p);
    return {first, first + 1, p - static_cast<float>(first)};
}

bool WriteMotionCurveData(ClipMotionBlob& blob, BlobAllocator& allocator, const MotionCurveSource* curves,
                          uint32_t curveCount, uint32_t frameCount, float sampleRate, float startTime,
                          float stopTime) {
    // The negated comparison rejects a NaN rate as well as zero and negative ones. No curves at
    // all is valid input, even with a null pointer, and gives empty arrays.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || (curveCount != 0 && frameCount == 0) ||
        (curveCount != 0 && curves == nullptr)) {
        return false;
    }
    // Layout order: constants first, each group by attribute, lane, id.
    CoreVector<uint32_t> order{CategoryStlAllocator<uint32_t>(kMemCategoryAnimationRuntime)};
    order.reserve(curveCount);
    uint32_t wordCount = 0;
    // Pass 0 collects the constants and pass 1 the rest. Sorting from groupStart keeps each pass
    // within its own group, and the stable sort leaves curves with equal keys in the caller's
    // order.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        const size_t groupStart = order.size();
        for (uint32_t i = 0; i < curveCount; ++i) {
            if (IsConstant(curves[i], frameCount) == (pass == 0)) {
                order.push_back(i);
            }
        }
        std::stable_sort(order.begin() + groupStart, order.end(),
                         [curves](uint32_t a, uint32_t b) { return CurveBefore(curves[a], curves[b]); });
        if (pass == 0) {
            wordCount = static_cast<uint32_t>(order.size());
        }
    }
    const uint32_t sampledCount = curveCount - wordCount;
    const uint64_t sampleCount = static_cast<uint64_t>(sampledCount) * frameCount;
    // The product is formed in 64 bits so that it can't wrap before this test. 0x3FFFFFFF floats
    // take 0xFFFFFFFC bytes, the largest such size that fits 32 bits.
    if (sampleCount > 0x3FFFFFFFu) {
        return false;
    }
    CurveDataStorage s;
    if (!TakeStorage(blob, allocator, wordCount, static_cast<uint32_t>(sampleCount), curveCount, s)) {
        GiveBack(allocator, s);
        return false;
    }

    const MotionCurveSource* bodyCurves[7] = {};
    // -1 marks a slot without a curve; the loop below relies on it to see whether a slot is still
    // free.
    for (int32_t& index : blob.indexTable.elements) {
        index = -1;
    }
    for (uint32_t k = 0; k < curveCount; ++k) {
        const MotionCurveSource& curve = curves[order[k]];
        s.entries[k] = ValueLayoutEntry{curve.id, curve.attribute, kCurveValueTypeFloat, curve.lane};
        if (k < wordCount) {
            // Kept as raw bits, so the value survives exactly, NaN included.
            std::memcpy(&s.words[k], &curve.frames[0], sizeof(uint32_t));
        } else {
            const uint32_t column = k - wordCount;
            for (uint32_t f = 0; f < frameCount; ++f) {
                // Samples are stored frame by frame, with the curves side by side: with 3 sampled
                // curves, column 1 at frame 2 lands at 2 * 3 + 1 = 7.
                s.samples[f * sampledCount + column] = curve.frames[f];
            }
        }
        const int32_t part = PosePartOfAttribute(curve.attribute);
        const int32_t slot = part >= kPosePartBodyPosition ? HumanPoseSlot(part, curve.lane) : -1;
        // The first curve in layout order keeps the slot, so a constant wins over a sampled curve,
        // and within a group the lower id wins. Later ones still get their entry and data.
        if (slot >= 0 && blob.indexTable[static_cast<uint32_t>(slot)] < 0) {
            blob.indexTable[static_cast<uint32_t>(slot)] = static_cast<int32_t>(k);
            if (static_cast<uint32_t>(slot) < 7) {
                bodyCurves[slot] = &curve;
            }
        }
    }

    ClipCurveData& data = *s.curveData;
    data.wordGroup.words.count = wordCount;
    data.wordGroup.words.data.Set(s.words);
    data.wordGroup.curveCount = wordCount;
    // value carries the frame count, so the samples array holds value times curveCount floats.
    data.sampleGroup.value = static_cast<int32_t>(frameCount);
    data.sampleGroup.curveCount = sampledCount;
    data.sampleGroup.sampleRate = sampleRate;
    data.sampleGroup.samples.count = static_cast<uint32_t>(sampleCount);
    data.sampleGroup.samples.data.Set(s.samples);
    s.layout->entries.count = curveCount;
    s.layout->entries.data.Set(s.entries);
    data.layout.Set(s.layout);
    blob.curveData.Set(&data);

    blob.values[0] = startTime;
    blob.values[1] = stopTime;
    // frameCount can be 0 here only when there are no curves; 1 then satisfies FramePositionAt,
    // and RootAt returns the identity without reading a frame.
    const uint32_t frames = frameCount == 0 ? 1 : frameCount;
    blob.transforms[0] = RootAt(blob, bodyCurves, FramePositionAt(0.0f, sampleRate, frames));
    // Frame 0 lies at startTime, so the stop root is looked up by duration: from 1 to 3 seconds at
    // 30 samples a second is position 60, or the last frame if there are fewer.
    blob.transforms[1] = RootAt(blob, bodyCurves, FramePositionAt(stopTime - startTime, sampleRate, frames));
    return true;
}

} // namespace AnimationRuntimeCore

#pragma once
// ClipMotionBlob: the relocatable block in which the animation runtime core consumes a clip. It
// lives in the clip's BlobArena together with every record it reaches through relative pointers
// and arrays. The runtime core reads the records by offset, so their layouts below are part of
// the format.
//
// Stored form (binary passes; a TransformTRS is 12 floats, a Float4 4 floats, arrays a uint32
// count then the elements): pose; transforms 0 to 4; vector; curve data inline (words, word-group
// curve count, int value, sample-group curve count, sample rate, float value, samples, layout
// entries); values 0 to 5; index table; id list; range list; flags 0 to 8 (9 bytes, align).
// Fixed-capacity arrays store their full capacity as the count. Writes fill a null curve-data or
// layout pointer with a zeroed record first, so a written blob always carries both.

#include <cstddef>
#include <cstdint>

#include "animation/blob_layouts/clip_motion_pose.h"
#include "animation/blob_layouts/fixed_capacity_array.h"
#include "animation/blob_layouts/value_layout_table.h"
#include "core/blob/relative_array.h"
#include "core/blob/relative_pointer.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"

inline constexpr uint32_t kClipMotionBlobSize = 1696;
inline constexpr uint32_t kClipMotionBlobAlignment = 16;
inline constexpr uint32_t kClipMotionBlobIndexCapacity = 134;
inline constexpr uint32_t kClipMotionBlobFlagCount = 9;
inline constexpr uint32_t kClipMotionBlobDefaultTrueFlag = 6;

struct FloatPair {
    float first;
    float second;
};

struct CurveWordGroup {
    RelativeArray<uint32_t> words;
    uint32_t curveCount;
};

struct CurveSampleGroup {
    int32_t value;
    uint32_t curveCount;
    float sampleRate;
    float floatValue;
    RelativeArray<float> samples;
};

// Allocated zeroed in the arena (alignment 4) when a pass first meets a null pointer to it.
struct ClipCurveData {
    CurveWordGroup wordGroup;
    CurveSampleGroup sampleGroup;
    RelativePointer<ValueLayoutTable> layout;

    // The blob has curves when the two curve counts add up to more than 0.
    uint64_t CurveCount() const {
        return static_cast<uint64_t>(wordGroup.curveCount) + sampleGroup.curveCount;
    }
};

struct alignas(16) ClipMotionBlob {
    ClipMotionPose pose;
    TransformTRS transforms[5];
    Float4 vector;
    RelativePointer<ClipCurveData> curveData;
    float values[6];
    FixedCapacityArray<int32_t, kClipMotionBlobIndexCapacity> indexTable;
    RelativeArray<uint32_t> idList;
    RelativeArray<FloatPair> rangeList;
    bool flags[kClipMotionBlobFlagCount];

    ClipMotionBlob(const ClipMotionBlob&) = delete;
    ClipMotionBlob& operator=(const ClipMotionBlob&) = delete;

    // Builds a default blob in 1696 bytes of 16-byte aligned storage: the runtime core's pose,
    // identity transforms, zero vector, no curve data, values {0, 1, 0, 0, 0, 0}, every index -1,
    // empty lists, flag 6 set.
    static ClipMotionBlob* Construct(void* storage);

private:
    ClipMotionBlob() = default;
};

static_assert(sizeof(FloatPair) == 8, "float pair");
static_assert(sizeof(ClipCurveData) == 52, "curve data record");
static_assert(offsetof(ClipCurveData, wordGroup) == 0 && offsetof(CurveWordGroup, curveCount) == 12,
              "word group: words at 0, curve count at 12");
static_assert(offsetof(ClipCurveData, sampleGroup) == 16 && offsetof(CurveSampleGroup, curveCount) == 4 &&
                  offsetof(CurveSampleGroup, sampleRate) == 8 &&
                  offsetof(CurveSampleGroup, floatValue) == 12 && offsetof(CurveSampleGroup, samples) == 16,
              "sample group at 16: value, curve count, sample rate, value, samples at 32");
static_assert(offsetof(ClipCurveData, layout) == 44, "layout pointer at 44");

static_assert(sizeof(ClipMotionBlob) == kClipMotionBlobSize && alignof(ClipMotionBlob) == 16, "blob size");
static_assert(offsetof(ClipMotionBlob, pose) == 0 && offsetof(ClipMotionBlob, transforms) == 832 &&
                  offsetof(ClipMotionBlob, transforms) + 48 == 880 &&
                  offsetof(ClipMotionBlob, transforms) + 4 * 48 == 1024,
              "pose at 0, transforms at 832 to 1024");
static_assert(offsetof(ClipMotionBlob, vector) == 1072 && offsetof(ClipMotionBlob, curveData) == 1088 &&
                  offsetof(ClipMotionBlob, values) == 1096 && offsetof(ClipMotionBlob, indexTable) == 1120,
              "vector, curve data, values, index table");
static_assert(sizeof(ClipMotionBlob::indexTable) == 536, "index table of 134 int32");
static_assert(offsetof(ClipMotionBlob, idList) == 1656 && offsetof(ClipMotionBlob, rangeList) == 1668 &&
                  offsetof(ClipMotionBlob, flags) == 1680,
              "id list, range list, flags");

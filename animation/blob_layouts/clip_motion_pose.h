#pragma once
// The pose record at the start of a clip's motion blob. The animation runtime core reads it by
// offset, so the layout below is part of the blob format; ConstructClipMotionPose builds the
// record in place with the core's defaults.

#include <cstddef>
#include <cstdint>

#include "animation/blob_layouts/fixed_capacity_array.h"
#include "core/math/float4.h"
#include "core/math/transform_trs.h"

struct WeightedTransform {
    TransformTRS transform;
    float weightA;
    float weightB;
    uint8_t padding[8]; // not stored
};

struct TransformValueSet {
    TransformTRS transform;
    FixedCapacityArray<float, 20> values;
    float floats[4];
};

struct ClipMotionPose {
    TransformTRS rootTransform;
    Float4 vectorA;
    Float4 vectorB;
    FixedCapacityArray<WeightedTransform, 4> weightedTransforms;
    TransformValueSet transformSet0;
    TransformValueSet transformSet1;
    FixedCapacityArray<float, 52> values;
};

static_assert(sizeof(WeightedTransform) == 64 && alignof(WeightedTransform) == 16, "weighted transform");
static_assert(offsetof(WeightedTransform, weightA) == 48 && offsetof(WeightedTransform, weightB) == 52,
              "weights follow the transform");
static_assert(sizeof(TransformValueSet) == 144, "transform value set");
static_assert(offsetof(TransformValueSet, values) == 48 && offsetof(TransformValueSet, floats) == 128,
              "transform value set offsets");
static_assert(sizeof(ClipMotionPose) == 832 && alignof(ClipMotionPose) == 16, "pose record");
static_assert(offsetof(ClipMotionPose, vectorA) == 48 && offsetof(ClipMotionPose, vectorB) == 64 &&
                  offsetof(ClipMotionPose, weightedTransforms) == 80 &&
                  offsetof(ClipMotionPose, transformSet0) == 336 &&
                  offsetof(ClipMotionPose, transformSet1) == 480 && offsetof(ClipMotionPose, values) == 624,
              "pose record offsets");

// Builds the pose in the 832 bytes (16-byte aligned) at storage: identity transforms, zero vectors,
// weights and values. Answers the record.
ClipMotionPose* ConstructClipMotionPose(void* storage);

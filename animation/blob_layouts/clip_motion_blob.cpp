/*
 * Builds a default motion blob in place in the caller's storage: the block is cleared, the pose
 * builder fills the first 832 bytes, and the remaining fields then get their defaults in layout
 * order.
 */
#include "animation/blob_layouts/clip_motion_blob.h"

#include <cstring>
#include <new>

ClipMotionBlob* ClipMotionBlob::Construct(void* storage) {
    // Also clears the 7 tail bytes after the nine flags (1689 to 1695), which no field covers.
    std::memset(storage, 0, sizeof(ClipMotionBlob));
    ClipMotionBlob* blob = ::new (storage) ClipMotionBlob;
    ConstructClipMotionPose(&blob->pose);
    for (TransformTRS& t : blob->transforms) {
        t = TransformTRS();
    }
    blob->vector = Float4();
    blob->curveData.Set(nullptr);
    const float values[6] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(blob->values, values, sizeof(values));
    for (int32_t& index : blob->indexTable.elements) {
        index = -1;
    }
    blob->idList = RelativeArray<uint32_t>();
    blob->rangeList = RelativeArray<FloatPair>();
    for (uint32_t i = 0; i < kClipMotionBlobFlagCount; ++i) {
        blob->flags[i] = i == kClipMotionBlobDefaultTrueFlag;
    }
    return blob;
}

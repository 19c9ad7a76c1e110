#pragma once
// Motion blobs for the sampling tests: curves given as functions of time, sampled at a rate and
// written with WriteMotionCurveData into a blob that lives in a test-owned arena.

#include <cmath>
#include <functional>
#include <vector>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/blob/blob_arena.h"

struct TestCurve {
    uint32_t id;
    uint32_t attribute;
    uint32_t lane;
    std::function<float(float)> value; // of seconds since the clip's start
};

class TestMotionBlob {
public:
    TestMotionBlob() : blob_(ClipMotionBlob::Construct(arena_.Allocate(kClipMotionBlobSize, 16))) {}

    // Writes the curves sampled from start to stop (frames at or past stop) at the rate.
    bool Write(const std::vector<TestCurve>& curves, float start, float stop, float rate) {
        const float span = (stop - start) * rate;
        const uint32_t frames = static_cast<uint32_t>(std::ceil(span - 1e-3f)) + 1;
        std::vector<std::vector<float>> values(curves.size());
        std::vector<MotionCurveSource> sources;
        for (size_t i = 0; i < curves.size(); ++i) {
            for (uint32_t f = 0; f < frames; ++f) {
                values[i].push_back(curves[i].value(static_cast<float>(f) / rate));
            }
            sources.push_back({curves[i].id, curves[i].attribute, curves[i].lane, values[i].data()});
        }
        return AnimationRuntimeCore::WriteMotionCurveData(
            *blob_, arena_, sources.data(), static_cast<uint32_t>(sources.size()), frames, rate, start, stop);
    }

    ClipMotionBlob& Blob() { return *blob_; }
    ClipCurveData& CurveData() { return *blob_->curveData.Peek(); }
    ValueLayoutEntry* Entries() { return CurveData().layout.Peek()->entries.Peek(); }
    BlobArena& Arena() { return arena_; }

private:
    BlobArena arena_;
    ClipMotionBlob* blob_;
};

inline std::function<float(float)> Constant(float v) {
    return [v](float) { return v; };
}

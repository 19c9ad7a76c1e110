/*
 * Turns a keyframe clip into evenly spaced samples and hands them to the runtime core's blob
 * writer. BuildMotionBlob first checks the rate and range, then fixes one set of frame times that
 * the curves share, so every sampled lane has the same number of values. Curves are split into
 * single-float lanes in a working list, whose rotations are then sign-corrected in place. Only
 * after that are pointers to the samples gathered and the clip's blob requested, so a clip refused
 * by the early checks never has its blob touched.
 */
#include "animation/keyframe/motion_blob_builder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "animation/runtime_core/motion_curve_data.h"
#include "animation/runtime_core/pose_attributes.h"
#include "services/log/log_service.h"

namespace {

// One float lane over the whole clip. FindCurve looks lanes up by id, attribute and lane together,
// and frames holds exactly FrameTimes::count values, one per frame.
struct SampledCurve {
    uint32_t id;
    uint32_t attribute;
    uint32_t lane;
    CoreVector<float> frames;
};

using SampledCurveList = CoreVector<SampledCurve>;

// Where the samples are taken: frame f at start + f / rate.
struct FrameTimes {
    float start;
    float rate;
    uint32_t count;

    // Worked out from the frame number rather than by adding steps, so rounding does not build up
    // over a long clip: start 0.5 at rate 30 puts frame 15 at 1.0.
    float At(uint32_t f) const { return start + static_cast<float>(f) / rate; }
};

uint32_t LeafId(const CoreString& path) {
    const size_t slash = path.rfind('/');
    return AnimationRuntimeCore::NameId(slash == CoreString::npos ? path.c_str() : path.c_str() + slash + 1);
}

SampledCurve& AddCurve(SampledCurveList& list, uint32_t id, uint32_t attribute, uint32_t lane,
                       const FrameTimes& times) {
    list.push_back(SampledCurve{id, attribute, lane, CoreVector<float>(list.get_allocator())});
    list.back().frames.resize(times.count);
    return list.back();
}

// Adds one curve per component of a multi-component curve (lanes 0..components-1).
template <class Curve, int Components>
void AddComponentCurves(SampledCurveList& list, uint32_t id, uint32_t attribute, Curve& curve,
                        const FrameTimes& times) {
    // Lanes are reached by index because each AddCurve may move the list's elements; with 10
    // curves already present, a rotation fills entries 10 to 13.
    const size_t first = list.size();
    for (uint32_t lane = 0; lane < Components; ++lane) {
        AddCurve(list, id, attribute, lane, times);
    }
    for (uint32_t f = 0; f < times.count; ++f) {
        const auto sample = curve.SampleClamped(times.At(f));
        const float* components = &sample.x;
        for (uint32_t lane = 0; lane < Components; ++lane) {
            list[first + lane].frames[f] = components[lane];
        }
    }
}

// Splits "name[lane]" into a built-in attribute and a lane; false for any other text.
bool ParseBuiltinAttribute(const CoreString& text, uint32_t& attribute, uint32_t& lane) {
    const size_t open = text.find('[');
    if (open == CoreString::npos || open + 2 >= text.size() || text.back() != ']') {
        return false;
    }
    const CoreString name = text.substr(0, open);
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str() + open + 1, &end, 10);
    // strtoul skips leading spaces and accepts a sign, so the first character must be a digit; the
    // number must also run right up to the final bracket, which rejects "a[1x]".
    if (end != text.c_str() + text.size() - 1 || text[open + 1] < '0' || text[open + 1] > '9') {
        return false;
    }
    attribute = AnimationRuntimeCore::BuiltinAttributeId(name.c_str());
    if (attribute < kAttributeFirstBuiltin || attribute > kAttributeLastBuiltin ||
        parsed >= AnimationRuntimeCore::BuiltinAttributeLaneCount(attribute)) {
        return false;
    }
    lane = static_cast<uint32_t>(parsed);
    return true;
}

SampledCurve* FindCurve(SampledCurveList& list, uint32_t id, uint32_t attribute, uint32_t lane) {
    for (SampledCurve& curve : list) {
        if (curve.id == id && curve.attribute == attribute && curve.lane == lane) {
            return &curve;
        }
    }
    return nullptr;
}

// Keeps each rotation's frames in the hemisphere of the frame before, so that the runtime's
// linear interpolation between frames never crosses the long way round.
void KeepRotationHemispheres(SampledCurveList& list, const FrameTimes& times) {
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t attribute = list[i].attribute;
        const bool rotation = attribute == kAttributeLocalRotation || attribute == kAttributeBodyRotation ||
                              attribute == kAttributeGoalRotation;
        // Each group of four lanes is handled once, from its first lane: lanes 4 to 7 form a
        // second quaternion, entered at lane 4.
        if (!rotation || list[i].lane % 4 != 0) {
            continue;
        }
        SampledCurve* lanes[4] = {&list[i]};
        bool complete = true;
        for (uint32_t c = 1; c < 4 && complete; ++c) {
            lanes[c] = FindCurve(list, list[i].id, attribute, list[i].lane + c);
            complete = lanes[c] != nullptr;
        }
        if (!complete) {
            continue;
        }
        // A quaternion and its negation are the same rotation, so a negative dot product with the
        // frame before is cured by flipping all four signs. Going forward in time, each frame is
        // compared with an already corrected one.
        for (uint32_t f = 1; f < times.count; ++f) {
            float dot = 0.0f;
            for (SampledCurve* lane : lanes) {
                dot += lane->frames[f] * lane->frames[f - 1];
            }
            if (dot < 0.0f) {
                for (SampledCurve* lane : lanes) {
                    lane->frames[f] = -lane->frames[f];
                }
            }
        }
    }
}

void Fail(const char* text, int line) {
    LogMessage(text, 0, kMotionBlobBuilderSourceName, line, kLogModeError, 0, 0);
}

} // namespace

bool BuildMotionBlob(KeyframeClip& clip) {
    const std::pair<float, float> range = clip.GetTimeRange();
    const float rate = clip.GetSampleRate();
    // Written as a negated comparison so that a rate that is not a number is refused too.
    if (!(rate > 0.0f) || !std::isfinite(rate)) {
        Fail("A motion blob needs a clip sample rate that is a positive finite number", __LINE__);
        return false;
    }
    // The range's length in frames: 0 to 1 at rate 30 gives 30, and so 31 frames with both ends;
    // 30.5 gives 32, the last past the end. An empty or reversed range gives a single frame. The
    // limit is checked before the conversion to uint32_t below, which must not see a value too
    // large for it.
    const double span = (static_cast<double>(range.second) - range.first) * rate;
    if (!std::isfinite(range.first) || !std::isfinite(span) || span >= kMotionBlobMaxFrames) {
        Fail("A clip's time range does not fit in a motion blob", __LINE__);
        return false;
    }
    // A frame at or past the end; a hair of rounding below a whole frame does not add one.
    const FrameTimes times{range.first, rate,
                           static_cast<uint32_t>(std::ceil(span > 0.0 ? span - 1e-4 : 0.0)) + 1};

    SampledCurveList curves{CategoryStlAllocator<SampledCurve>(kMemCategoryAnimationRuntime)};
    for (RotationCurveEntry& entry : clip.RotationCurves()) {
        AddComponentCurves<QuatKeyCurve, 4>(curves, LeafId(entry.path), kAttributeLocalRotation, entry.curve,
                                            times);
    }
    for (VectorCurveEntry& entry : clip.PositionCurves()) {
        AddComponentCurves<Vec3KeyCurve, 3>(curves, LeafId(entry.path), kAttributeLocalPosition, entry.curve,
                                            times);
    }
    for (VectorCurveEntry& entry : clip.ScaleCurves()) {
        AddComponentCurves<Vec3KeyCurve, 3>(curves, LeafId(entry.path), kAttributeLocalScale, entry.curve,
                                            times);
    }
    for (FloatCurveEntry& entry : clip.FloatCurves()) {
        if (entry.classId != kAnimationStateTypeId || !entry.path.empty()) {
            continue;
        }
        uint32_t attribute = kAttributeParameter;
        uint32_t lane = 0;
        uint32_t id = 0;
        if (!ParseBuiltinAttribute(entry.attribute, attribute, lane)) {
            // A failed parse may already have written attribute, so the parameter defaults are set
            // again.
            attribute = kAttributeParameter;
            lane = 0;
            id = AnimationRuntimeCore::NameId(entry.attribute.c_str());
        }
        SampledCurve& curve = AddCurve(curves, id, attribute, lane, times);
        for (uint32_t f = 0; f < times.count; ++f) {
            curve.frames[f] = entry.curve.SampleClamped(times.At(f));
        }
    }
    KeepRotationHemispheres(curves, times);

    CoreVector<MotionCurveSource> sources{
        CategoryStlAllocator<MotionCurveSource>(kMemCategoryAnimationRuntime)};
    for (const SampledCurve& curve : curves) {
        // Sources only point at the samples, so curves must stay alive and unchanged until
        // WriteMotionCurveData has returned.
        sources.push_back(MotionCurveSource{curve.id, curve.attribute, curve.lane, curve.frames.data()});
    }
    ClipMotionBlob* blob = clip.EnsureMotionBlob();
    if (blob == nullptr || !AnimationRuntimeCore::WriteMotionCurveData(
                               *blob, clip.Arena(), sources.data(), static_cast<uint32_t>(sources.size()),
                               times.count, rate, range.first, range.second)) {
        Fail("A clip's motion blob could not be written", __LINE__);
        return false;
    }
    return true;
}

// KeyframeClip::CopyRange: the curves of a new clip cut from a time range of an existing one.

#include <cmath>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/keyframe_curve_editing.h"
#include "services/log/log_service.h"

namespace {

// The external wrap code that stores clamp.
constexpr int32_t kClampPlaybackCode = 1;

// Copies the fields that say what a curve drives and leaves out the curve, which ExtractRange has
// already filled in the same entry. CopyList picks the overload by its entry type.
void CopyIdentity(const RotationCurveEntry& from, RotationCurveEntry& to) {
    to.path = from.path;
    to.bindingHash = from.bindingHash;
}
void CopyIdentity(const VectorCurveEntry& from, VectorCurveEntry& to) {
    to.path = from.path;
    to.bindingHash = from.bindingHash;
}
void CopyIdentity(const FloatCurveEntry& from, FloatCurveEntry& to) {
    to.path = from.path;
    to.bindingHash = from.bindingHash;
    to.attribute = from.attribute;
    to.classId = from.classId;
    to.script = from.script;
}

// After closing, a rotation curve needs a sign step: q and -q are the same rotation, yet a
// componentwise cubic between them would swing through values near zero.
void AlignLoopKey(QuatKeyCurve& curve) {
    AlignLastQuaternionSign(curve);
}
// The empty overloads let CopyList make the same call for every curve type.
void AlignLoopKey(Vec3KeyCurve&) {}
void AlignLoopKey(FloatKeyCurve&) {}

// loopTime < 0: no loop key.
template <class List>
void CopyList(const List& source, List& target, float start, float stop, bool closeLoop, float loopTime) {
    using Entry = typename List::value_type;
    for (const Entry& from : source) {
        Entry temporary;
        // A curve for which extraction answers false gets no entry, so the target list can end up
        // shorter than the source list and indices need not match.
        if (!ExtractRange(from.curve, temporary.curve, start, stop)) {
            continue;
        }
        CopyIdentity(from, temporary);
        temporary.curve.SetPreWrapMode(kClampPlaybackCode);
        temporary.curve.SetPostWrapMode(kClampPlaybackCode);
        if (closeLoop) {
            CloseLoop(temporary.curve, loopTime);
            AlignLoopKey(temporary.curve);
        }
        // Entries are appended; curves already in the target stay.
        target.push_back(temporary);
    }
}

} // namespace

// Takes the two ends in either order and writes nothing of the target but its four curve lists.
void KeyframeClip::CopyRange(KeyframeClip& source, KeyframeClip& target, float a, float b, bool closeLoop) {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        // Refused once here rather than by every curve's extraction.
        char text[512];
        FormatBoundedArgs(text, sizeof(text),
                          "Clip '%s': the range [%g, %g] to copy is not finite; nothing is copied",
                          source.GetName(), static_cast<double>(a), static_cast<double>(b));
        LogMessageForObject(text, 0, kKeyframeClipSourceName, kClipLineRangeCopyBadRange, kLogModeError,
                            source.GetId());
        return;
    }
    // For a = 2 and b = 0.5 this gives start 0.5 and stop 2.
    const float start = b < a ? b : a;
    const float stop = b < a ? a : b;
    const float rate = source.GetSampleRate();
    float loopTime = 0.0f;
    if (closeLoop) {
        // A rate of 0 would give an infinite period, and an infinite rate a period of 0, which
        // puts the loop key at the range's very end.
        if (rate == 0.0f || !std::isfinite(rate)) {
            // One frame period after the range cannot be computed: the curves are copied without
            // a loop key rather than with one at an infinite time.
            char text[512];
            FormatBoundedArgs(text, sizeof(text),
                              "Clip '%s' has sample rate %g; the copied range is not closed into a loop",
                              source.GetName(), static_cast<double>(rate));
            LogMessageForObject(text, 0, kKeyframeClipSourceName, kClipLineRangeCopyLoopSkipped,
                                kLogModeWarning, source.GetId());
            closeLoop = false;
        } else {
            // Counted from the start of the range, not from the source clip's zero: start 1, stop
            // 3 and rate 30 give 2 + 1/30, about 2.033.
            loopTime = (stop - start) + 1.0f / rate;
        }
    }
    CopyList(source.rotationCurves_, target.rotationCurves_, start, stop, closeLoop, loopTime);
    CopyList(source.positionCurves_, target.positionCurves_, start, stop, closeLoop, loopTime);
    CopyList(source.scaleCurves_, target.scaleCurves_, start, stop, closeLoop, loopTime);
    CopyList(source.floatCurves_, target.floatCurves_, start, stop, closeLoop, loopTime);
}

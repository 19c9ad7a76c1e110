/*
 * Moves a clip's playback time, fires the events passed on the way and fades the blend weight.
 * AdvanceTime drives a tick: it adds the step to the unwrapped time, walks the event list up to
 * the new local time, stores that local time and then steps the fade, which may stop the playback.
 * Setters called between ticks or from an event callback don't touch the walk directly; they leave
 * a request in two flag bits, which the walk checks after each event. The clip's users list leads
 * back to the playbacks, so a changed or vanishing clip can update them.
 */
#include "animation/keyframe/clip_playback.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "animation/blob_layouts/keyframe_key.h"
#include "animation/keyframe/clip_event_dispatch.h"
#include "animation/keyframe/curve_time_wrap.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/entities/transform_component.h"
#include "core/memory/global_operators.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"

namespace {

// Counts of this size or more ask for an impossible block, so the allocation fails and reports.
constexpr uint32_t kCurveMapCountLimit = 1u << 30;

// Zero and NaN both give 0, so a stopped playback counts as a third direction beside forward and
// backward.
int Sign(float x) {
    return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
}

// Guards the zero-length shortcuts: an unknown mode must not be taken for a clamp, so it still
// passes the time through or reaches the log message.
bool IsKnownWrapMode(int32_t mode) {
    return mode == kPlaybackWrapNone || mode == kPlaybackWrapClampStop || mode == kPlaybackWrapRepeat ||
           mode == kPlaybackWrapPingPong || mode == kPlaybackWrapClampHold;
}

// Tests the low bit rather than a remainder of 1, because ping-pong cycles before the range start
// are negative: -1 % 2 is -1, while -1 & 1 is 1.
bool IsOdd(int32_t n) {
    return (n & 1) != 0;
}

} // namespace

int32_t FloorToInt(float x) {
    double value = x >= 0.0f ? static_cast<double>(x) : static_cast<double>(x) - kFloorToIntNegativeBias;
    // Out-of-range values (and NaN) would make the conversion undefined.
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (!(value < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

double RepeatTimeDouble(double t, double start, double stop) {
    const double length = stop - start;
    if (length == 0.0)
        return start;
    // With a range of 0 to 2, t = -0.5 gives a quotient of -0.25, whose floor is -1, so the result
    // is 1.5. Floor rather than truncation is what keeps times before the start inside the range.
    const double offset = t - start;
    return start + (offset - std::floor(offset / length) * length);
}

float WrapPlaybackTime(float t, std::pair<float, float> range, int32_t mode) {
    const float start = range.first;
    const float stop = range.second;
    // A zero-length range has no period to wrap in: it holds at its start, as clamping would.
    if (stop - start == 0.0f && IsKnownWrapMode(mode))
        return start;
    // The range is half open: t equal to stop falls through to the mode, where clamping keeps it
    // at stop and repeating begins a new cycle.
    if (start <= t && t < stop)
        return t;
    switch (mode) {
    case kPlaybackWrapClampStop:
    case kPlaybackWrapClampHold:
        return t < start ? start : stop;
    case kPlaybackWrapRepeat:
        return RepeatTime(t, start, stop);
    case kPlaybackWrapPingPong:
        return PingPongTime(t, start, stop);
    // kPlaybackWrapNone lands here along with unknown modes: the time runs on beyond the range.
    default:
        return t;
    }
}

ClipPlayback::ClipPlayback()
    : scriptHandle_(0), curveMap_(nullptr), weight_(0.0f), localTime_(0.0f), time_(0.0), lastClockTime_(0.0),
      layer_(0), speed_(1.0f), effectiveSpeed_(1.0f), stopTime_(0.0f), fadeLength_(0.0f), fadeTarget_(0.0f),
      flags_(0), nextEvent_(-1), playerDirty_(0), wrapMode_(kPlaybackWrapNone), blendMode_(0),
      fadeSpeed_(0.0f), stoppedLocalTime_(0.0f), savedWeight_(0.0f), rangeStart_(0.0f), rangeStop_(0.0f),
      clip_(nullptr), mixing_(MixingSet::key_compare(), MixingSet::allocator_type(kMemCategoryGlobalNew)) {
    // OnClipChanged gets from a list node back to its playback through this owner, so it must be
    // set before the node is linked.
    clipNode_.owner = this;
}

ClipPlayback::~ClipPlayback() {
    clip_ = nullptr;
    name_.clear();
    ReleaseCurveMap();
    // The node lives inside this object; left linked, the clip's users list would point into freed
    // memory.
    IntrusiveList::Unlink(&clipNode_);
    mixing_.clear();
    ScriptReleaseOwnedObject(scriptHandle_, this);
}

void ClipPlayback::AttachClip(const char* name, KeyframeClip* clip, double now, int32_t wrapMode,
                              bool duplicate) {
    clip_ = clip;
    SetFlags(kPlaybackDuplicate, duplicate);
    SetFlags(kPlaybackHasEvents, false);
    if (clip != nullptr) {
        const std::pair<float, float> range = clip->GetTimeRange();
        rangeStart_ = range.first;
        rangeStop_ = range.second;
        // A node still in some list would corrupt both lists when linked again.
        IntrusiveList::Unlink(&clipNode_);
        clip->Users().PushBack(&clipNode_);
        name_ = name != nullptr ? name : "";
        SetFlags(kPlaybackHasEvents, !clip->Events().empty());
    }
    weight_ = 0.0f;
    fadeLength_ = 0.0f;
    localTime_ = 0.0f;
    time_ = 0.0;
    blendMode_ = 0;
    layer_ = 0;
    // kPlaybackOwnsCurveMap is deliberately not among these bits: a map allocated earlier is still
    // held, and without the bit ReleaseCurveMap would drop the pointer without freeing it.
    SetFlags(kPlaybackFading | kPlaybackEnabled | kPlaybackStopAtFadeEnd | kPlaybackQueued |
                 kPlaybackAutoFadeOut | kPlaybackRemove | kPlaybackNoEventAhead,
             false);
    // nextEvent_ is set to -1 below, which would fire nothing; this bit makes the first walk
    // search for its starting event from the local time.
    SetFlags(kPlaybackResyncEvents, true);
    lastClockTime_ = now;
    speed_ = 1.0f;
    effectiveSpeed_ = 1.0f;
    nextEvent_ = -1;
    wrapMode_ = wrapMode;
    // Must follow the new range and wrap mode, since Wrap reads both. In a range of 1 to 3 a
    // clamping mode puts the local time at 1 while the unwrapped time stays 0.
    localTime_ = Wrap(0.0);
    UpdateStopTime();
    playerDirty_ = kPlayerDirtyRebind | kPlayerDirtyResort;
}

void ClipPlayback::AllocateCurveMap(uint32_t count) {
    ReleaseCurveMap();
    // Set even if the allocation then gives null; ReleaseCurveMap checks the pointer as well as
    // the bit.
    SetFlags(kPlaybackOwnsCurveMap, true);
    const size_t bytes = count >= kCurveMapCountLimit ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(count) * sizeof(void*);
    curveMap_ = static_cast<void**>(GlobalNewAlt(bytes));
    if (curveMap_ != nullptr) {
        for (uint32_t i = 0; i < count; ++i)
            curveMap_[i] = nullptr;
    }
}

// Shares the other playback's array without owning it. The borrower must let go of the pointer, or
// borrow again, before the lender releases or reallocates its map.
void ClipPlayback::BorrowCurveMap(const ClipPlayback& other) {
    ReleaseCurveMap();
    SetFlags(kPlaybackOwnsCurveMap, false);
    curveMap_ = other.curveMap_;
}

// Frees the array only when this playback owns it. The pointer is cleared either way, so a second
// call does nothing.
void ClipPlayback::ReleaseCurveMap() {
    if (HasFlags(kPlaybackOwnsCurveMap) && curveMap_ != nullptr)
        GlobalDelete(curveMap_);
    curveMap_ = nullptr;
}

// Takes the clock only on the change from off to on. Doing so for a playback already enabled would
// swallow the time since its last tick.
void ClipPlayback::SetEnabled(bool on) {
    if (on && !HasFlags(kPlaybackEnabled))
        lastClockTime_ = FrameClock::Instance().GetTime();
    SetFlags(kPlaybackEnabled, on);
}

// Turns the distance to the target into a weight change per second: from 0.25 to 1 over 0.5 s
// gives 1.5. With a length of 0, going from 0 to 1 gives 100000, which overshoots in any ordinary
// tick, and FinishFade then sets the exact target.
void ClipPlayback::FadeTo(float target, float length, bool stopAtEnd) {
    const double difference = static_cast<double>(target) - static_cast<double>(weight_);
    const float speed = static_cast<double>(length) > kPlaybackMinimumFadeLength
                            ? static_cast<float>(difference / static_cast<double>(length))
                            : static_cast<float>(difference * kPlaybackInstantFadeFactor);
    // A running fade to the same target that is already faster keeps its speed.
    const bool keepRunning = HasFlags(kPlaybackFading) &&
                             std::fabs(fadeTarget_ - target) < kPlaybackWeightEpsilon &&
                             std::fabs(speed) < std::fabs(fadeSpeed_);
    if (!keepRunning)
        fadeSpeed_ = speed;
    // A weight already at its target gives speed 0 and would never pass it. With speed 1 the next
    // step goes just beyond the target, the end test succeeds and the weight snaps back. The same
    // happens to very slow fades, such as 0.001 over 20 s, which is 0.00005 per second.
    if (std::fabs(fadeSpeed_ - kPlaybackFadeSpeedReference) < kPlaybackWeightEpsilon)
        fadeSpeed_ = kPlaybackFadeSpeedReplacement;
    fadeTarget_ = target;
    SetFlags(kPlaybackFading, true);
    // Any fade started by a caller cancels the automatic one's mark; StepFade sets the mark again
    // itself after calling this.
    SetFlags(kPlaybackAutoFadeOut, false);
    SetFlags(kPlaybackStopAtFadeEnd, stopAtEnd);
}

// Clears the fading bit so that the next StepFade doesn't carry the new weight on toward the old
// target.
void ClipPlayback::SetWeightNow(float weight, bool stopAtEnd) {
    weight_ = weight;
    SetFlags(kPlaybackFading | kPlaybackStopAtFadeEnd | kPlaybackAutoFadeOut, false);
    SetFlags(kPlaybackStopAtFadeEnd, stopAtEnd);
}

float ClipPlayback::Wrap(double time) const {
    return WrapPlaybackTime(static_cast<float>(time), GetRange(), wrapMode_);
}

// Jumps without firing the events in between. Leaving the resync bit set alone also releases a
// parked cursor, because the two bits together mean parked.
void ClipPlayback::SetTime(double time) {
    time_ = time;
    localTime_ = Wrap(time);
    SetFlags(kPlaybackNoEventAhead, false);
    SetFlags(kPlaybackResyncEvents, true);
}

void ClipPlayback::SetSpeed(float speed) {
    // A parked cursor still points at the event that has already fired, so it moves one place on
    // before the walk resumes. Parked on event 3, a positive speed continues at 4 and a negative
    // one at 2; a speed of 0 leaves it parked.
    if (HasFlags(kPlaybackEventCursorParked)) {
        if (speed != 0.0f) {
            int32_t direction = speed > 0.0f ? 1 : -1;
            const float length = rangeStop_ - rangeStart_;
            // Going back through a ping-pong cycle walks the list the other way. A zero-length
            // range has no cycles.
            if (wrapMode_ == kPlaybackWrapPingPong && length != 0.0f &&
                IsOdd(FloorToInt(static_cast<float>(time_ - rangeStart_) / length)))
                direction = -direction;
            // In a ping-pong range of 0 to 2, time 3 lies in cycle 1, which runs the clip
            // backwards, so there a positive speed steps the cursor down instead of up.
            SetFlags(kPlaybackEventCursorParked, false);
            nextEvent_ += direction;
        }
    } else if (Sign(speed_) != Sign(speed)) {
        // The cursor names the next event in the old direction, so a change of sign, including to
        // or from 0, needs a new search. Going from 1 to 2 keeps the cursor.
        SetFlags(kPlaybackNoEventAhead, false);
        SetFlags(kPlaybackResyncEvents, true);
    }
    speed_ = speed;
    // Replaces any value set through SetEffectiveSpeed, which then has to be applied again.
    effectiveSpeed_ = speed;
    UpdateStopTime();
}

void ClipPlayback::SetWrapMode(int32_t mode) {
    wrapMode_ = mode;
    // Wraps the unwrapped time afresh, not the old local time. At time 3 in a range of 0 to 2,
    // clamping gives 2 and repeating gives 1.
    localTime_ = Wrap(time_);
    UpdateStopTime();
}

void ClipPlayback::Stop() {
    // HasFlags asks for all the given bits, so only a playback that is both enabled and queued is
    // marked for removal.
    if (HasFlags(kPlaybackEnabled | kPlaybackQueued))
        SetFlags(kPlaybackRemove, true);
    SetFlags(kPlaybackEnabled, false);
    time_ = 0.0;
    localTime_ = Wrap(0.0);
    SetFlags(kPlaybackFading | kPlaybackStopAtFadeEnd | kPlaybackNoEventAhead, false);
    SetFlags(kPlaybackResyncEvents, true);
}

// Depends on speed, wrap mode and range, so it has to run after any of them is set. The infinite
// values stand for modes that don't end by themselves.
void ClipPlayback::UpdateStopTime() {
    const bool forward = speed_ >= 0.0f;
    if (wrapMode_ == kPlaybackWrapNone || wrapMode_ == kPlaybackWrapClampStop)
        stopTime_ = forward ? rangeStop_ : rangeStart_;
    else
        stopTime_ = forward ? kCurveInfinity : -kCurveInfinity;
}

bool ClipPlayback::FinishFade() {
    // The last step normally overshoots, so the weight is set to the target exactly.
    weight_ = fadeTarget_;
    SetFlags(kPlaybackFading | kPlaybackAutoFadeOut, false);
    if (!HasFlags(kPlaybackStopAtFadeEnd))
        return false;
    // Must come before Stop, which moves the local time back to the start; ShowStoppedPose needs
    // the time at which the playback really ended.
    stoppedLocalTime_ = localTime_;
    Stop();
    return true;
}

// The comparison is strict in the direction of the fade. Falling to 0 at -2 per second, a weight
// of 0.01 becomes -0.022 after 0.016 s, which ends the fade; landing exactly on 0 would leave it
// running one more step.
bool ClipPlayback::EndFadeIfDone() {
    const bool ended =
        (fadeSpeed_ > 0.0f && weight_ > fadeTarget_) || (fadeSpeed_ <= 0.0f && weight_ < fadeTarget_);
    return ended && FinishFade();
}

bool ClipPlayback::StepFade(float delta) {
    bool stopped = false;
    // The automatic fade-out toward the stop time, in the modes that end.
    if (!HasFlags(kPlaybackAutoFadeOut) &&
        (wrapMode_ == kPlaybackWrapNone || wrapMode_ == kPlaybackWrapClampStop)) {
        // How far the time has gone beyond the point where the fade-out should begin. With stop
        // time 3 and fade length 0.5 that point is 2.5, so time 2.6 gives 0.1; playing backwards
        // mirrors the sum.
        const double over = speed_ >= 0.0f ? time_ - (static_cast<double>(stopTime_) - fadeLength_)
                                           : static_cast<double>(stopTime_) + fadeLength_ - time_;
        if (over > 0.0) {
            FadeTo(0.0f, fadeLength_, true);
            // Has to follow FadeTo, which clears this bit. Without it the fade-out would be
            // started again on every tick.
            SetFlags(kPlaybackAutoFadeOut, true);
            // Catches up on the part of the fade already missed: from weight 1 over 0.5 s the
            // speed is -2, so being 0.1 late takes the weight to 0.8 at once.
            weight_ += static_cast<float>(over) * fadeSpeed_;
            // With no fade length the playback ends here directly, without relying on a tiny
            // overrun to carry the weight past 0.
            stopped = fadeLength_ == 0.0f ? FinishFade() : EndFadeIfDone();
        }
    }
    // A fade begun above also receives this tick's step.
    if (HasFlags(kPlaybackFading)) {
        weight_ += fadeSpeed_ * delta;
        // Can't overwrite a stop reported above, because FinishFade has then cleared the fading
        // bit and this block is skipped.
        stopped = EndFadeIfDone();
    }
    return stopped;
}

// Gives the walk a known position and clears both request bits. An index of -1 or one past the
// last event is allowed: the walk then fires nothing.
void ClipPlayback::ResetEventCursor(int32_t next) {
    SetFlags(kPlaybackEventCursorParked, false);
    nextEvent_ = next;
}

// Fires events from the cursor up to and including local time "to". Returns false when a callback
// changed time or direction, which tells AdvanceTime to drop the second leg of a wrapped step. The
// pair c and d ties local time c to unwrapped time d; e is true where local time falls as the
// unwrapped time rises.
bool ClipPlayback::DispatchCrossedEvents(float to, bool forward, EntityComponent* target, float c, double d,
                                         bool e) {
    if (clip_ == nullptr)
        return true;
    // Compares both bits, since the resync bit alone asks for a search while both together mean a
    // parked cursor.
    if ((flags_ & kPlaybackEventCursorParked) == kPlaybackResyncEvents) {
        const ClipEventList& events = clip_->Events();
        const int32_t count = static_cast<int32_t>(events.size());
        int32_t found = -1;
        // Relies on the events being sorted by time, and on localTime_ still holding the value
        // from before this step. An event exactly at the old local time is included and will fire.
        if (forward) {
            for (int32_t i = 0; i < count && found < 0; ++i) {
                if (events[i].time >= localTime_)
                    found = i;
            }
        } else {
            for (int32_t i = count - 1; i >= 0 && found < 0; --i) {
                if (events[i].time <= localTime_)
                    found = i;
            }
        }
        if (found >= 0) {
            ResetEventCursor(found);
        } else {
            SetFlags(kPlaybackResyncEvents, false);
            SetFlags(kPlaybackNoEventAhead, true);
        }
    }
    // With nothing ahead the cursor still holds the index of an event already behind the time;
    // walking from it would fire that event again.
    if ((flags_ & kPlaybackEventCursorParked) == kPlaybackNoEventAhead)
        return true;

    // Kept for comparison after each callback, to tell a new time from a reversal on the spot.
    const float speedBefore = effectiveSpeed_;
    const float localBefore = localTime_;
    while (nextEvent_ >= 0) {
        // A callback may edit or destroy the clip: the list is read afresh every step.
        if (clip_ == nullptr || nextEvent_ >= static_cast<int32_t>(clip_->Events().size()))
            return true;
        // The index and, below, the event's time are copied before the dispatch, because the
        // callback may change the cursor or the list that the reference points into.
        const int32_t fired = nextEvent_;
        ClipEvent& event = clip_->Events()[static_cast<size_t>(fired)];
        const float m = event.time;
        // An event exactly at the end of the leg still fires; the cursor then moves past it, so
        // the next tick doesn't fire it again.
        if (forward ? m > to : m < to)
            return true;
        DispatchClipEvent(event, this, target);
        if ((flags_ & kPlaybackEventCursorParked) == kPlaybackResyncEvents) {
            // The callback asked for a re-synchronisation: a new time or a new direction.
            if (Sign(speedBefore) == Sign(effectiveSpeed_) || localTime_ != localBefore)
                return false;
            // Reversed (or stopped) on the spot: the time moves onto the event.
            const double offset = static_cast<double>(m) - static_cast<double>(c);
            // Example for a repeat range of 0 to 2 with c = 0 and d = 4: an event at 0.3 puts the
            // time at 4.3. In ping-pong cycle 1, with c = 2, d = 2 and e true, an event at 1.5
            // gives 2.5.
            time_ = static_cast<float>(e ? d - offset : d + offset);
            localTime_ = m;
            if (effectiveSpeed_ == 0.0f) {
                // Both bits park the cursor on the fired event until SetSpeed gets a non-zero
                // speed.
                flags_ |= kPlaybackEventCursorParked;
                nextEvent_ = fired;
            } else {
                // The fired event itself is skipped: after a forward walk reversed at event 3, the
                // next one is event 2.
                ResetEventCursor(forward ? fired - 1 : fired + 1);
            }
            return false;
        }
        nextEvent_ += forward ? 1 : -1;
    }
    return true;
}

bool ClipPlayback::AdvanceTime(double now, EntityComponent* target) {
    // The subtraction is done in double and only the small difference is narrowed, so a large
    // clock value doesn't cost precision.
    const float delta = static_cast<float>(now - lastClockTime_);
    lastClockTime_ = now;
    const float step = static_cast<float>(effectiveSpeed_ * delta);
    // A playback at speed 0 still fades.
    if (step == 0.0f)
        return StepFade(delta);

    const double oldTime = time_;
    time_ += step;
    const float oldLocal = localTime_;
    const float candidate = localTime_ + step;
    const bool forward = effectiveSpeed_ >= 0.0f;
    const float start = rangeStart_;
    const float stop = rangeStop_;
    const float length = stop - start;
    const bool walk = HasFlags(kPlaybackHasEvents);
    // Counted before any callback runs. If a callback shortens the list, an index taken from this
    // count is caught by the walk's own bounds check.
    const int32_t eventCount = clip_ != nullptr ? static_cast<int32_t>(clip_->Events().size()) : 0;

    // A zero-length range has no period: every mode holds at its start, as clamping does.
    int32_t mode = wrapMode_;
    // Only the local copy changes. The ping-pong case divides by the length and must not be
    // reached with 0.
    if (length == 0.0f && IsKnownWrapMode(mode))
        mode = kPlaybackWrapClampStop;

    // Collects the new local time without storing it yet: the walk searches from the old
    // localTime_ and compares against it.
    float w = candidate;
    switch (mode) {
    case kPlaybackWrapNone:
        if (walk)
            DispatchCrossedEvents(candidate, forward, target, start, start, false);
        break;
    case kPlaybackWrapClampStop:
    case kPlaybackWrapClampHold:
        // Uses the unwrapped time, which runs on beyond the range. At time 5 in a range of 0 to 2,
        // a step of -0.5 must still show 2; the candidate would wrongly leave the end at 1.5.
        w = time_ < start ? start : (time_ > stop ? stop : static_cast<float>(time_));
        if (walk)
            DispatchCrossedEvents(static_cast<float>(time_), forward, target, start, start, false);
        break;
    case kPlaybackWrapRepeat:
        if (candidate >= stop) {
            // A step over the stop is walked in two legs. In a range of 0 to 2, going from 1.8 to
            // 2.3 gives w = 0.3 and a cycle start of 2: first up to 2, anchored one length
            // earlier, then from event 0 up to 0.3. A step spanning several cycles still makes
            // just these two legs.
            w = static_cast<float>(RepeatTimeDouble(time_, start, stop));
            const double cycleStart = time_ - (w - start);
            if (walk && DispatchCrossedEvents(stop, forward, target, start, cycleStart - length, false)) {
                ResetEventCursor(0);
                DispatchCrossedEvents(w, forward, target, start, cycleStart, false);
            }
        } else if (candidate >= start) {
            if (walk)
                DispatchCrossedEvents(candidate, forward, target, start, time_ - (candidate - start), false);
        } else {
            w = static_cast<float>(RepeatTimeDouble(time_, start, stop));
            // The same split going backwards: from 2.3 to 1.8 in a range of 0 to 2, w is 1.8 and
            // the old cycle began at 2. The walk goes down to 0, then from the last event down to
            // 1.8 in the cycle before.
            const double oldCycleStart = time_ + (stop - w);
            if (walk && DispatchCrossedEvents(start, forward, target, start, oldCycleStart, false)) {
                ResetEventCursor(eventCount - 1);
                DispatchCrossedEvents(w, forward, target, start, oldCycleStart - length, false);
            }
        }
        break;
    case kPlaybackWrapPingPong: {
        // Even cycles play upwards and odd ones downwards. In a range of 0 to 2, going from 1.5 to
        // 2.5 changes from cycle 0 to 1, so the walk goes up to 2 and then back down to 1.5.
        const int32_t oldCycle = FloorToInt(static_cast<float>((oldTime - start) / length));
        const int32_t newCycle = FloorToInt(static_cast<float>((time_ - start) / length));
        // The direction in the list: odd cycles run the clip backwards.
        const bool listForward = IsOdd(newCycle) ? !forward : forward;
        w = PingPongTime(static_cast<float>(time_), start, stop);
        if (!walk)
            break;
        // The anchors turn an event's local time back into the time at which the walked cycle
        // reaches it (for a callback that reverses on the spot): an even cycle runs up from its
        // start, an odd one down from its stop.
        if (oldCycle == newCycle) {
            if (IsOdd(newCycle))
                DispatchCrossedEvents(w, listForward, target, stop, time_ - (stop - w), true);
            else
                DispatchCrossedEvents(w, listForward, target, start, time_ - (w - start), false);
        } else if (listForward) {
            // Bounced at the start: back to it, then forward from it (an event at the start once).
            const double x = forward ? time_ - (w - start) : time_ + (w - start);
            if (DispatchCrossedEvents(start, false, target, start, x, forward)) {
                const bool eventAtStart =
                    clip_ != nullptr && eventCount > 0 && clip_->Events()[0].time == start;
                // The first leg includes its end, so an event exactly at the start has already
                // fired and the second leg begins at index 1.
                ResetEventCursor(eventAtStart ? 1 : 0);
                DispatchCrossedEvents(w, true, target, start, x, !forward);
            }
        } else {
            // Bounced at the stop: on to it, then back from it (an event at the stop once).
            const double y = forward ? time_ - (stop - w) : time_ + (stop - w);
            // For the step from 1.5 to 2.5 above, y is 2.5 - (2 - 1.5) = 2, the moment of the
            // bounce. Both legs share it, with the last argument flipped because local time rises
            // before the bounce and falls after it.
            if (DispatchCrossedEvents(stop, true, target, stop, y, !forward)) {
                const bool eventAtStop =
                    clip_ != nullptr && eventCount > 0 && clip_->Events()[eventCount - 1].time == stop;
                ResetEventCursor(eventAtStop ? eventCount - 2 : eventCount - 1);
                DispatchCrossedEvents(w, false, target, stop, y, forward);
            }
        }
        break;
    }
    default:
        // No events are walked in this case, and the local time takes the unwrapped candidate.
        LogMessage(FormatToString("A clip playback has the unknown wrap mode %d", static_cast<int>(wrapMode_))
                       .c_str(),
                   0, __FILE__, kPlaybackLineUnknownWrapMode, kLogModeError, 0, 0);
        break;
    }
    // An event callback that moved the local time keeps its own.
    if (localTime_ == oldLocal)
        localTime_ = w;
    // Comes last because a fade that ends here records the new local time as the stopped one and
    // then resets the time.
    return StepFade(delta);
}

// Swaps the end pose's time in for the blend. Sets the enabled bit directly, so the last clock
// time stays as it is. Each call must be paired with one HideStoppedPose: a second call in a row
// would swap the times back and lose the saved weight.
void ClipPlayback::ShowStoppedPose() {
    std::swap(localTime_, stoppedLocalTime_);
    SetFlags(kPlaybackEnabled, true);
    savedWeight_ = weight_;
    weight_ = kPlaybackStoppedPoseWeight;
}

void ClipPlayback::HideStoppedPose() {
    std::swap(localTime_, stoppedLocalTime_);
    SetFlags(kPlaybackEnabled, false);
    weight_ = savedWeight_;
}

// Keeps the object's id rather than its pointer, so an entry can outlive its transform;
// AffectsTransform then finds no object and passes over it. A null transform is stored under id 0.
void ClipPlayback::AddMixingTransform(TransformComponent* transform, bool recursive) {
    const ObjectId id = transform != nullptr ? transform->GetId() : 0;
    // A second call for one transform replaces its recursive byte.
    mixing_[id] = recursive ? 1 : 0;
    playerDirty_ |= kPlayerDirtyRebind;
}

void ClipPlayback::RemoveMixingTransform(TransformComponent* transform) {
    const ObjectId id = transform != nullptr ? transform->GetId() : 0;
    if (mixing_.erase(id) == 0) {
        // The null transform has no name: it is reported with an empty one.
        LogMessageForObject(FormatToString("The transform '%s' is not among the playback's mixing transforms",
                                           transform != nullptr ? transform->GetName() : "")
                                .c_str(),
                            0, __FILE__, kPlaybackLineMixingTransformMissing, kLogModeError, 0);
    }
    // Set even when nothing was removed; the cost is one needless rebind.
    playerDirty_ |= kPlayerDirtyRebind;
}

// An empty set restricts nothing. A recursive entry matches through the hierarchy, any other entry
// by its exact id.
bool ClipPlayback::AffectsTransform(TransformComponent* transform) const {
    if (mixing_.empty())
        return true;
    const ObjectId givenId = transform != nullptr ? transform->GetId() : 0;
    for (const auto& entry : mixing_) {
        if (entry.second != 0) {
            // ResolveObjectId takes a pointer, and the map's key is const, so it gets a copy.
            ObjectId id = entry.first;
            BaseObject* object = ResolveObjectId(&id);
            if (transform != nullptr && object != nullptr &&
                IsDerivedFrom(object->GetTypeId(), TransformComponent::kTypeId) &&
                transform->IsDescendantOf(static_cast<TransformComponent*>(object)))
                return true;
        } else if (entry.first == givenId) {
            return true;
        }
    }
    return false;
}

// Run for every playback linked to the clip. With a clip it reloads the cached range and event
// flag; with null it drops the pointers, after which a walk in progress ends at its next check of
// clip_.
void ClipPlayback::OnClipChanged(KeyframeClip* clip, IntrusiveList& users) {
    users.ForEach([clip](IntrusiveListNode* node) {
        ClipPlayback* playback = ClipPlaybackNode::OwnerOf(node);
        if (clip != nullptr && playback->clip_ != nullptr) {
            const std::pair<float, float> range = playback->clip_->GetTimeRange();
            playback->rangeStart_ = range.first;
            playback->rangeStop_ = range.second;
            playback->SetFlags(kPlaybackHasEvents, !playback->clip_->Events().empty());
        } else if (clip == nullptr) {
            playback->SetFlags(kPlaybackHasEvents, false);
            playback->clip_ = nullptr;
        }
        playback->playerDirty_ |= kPlayerDirtyRebind;
    });
    // Emptied only after the walk, which still needs the links to reach each owner.
    if (clip == nullptr)
        users.Clear();
}

// Must run before a clip in use can change or go away, since OnClipChanged is what clears a
// playback's pointer to it.
void ClipPlayback::RegisterClipChangedCallback() {
    SetClipUsersHook(&ClipPlayback::OnClipChanged);
}

#pragma once
// The frame clock: the time every per-frame system reads. The program feeds it one reading of a
// monotonic seconds clock per frame (Advance); the clock keeps the current time, the step since
// the last reading and its inverse, and the phase flag of the frame loop (the loop runs its
// updates once with the flag clear and once with it set). A reading below the last one (a clock
// that jumped back) gives a zero step, so time never runs backwards. Tests set the time and the
// flag directly.
//
// Two step values: the frame step (GetDeltaTime, the time between readings) and a fixed step that
// the frame loop sets for the systems that advance by a constant amount each frame
// (GetFixedDeltaTime, 0 until set).
//
//   FrameClock& clock = FrameClock::Instance();
//   clock.Advance(GetSecondsSinceStart());
//   clock.SetSecondPhase(false); UpdateAll(); clock.SetSecondPhase(true); UpdateAll();
//
// Main thread only.

class FrameClock {
public:
    static FrameClock& Instance() {
        static FrameClock clock;
        return clock;
    }

    // The first reading starts the clock with a zero step.
    void Advance(double reading) {
        double step = 0.0;
        if (hasReading_ && reading > lastReading_)
            step = reading - lastReading_;
        hasReading_ = true;
        lastReading_ = reading;
        time_ += step;
        SetStep(static_cast<float>(step));
    }

    double GetTime() const { return time_; }
    float GetDeltaTime() const { return deltaTime_; }
    // 1 / step, 0 while the step is 0.
    float GetInverseDeltaTime() const { return inverseDeltaTime_; }
    bool IsSecondPhase() const { return secondPhase_; }
    float GetFixedDeltaTime() const { return fixedDeltaTime_; }

    void SetTime(double time) { time_ = time; }
    void SetDeltaTime(float step) { SetStep(step); }
    void SetSecondPhase(bool second) { secondPhase_ = second; }
    void SetFixedDeltaTime(float step) { fixedDeltaTime_ = step; }

    // Back to the state before the first reading.
    void Reset() { *this = FrameClock(); }

private:
    void SetStep(float step) {
        deltaTime_ = step;
        inverseDeltaTime_ = step > 0.0f ? 1.0f / step : 0.0f;
    }

    double time_ = 0.0;
    double lastReading_ = 0.0;
    float deltaTime_ = 0.0f;
    float inverseDeltaTime_ = 0.0f;
    float fixedDeltaTime_ = 0.0f;
    bool hasReading_ = false;
    bool secondPhase_ = false;
};

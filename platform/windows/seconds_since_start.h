#pragma once
// A monotonic seconds clock for the frame loop: the performance counter when the machine has
// one, else the multimedia millisecond tick. The first call fixes the start and answers 0.

// Seconds since the first call. Main thread (the first call is not guarded against a race).
double GetSecondsSinceStart();

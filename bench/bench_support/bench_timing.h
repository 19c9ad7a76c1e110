#pragma once
// How every benchmark times: one warm-up run, which pays for page faults and cold caches and is
// not counted, then the best of three timed runs (or of more, for runs short enough that one
// preemption on a loaded machine would decide the figure).
//
// `prepare` runs before every run with the timer stopped. It holds whatever a run consumes and is
// not what the figure is about: an output buffer opened and zero-filled, a read target poisoned
// so that a read which stores nothing cannot pass its check, a heap filled with its live blocks.
//
//   const double seconds = BestOfThree([&] { writer.OpenMemory(size); }, [&] { Write(writer); });

#include <chrono>

using BenchClock = std::chrono::steady_clock;

// The warm-up is the first pass of the loop, so that it runs the very code the timed runs do.
template <class Prepare, class Measure> double BestSeconds(int runs, Prepare&& prepare, Measure&& measure) {
    double best = 1e30;
    for (int run = -1; run < runs; ++run) {
        prepare();
        const BenchClock::time_point start = BenchClock::now();
        measure();
        const BenchClock::time_point stop = BenchClock::now();
        const double seconds = std::chrono::duration<double>(stop - start).count();
        if (run >= 0 && seconds < best)
            best = seconds;
    }
    return best;
}

template <class Prepare, class Measure> double BestOfThree(Prepare&& prepare, Measure&& measure) {
    return BestSeconds(3, prepare, measure);
}

template <class Measure> double BestOfThree(Measure&& measure) {
    return BestSeconds(
        3, [] {}, measure);
}

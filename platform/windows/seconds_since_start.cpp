#include "platform/windows/seconds_since_start.h"

#include <cstdint>

#include "platform/windows/windows_config.h"

#include <mmsystem.h>

namespace {

constexpr double kSecondsPerMillisecond = 0.001;

struct ClockSource {
    int64_t start = -1; // -1 until the first call
    bool counter = false;
    double factor = 0.0;
};

ClockSource gClock;

int64_t ReadNow(const ClockSource& clock) {
    if (clock.counter) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    // The tick is 32 bits wide; its high word stays zero.
    return static_cast<int64_t>(static_cast<uint32_t>(timeGetTime()));
}

} // namespace

double GetSecondsSinceStart() {
    if (gClock.start == -1) {
        // One reading serves as start and now, so the first call is exactly 0.
        LARGE_INTEGER frequency;
        gClock.counter = QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0;
        gClock.factor =
            gClock.counter ? 1.0 / static_cast<double>(frequency.QuadPart) : kSecondsPerMillisecond;
        gClock.start = ReadNow(gClock);
        return 0.0;
    }
    return static_cast<double>(ReadNow(gClock) - gClock.start) * gClock.factor;
}

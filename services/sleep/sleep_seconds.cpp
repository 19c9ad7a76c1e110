#include "services/sleep/sleep_seconds.h"

#include "services/os/os_shims.h"

void SleepSeconds(uint32_t seconds) {
    // One second at a time keeps the millisecond count far from overflowing.
    for (uint32_t i = 0; i < seconds; ++i)
        OsSleepMilliseconds(1000);
}

/*
 * Holds the flag as one zero-initialised byte behind its two accessors.
 */
#include "core/managers/world_running.h"

#include <cstdint>

namespace {
uint8_t gWorldRunning = 0;
} // namespace

bool IsWorldRunning() {
    return gWorldRunning != 0;
}

void SetWorldRunning(bool running) {
    gWorldRunning = running ? 1 : 0;
}

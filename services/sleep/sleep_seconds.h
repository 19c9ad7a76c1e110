#pragma once
// Sleeping the calling thread for whole seconds.

#include <cstdint>

void SleepSeconds(uint32_t seconds);

#pragma once
// The process-wide CRC-32 lookup table (the reflected IEEE 802.3 table) read by the code that
// computes CRC-32 values. BuildCrc32Table fills it and sets the ready byte.

#include <cstdint>

extern uint32_t gCrc32Table[256];
extern uint8_t gCrc32TableReady;

void BuildCrc32Table();

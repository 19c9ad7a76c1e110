#pragma once
// The process-wide CRC-32 lookup table (the reflected IEEE 802.3 table) read by the code that
// computes CRC-32 values. BuildCrc32Table fills it and sets the ready byte.

#include <cstdint>

extern uint32_t gCrc32Table[256];
extern uint8_t gCrc32TableReady;

void BuildCrc32Table();

// The CRC-32 (reflected IEEE 802.3, initial and final value all ones) of size bytes; builds the
// table on first use. 0 for no bytes.
uint32_t Crc32OfBytes(const void* data, uint32_t size);
// The CRC-32 of a zero-terminated text (null counts as empty).
uint32_t Crc32OfText(const char* text);

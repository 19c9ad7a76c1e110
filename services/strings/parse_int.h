#pragma once
// The decimal integer at the start of a text: leading spaces and tabs, an optional sign, then
// digits up to the first other character. Values beyond the int32 range stop at its limits instead
// of wrapping; no digits (or null) give 0.

#include <cstdint>

int32_t ParseInt(const char* text);

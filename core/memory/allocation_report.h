#pragma once
// Text helpers of the memory system's failure report: formatting into a formatted-text string and
// the per-allocator statistics lines.

#include <cstdarg>

#include "core/memory/category_stl_allocator.h"

// Formats into a 10240-byte stack buffer (never more) and assigns the text to out, which becomes
// a string of the formatted-text category. Answers out.
CoreString& FormatString(CoreString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
CoreString& FormatStringArgs(CoreString& out, const char* format, va_list args);

// Appends a fixed 17-character heading and one line per built-in allocator with its name,
// requested, used and reserved bytes.
void AppendAllocatorStats(CoreString& report);

#pragma once
// The platform layer's own log lines: each LogPrintf line goes to the log sink and is also
// collected into the error text that the fatal-error dialog shows.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

// Lines are formatted into this many bytes; longer ones are cut.
constexpr int kLogPrintfCapacity = 2048;
// Put between two collected lines.
constexpr const char* kCollectedErrorSeparator = "\r\n";

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* text);
// The system text of the error, cut after its last '.', with the function name and the value.
void LogApiFailure(const char* functionName, uint32_t errorCode, intptr_t value);
// The system's text for an error code, or "error <number>" when it has none.
void GetSystemErrorText(CoreString& out, uint32_t errorCode);

// Every LogPrintf line of the run so far, separated by kCollectedErrorSeparator.
const CoreString& GetCollectedErrorText();

/*
 * Formats log lines in a bounded stack buffer and passes them to the log sink. LogPrintf alone
 * also appends its line to a process-wide string, which GetCollectedErrorText exposes; lines from
 * LogLine and LogApiFailure reach only the sink. Nothing here empties that string, so it grows
 * with each LogPrintf call.
 */
#include "platform/windows/log_lines.h"

#include <cstdarg>
#include <cstdio>

#include "platform/windows/windows_config.h"
#include "services/log/log_service.h"

namespace {

CoreString& CollectedText() {
    static CoreString text;
    return text;
}

// The attribute makes the compiler check the arguments against the format.
void SinkFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SinkFormatted(const char* format, ...) {
    char line[kLogPrintfCapacity];
    va_list args;
    va_start(args, format);
    FormatBounded(line, sizeof line, format, args);
    va_end(args);
    LogSink(line);
}

} // namespace

void LogPrintf(const char* format, ...) {
    char line[kLogPrintfCapacity];
    va_list args;
    va_start(args, format);
    FormatBounded(line, sizeof line, format, args);
    va_end(args);
    // The line goes out as text, never as a format: it may hold '%' of its own.
    SinkFormatted("%s", line);
    CoreString& collected = CollectedText();
    // The separator goes in front of a line, so the text neither begins nor ends with one because
    // of it.
    if (!collected.empty())
        collected.append(kCollectedErrorSeparator);
    collected.append(line);
}

void LogLine(const char* text) {
    LogSink(text ? text : "");
}

void LogApiFailure(const char* functionName, uint32_t errorCode, intptr_t value) {
    CoreString text;
    GetSystemErrorText(text, errorCode);
    // System texts usually end in a line break: "Access is denied.\r\n" becomes "Access is
    // denied." A text without a period, such as the fallback "error 1234", stays whole.
    const size_t period = text.rfind('.');
    if (period != CoreString::npos)
        text.resize(period + 1);
    SinkFormatted("%s failed: %s (%ld)", functionName ? functionName : "", text.c_str(),
                  static_cast<long>(value));
}

void GetSystemErrorText(CoreString& out, uint32_t errorCode) {
    out.clear();
    char* buffer = nullptr;
    // The system allocates the buffer, which is why its address is passed and LocalFree releases
    // it. Inserts are ignored because no arguments are supplied for placeholders such as %1.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        errorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (length != 0 && buffer) {
        out.assign(buffer, length);
        LocalFree(buffer);
        return;
    }
    if (buffer)
        LocalFree(buffer);
    char fallback[100];
    FormatBoundedArgs(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(errorCode));
    out = fallback;
}

// The reference is to the live string, so later LogPrintf calls change what the caller sees.
const CoreString& GetCollectedErrorText() {
    return CollectedText();
}

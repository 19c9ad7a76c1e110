#pragma once
// The central log. Every report carries its text, an error number, the reporting source file and
// line, mode flags and the object it concerns. Reporting never allocates: the memory system
// reports its own failures through here.

#include <cstdarg>
#include <cstddef>
#include <string>

// Mode flags of a report.
enum LogModeFlags : int {
    kLogModeNone = 0,
    kLogModeError = 1,         // a requested operation failed
    kLogModeWarning = 4,       // a warning
    kLogModeRefusal = 0x200,   // a refused request (for instance on a disabled component)
    kLogModeInternal = 0x8011, // an internal consistency failure
};

struct LogRecord {
    const char* text;
    int errorNumber;
    const char* file;
    int line;
    int mode;
    int objectId;
    int further;
};

// A listener sees every report after it is formatted. Listeners must not report from inside.
using LogListener = void (*)(const LogRecord& record, void* user);

void LogMessage(const char* text, int errorNumber, const char* file, int line, int mode, int objectId,
                int further);
// A report about one object: the object's id travels with it; there is no further word.
void LogMessageForObject(const char* text, int errorNumber, const char* file, int line, int mode,
                         int objectId);
// Raw text to the log's output, with no record (used where a report itself could fail).
void LogSink(const char* text);

// vsnprintf that always terminates and never writes past capacity; answers the length written.
int FormatBounded(char* buffer, size_t capacity, const char* format, va_list args);
int FormatBoundedArgs(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string FormatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Up to eight listeners; answers false when the table is full.
bool AddLogListener(LogListener listener, void* user);
void RemoveLogListener(LogListener listener, void* user);
// Reports still reach listeners when the standard-error output is switched off.
void SetLogStandardErrorEnabled(bool enabled);

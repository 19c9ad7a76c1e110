/*
 * Turns reports into lines on standard error and passes them to registered listeners. LogMessage
 * and LogMessageForObject both build a record and hand it to Emit, which formats the line in a
 * stack buffer, writes it and then calls the listeners. One lock guards the output, the listener
 * table and the output switch. The formatting helpers touch no shared state.
 */
#include "services/log/log_service.h"

#include <cstdio>
#include <cstring>

#include "services/strings/path_base_name.h"
#include "services/sync/sync_lock.h"

namespace {

struct ListenerEntry {
    LogListener listener;
    void* user;
};

constexpr int kMaxListeners = 8;

struct LogState {
    SyncLock lock;
    ListenerEntry listeners[kMaxListeners] = {};
    bool standardError = true;
};

LogState& State() {
    static LogState state;
    return state;
}

void Emit(const LogRecord& record) {
    LogState& state = State();
    // Held through the listener calls as well, so reports from different threads come out whole
    // and in one order, and a listener runs with the log locked.
    SyncLockScope scope(state.lock);
    if (state.standardError) {
        // A longer line is cut to 2047 characters; listeners still get the full text through the
        // record.
        char line[2048];
        const char* text = record.text ? record.text : "";
        if (record.objectId) {
            FormatBoundedArgs(line, sizeof line, "%s:%d: [0x%x] object %d: %s\n", PathBaseName(record.file),
                              record.line, record.mode, record.objectId, text);
        } else {
            FormatBoundedArgs(line, sizeof line, "%s:%d: [0x%x] %s\n", PathBaseName(record.file), record.line,
                              record.mode, text);
        }
        fputs(line, stderr);
        fflush(stderr);
    }
    for (const ListenerEntry& entry : state.listeners) {
        if (entry.listener)
            entry.listener(record, entry.user);
    }
}

} // namespace

void LogMessage(const char* text, int errorNumber, const char* file, int line, int mode, int objectId,
                int further) {
    // Null text and file become empty strings, so listeners can read both without a check.
    Emit(LogRecord{text ? text : "", errorNumber, file ? file : "", line, mode, objectId, further});
}

void LogMessageForObject(const char* text, int errorNumber, const char* file, int line, int mode,
                         int objectId) {
    Emit(LogRecord{text ? text : "", errorNumber, file ? file : "", line, mode, objectId, 0});
}

void LogSink(const char* text) {
    LogState& state = State();
    SyncLockScope scope(state.lock);
    if (state.standardError && text) {
        fputs(text, stderr);
        size_t n = strlen(text);
        // Testing n first keeps an empty text from reading before its start; it prints just a
        // newline.
        if (n == 0 || text[n - 1] != '\n')
            fputc('\n', stderr);
        fflush(stderr);
    }
}

int FormatBounded(char* buffer, size_t capacity, const char* format, va_list args) {
    if (!buffer || capacity == 0)
        return 0;
    int n = vsnprintf(buffer, capacity, format, args);
    buffer[capacity - 1] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf answers the length the full text needs. With a capacity of 8, a 10-character text
    // gives 10 although 7 characters were stored, so 7 is returned.
    return static_cast<size_t>(n) >= capacity ? static_cast<int>(capacity - 1) : n;
}

int FormatBoundedArgs(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatBounded(buffer, capacity, format, args);
    va_end(args);
    return n;
}

std::string FormatToString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // write.
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<size_t>(needed));
        vsnprintf(&out[0], static_cast<size_t>(needed) + 1, format, args);
    }
    va_end(args);
    return out;
}

bool AddLogListener(LogListener listener, void* user) {
    LogState& state = State();
    SyncLockScope scope(state.lock);
    for (ListenerEntry& entry : state.listeners) {
        if (!entry.listener) {
            entry = ListenerEntry{listener, user};
            return true;
        }
    }
    return false;
}

void RemoveLogListener(LogListener listener, void* user) {
    LogState& state = State();
    SyncLockScope scope(state.lock);
    for (ListenerEntry& entry : state.listeners) {
        // The slot is emptied in place and the others stay put; AddLogListener fills the first
        // free one.
        if (entry.listener == listener && entry.user == user)
            entry = ListenerEntry{nullptr, nullptr};
    }
}

void SetLogStandardErrorEnabled(bool enabled) {
    LogState& state = State();
    SyncLockScope scope(state.lock);
    state.standardError = enabled;
}

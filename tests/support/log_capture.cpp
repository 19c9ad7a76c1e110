/*
 * The constructor registers a static callback with the log service, passing the capture itself as
 * the user pointer, and the destructor removes that same pair. Each report is copied into a list
 * that the callback and the query methods share under one lock. Queries therefore see whole
 * entries, in the order the callback stored them.
 */
#include "tests/support/log_capture.h"

#include "services/log/log_service.h"

LogCapture::LogCapture(bool quiet) : quiet_(quiet) {
    AddLogListener(&LogCapture::OnReport, this);
    if (quiet_)
        SetLogStandardErrorEnabled(false);
}

LogCapture::~LogCapture() {
    RemoveLogListener(&LogCapture::OnReport, this);
    if (quiet_)
        SetLogStandardErrorEnabled(true);
}

void LogCapture::OnReport(const LogRecord& record, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    SyncLockScope scope(self->lock_);
    self->entries_.push_back(CapturedLog{record.text, record.errorNumber, record.file, record.line,
                                         record.mode, record.objectId, record.further});
}

// Returns a copy made under the lock, so a test can walk it while further reports arrive.
std::vector<CapturedLog> LogCapture::Entries() const {
    SyncLockScope scope(lock_);
    return entries_;
}

std::vector<int> LogCapture::Lines() const {
    SyncLockScope scope(lock_);
    std::vector<int> lines;
    for (const CapturedLog& entry : entries_)
        lines.push_back(entry.line);
    return lines;
}

size_t LogCapture::Count() const {
    SyncLockScope scope(lock_);
    return entries_.size();
}

size_t LogCapture::CountContaining(const std::string& fragment) const {
    SyncLockScope scope(lock_);
    size_t n = 0;
    // The comparison adds 0 or 1, so a report holding the fragment twice still counts once.
    for (const CapturedLog& e : entries_)
        n += e.text.find(fragment) != std::string::npos;
    return n;
}

size_t LogCapture::CountAt(int line, int mode, const std::string& fileSuffix) const {
    SyncLockScope scope(lock_);
    size_t n = 0;
    for (const CapturedLog& e : entries_) {
        // The size test comes first because the unsigned subtraction would wrap for a suffix
        // longer than the file name. With "src/a.cpp" (9) and "a.cpp" (5), the comparison starts
        // at 4.
        bool fileMatches = fileSuffix.empty() || (e.file.size() >= fileSuffix.size() &&
                                                  e.file.compare(e.file.size() - fileSuffix.size(),
                                                                 fileSuffix.size(), fileSuffix) == 0);
        n += e.line == line && e.mode == mode && fileMatches;
    }
    return n;
}

void LogCapture::Clear() {
    SyncLockScope scope(lock_);
    entries_.clear();
}

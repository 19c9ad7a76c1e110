#pragma once
// Records every log report made while it lives, so tests can assert that a report was or was not
// made, with its text, source file, line, mode and object id.

#include <string>
#include <vector>

#include "services/sync/sync_lock.h"

struct CapturedLog {
    std::string text;
    int errorNumber;
    std::string file;
    int line;
    int mode;
    int objectId;
    int further;
};

class LogCapture {
public:
    // quiet: keep the reports off standard error while capturing.
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLog> Entries() const;
    // The reports' lines, in order.
    std::vector<int> Lines() const;
    size_t Count() const;
    // Reports whose text contains the fragment.
    size_t CountContaining(const std::string& fragment) const;
    // Reports with the given line and mode (source files ending in fileSuffix when it is given).
    size_t CountAt(int line, int mode, const std::string& fileSuffix = std::string()) const;
    void Clear();

private:
    static void OnReport(const struct LogRecord& record, void* user);
    mutable SyncLock lock_;
    std::vector<CapturedLog> entries_;
    bool quiet_;
};

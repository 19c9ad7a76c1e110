#pragma once
// BufferedWriter: the byte sink of the write pass, into a growing memory buffer or a file (C
// stdio). Writes store in place only while cursor + n stays strictly below the window end; anything
// else goes through WriteSlow, which grows the buffer or flushes the window to the file.
//
// A writer may also collect an out-of-line region (WriteOutOfLine): large arrays whose bytes are
// kept apart from the object data, addressed by an offset stored in the stream.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class BufferedWriter {
public:
    BufferedWriter();
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // A writer into memory (Data() holds the bytes written).
    void OpenMemory(uint32_t initialCapacity = 4096);
    // A writer into a new file with a window of windowSize bytes; false (with a report) on failure.
    bool OpenFile(const char* path, uint32_t windowSize = 64 * 1024);
    // Flushes and closes a file; false when any write failed.
    bool Close();

    void Write(const void* data, uint32_t n) {
        // An empty payload (an empty array's null data) writes nothing and touches no pointer.
        if (n == 0)
            return;
        if (n < static_cast<uint32_t>(windowEnd_ - cursor_)) {
            std::memcpy(cursor_, data, n);
            cursor_ += n;
            return;
        }
        WriteSlow(data, n);
    }
    void WriteSlow(const void* data, uint32_t n);
    // A bulk payload.
    void WriteBlock(const void* data, uint32_t n) { Write(data, n); }
    // Zero bytes up to the next multiple of 4 (from the stream start).
    void Align();

    uint32_t Position() const { return flushed_ + static_cast<uint32_t>(cursor_ - window_); }
    bool Failed() const { return failed_; }

    // Memory writers: the bytes written so far.
    const uint8_t* Data() const { return window_; }
    uint32_t DataSize() const { return Position(); }
    std::vector<uint8_t> TakeData();

    // Appends byteCount bytes to the out-of-line region (each run starts at a multiple of 16) and
    // answers their offset in it.
    uint32_t WriteOutOfLine(const void* data, uint32_t byteCount);
    const std::vector<uint8_t>& OutOfLineData() const { return outOfLine_; }
    bool UsedOutOfLine() const { return usedOutOfLine_; }

private:
    void Fail(const char* what);

    uint8_t* cursor_;
    uint8_t* windowEnd_;
    uint8_t* window_;
    uint32_t flushed_; // bytes already written to the file before window_
    bool failed_;
    bool usedOutOfLine_;
    std::FILE* file_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> outOfLine_;
    std::string path_;
};

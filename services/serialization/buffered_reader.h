#pragma once
// BufferedReader: the byte source of the binary read passes, over caller-owned memory or over a
// file (C stdio). It keeps a window of bytes [cursor, window end) that reads take in place; a read
// that needs more than the window holds goes through ReadSlow, which refills the window from the
// file or fails at the end of the data.
//
// Failure: the first read that cannot be satisfied, and every count or offset that does not fit in
// the bytes that are there, makes the reader fail with one log report naming the stream. A failed
// reader leaves every later target untouched and reports nothing more. Nothing reads outside the
// data.
//
// Out-of-line data: a stream may keep large arrays in a separate region (the out-of-line region)
// and store (count, offset) in their place. A class that knows its next array is stored so sets the
// out-of-line flag (usually to AllowsOutOfLine()); the array visitor then reads the pair, asks
// ReadOutOfLine for the bytes and clears the flag. Views returned by ReadOutOfLine point into the
// region, which its owner (the object store's file record, or the caller of SetOutOfLineData) keeps
// alive as long as objects borrow from it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class BufferedReader {
public:
    // Construction, OpenMemory and destruction are inline and cheap: the store makes one reader per
    // object it reads.
    BufferedReader() = default;
    ~BufferedReader() {
        if (file_ != nullptr || !fileWindow_.empty())
            ReleaseFile();
    }
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // A reader over size bytes at data; the caller keeps them (and the stream name) alive while the
    // reader is used. Positions and alignment count from data.
    void OpenMemory(const void* data, uint32_t size, const char* streamName) {
        Close();
        const uint8_t* bytes = data != nullptr ? static_cast<const uint8_t*>(data) : kNoBytes;
        if (data == nullptr)
            size = 0;
        window_ = cursor_ = bytes;
        windowEnd_ = bytes + size;
        windowBase_ = 0;
        size_ = size;
        streamName_ = streamName ? streamName : "";
    }
    // A reader over a file with a window of windowSize bytes. False (with a report) when the file
    // cannot be opened or is 4 GiB or larger.
    bool OpenFile(const char* path, uint32_t windowSize = 64 * 1024);
    void Close() {
        if (file_ != nullptr || !fileWindow_.empty())
            ReleaseFile();
        cursor_ = windowEnd_ = window_ = kNoBytes;
        windowBase_ = 0;
        size_ = 0;
        failed_ = false;
        outOfLine_ = false;
        outOfLineBase_ = nullptr;
        outOfLineSize_ = 0;
        outOfLineFileOffset_ = 0;
        streamedRanges_.clear();
    }

    // n bytes into data: in place when the window holds them, else through ReadSlow.
    bool Read(void* data, uint32_t n) {
        if (static_cast<uint32_t>(windowEnd_ - cursor_) >= n) {
            std::memcpy(data, cursor_, n);
            cursor_ += n;
            return true;
        }
        return ReadSlow(data, n);
    }
    // The path of a read that the window cannot satisfy.
    bool ReadSlow(void* data, uint32_t n);
    // A bulk payload of n bytes (from the window, then straight from the file).
    bool ReadBlock(void* data, uint32_t n);
    bool Skip(uint32_t n);
    // Cursor to the next multiple of 4 (from the stream start).
    void Align();
    // Moves to an absolute position within the stream.
    bool Seek(uint32_t position);

    uint32_t Position() const { return windowBase_ + static_cast<uint32_t>(cursor_ - window_); }
    uint32_t Size() const { return size_; }
    uint32_t Remaining() const { return failed_ ? 0 : size_ - Position(); }
    bool Failed() const { return failed_; }
    // Makes the reader fail with one report (the first failure only) naming the stream.
    void Fail(const char* what);
    // True when count elements of elementSize bytes fit in the remaining bytes (64-bit arithmetic);
    // otherwise the reader fails. Called before any container is resized to a stored count.
    bool CheckCount(uint32_t count, uint32_t elementSize);

    // The window, for passes that read in place.
    const uint8_t* Cursor() const { return cursor_; }
    const uint8_t* WindowEnd() const { return windowEnd_; }
    void Advance(uint32_t n) { cursor_ += n; }

    // Out-of-line region: base and size in memory, and its byte offset in the resource file.
    void SetOutOfLineData(const void* base, uint32_t size, uint32_t fileOffset);
    // The setting that allows out-of-line data: true when the stream has an out-of-line region.
    bool AllowsOutOfLine() const { return outOfLineBase_ != nullptr; }
    // The flag announcing that the next array is stored out of line.
    bool OutOfLine() const { return outOfLine_; }
    void SetOutOfLine(bool value) { outOfLine_ = value; }
    // A pointer to byteCount bytes at offset in the out-of-line region; null (and the reader fails)
    // when the range lies outside it. Also null, without failing, for byteCount 0.
    const void* ReadOutOfLine(uint32_t offset, uint32_t byteCount);
    // Records that size bytes at offset in the out-of-line region are streamed from the resource
    // file later, and answers their offset within that file. False (and the reader fails) when the
    // range lies outside the region.
    bool RegisterStreamedRange(uint32_t offset, uint32_t size, uint32_t* fileOffset);
    struct StreamedRange {
        uint32_t fileOffset;
        uint32_t size;
    };
    const std::vector<StreamedRange>& StreamedRanges() const { return streamedRanges_; }

    // The file that out-of-line and streamed data lives in (empty when none).
    // Texts handed to the reader are kept by pointer and must outlive it.
    const char* ResourceFilePath() const { return resourceFilePath_; }
    void SetResourceFilePath(const char* path) { resourceFilePath_ = path ? path : ""; }
    // The name that failure reports carry.
    const char* StreamName() const { return streamName_; }
    void SetStreamName(const char* name) { streamName_ = name ? name : ""; }

private:
    // What an empty or failed reader's window points at.
    static constexpr uint8_t kNoBytes[1] = {0};

    bool Refill(uint32_t position);
    void FailQuietly();
    // Closes the file and frees its window.
    void ReleaseFile();

    const uint8_t* cursor_ = kNoBytes;
    const uint8_t* windowEnd_ = kNoBytes;
    const uint8_t* window_ = kNoBytes; // the byte at position windowBase_
    uint32_t windowBase_ = 0;          // stream position of window_
    uint32_t size_ = 0;
    bool failed_ = false;
    bool outOfLine_ = false;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> fileWindow_;
    const uint8_t* outOfLineBase_ = nullptr;
    uint32_t outOfLineSize_ = 0;
    uint32_t outOfLineFileOffset_ = 0;
    std::vector<StreamedRange> streamedRanges_;
    const char* resourceFilePath_ = "";
    const char* streamName_ = "";
    std::string filePath_; // a file reader's own copy of its path
};

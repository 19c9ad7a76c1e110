/*
 * Gathers written bytes in a window that is the whole buffer for a memory writer and a staging
 * area for a file. Small writes land in place, and WriteSlow makes room by growing the buffer or
 * flushing it. While the writer is open and has not failed, the cursor stays below the window end
 * between calls. A failure lasts until the next open. Out-of-line bytes go to a vector of their
 * own, not into the file or Data().
 */
#include "services/serialization/buffered_writer.h"

#include <algorithm>

#include "services/log/log_service.h"

namespace {
// Marks a writer with no storage. All three pointers meet here, so a non-empty write goes to
// WriteSlow, which recognises the address and drops the data.
uint8_t gNoBytes[1];
}

BufferedWriter::BufferedWriter()
    : cursor_(gNoBytes), windowEnd_(gNoBytes), window_(gNoBytes), flushed_(0), failed_(false),
      usedOutOfLine_(false), file_(nullptr) {}

BufferedWriter::~BufferedWriter() {
    // The result is lost here, so a caller that must know whether the last bytes were written
    // calls Close itself.
    Close();
}

void BufferedWriter::OpenMemory(uint32_t initialCapacity) {
    Close();
    // The capacity must not be 0, since WriteSlow grows it by doubling.
    buffer_.assign(std::max<uint32_t>(initialCapacity, 16), 0);
    window_ = cursor_ = buffer_.data();
    windowEnd_ = window_ + buffer_.size();
    flushed_ = 0;
    failed_ = false;
    usedOutOfLine_ = false;
    outOfLine_.clear();
}

bool BufferedWriter::OpenFile(const char* path, uint32_t windowSize) {
    Close();
    path_ = path ? path : "";
    failed_ = false;
    usedOutOfLine_ = false;
    outOfLine_.clear();
    file_ = path ? std::fopen(path, "wb") : nullptr;
    if (file_ == nullptr) {
        LogMessage(FormatToString("Cannot open the file '%s' for writing", path_.c_str()).c_str(), 0,
                   __FILE__, __LINE__, kLogModeError, 0, 0);
        failed_ = true;
        return false;
    }
    buffer_.assign(std::max<uint32_t>(windowSize, 16), 0);
    window_ = cursor_ = buffer_.data();
    windowEnd_ = window_ + buffer_.size();
    flushed_ = 0;
    return true;
}

bool BufferedWriter::Close() {
    bool ok = !failed_;
    // A memory writer skips this block, so its bytes stay readable through Data() after Close.
    if (file_ != nullptr) {
        const size_t pending = static_cast<size_t>(cursor_ - window_);
        if (pending != 0 && std::fwrite(window_, 1, pending, file_) != pending)
            ok = false;
        // The C library may hold bytes back until fclose, so its result counts as a write result
        // too.
        if (std::fclose(file_) != 0)
            ok = false;
        if (!ok && !failed_)
            Fail("the file could not be written");
        file_ = nullptr;
        buffer_.clear();
        window_ = cursor_ = windowEnd_ = gNoBytes;
        flushed_ = 0;
    }
    return ok;
}

void BufferedWriter::Fail(const char* what) {
    if (!failed_)
        LogMessage(FormatToString("Writing '%s' failed: %s",
                                  file_ || !path_.empty() ? path_.c_str() : "memory", what)
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
    failed_ = true;
}

void BufferedWriter::WriteSlow(const void* data, uint32_t n) {
    if (failed_ || window_ == gNoBytes)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (file_ == nullptr) {
        const size_t used = static_cast<size_t>(cursor_ - window_);
        // The extra byte keeps the cursor strictly below the end. With 4,090 bytes used and 10 to
        // add, 4,101 are needed, so a capacity of 4,096 doubles to 8,192.
        const uint64_t needed = static_cast<uint64_t>(used) + n + 1;
        if (needed > 0xFFFFFFFFull) {
            Fail("the data exceeds 4 GiB");
            return;
        }
        size_t capacity = buffer_.size();
        while (capacity < needed)
            capacity *= 2;
        // Resizing may move the buffer, so the pointers are rebuilt from the saved count. For the
        // same reason data must not point into this writer's own buffer.
        buffer_.resize(capacity);
        window_ = buffer_.data();
        cursor_ = window_ + used;
        windowEnd_ = window_ + capacity;
        std::memcpy(cursor_, in, n);
        cursor_ += n;
        return;
    }
    // File: fill the window, flush it, and pass large payloads straight through.
    while (n != 0) {
        const uint32_t room = static_cast<uint32_t>(windowEnd_ - cursor_);
        // With 536 bytes of room and 1,000 to write, 536 complete the window, which is flushed,
        // and 464 start the next one.
        const uint32_t part = std::min(room, n);
        std::memcpy(cursor_, in, part);
        cursor_ += part;
        in += part;
        n -= part;
        if (cursor_ == windowEnd_) {
            const size_t full = static_cast<size_t>(cursor_ - window_);
            if (std::fwrite(window_, 1, full, file_) != full) {
                Fail("the file could not be written");
                return;
            }
            flushed_ += static_cast<uint32_t>(full);
            cursor_ = window_;
            // The window has just been flushed and is empty, so writing the rest directly keeps
            // the bytes in order.
            if (n >= buffer_.size()) {
                if (std::fwrite(in, 1, n, file_) != n) {
                    Fail("the file could not be written");
                    return;
                }
                flushed_ += n;
                return;
            }
        }
    }
}

void BufferedWriter::Align() {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint32_t padding = (4 - (Position() & 3)) & 3;
    if (padding != 0)
        Write(zeros, padding);
}

std::vector<uint8_t> BufferedWriter::TakeData() {
    std::vector<uint8_t> out;
    if (file_ == nullptr && window_ != gNoBytes) {
        // Drops the unused capacity before the vector is handed over without a copy. Afterwards
        // the writer has no storage and ignores writes until it is opened again.
        buffer_.resize(static_cast<size_t>(cursor_ - window_));
        out.swap(buffer_);
        buffer_.clear();
        window_ = cursor_ = windowEnd_ = gNoBytes;
        flushed_ = 0;
    }
    return out;
}

uint32_t BufferedWriter::WriteOutOfLine(const void* data, uint32_t byteCount) {
    usedOutOfLine_ = true;
    // A region of 20 bytes is padded to 32, and 32 is returned. An empty payload also pads and
    // gets an aligned offset.
    while (outOfLine_.size() % 16 != 0)
        outOfLine_.push_back(0);
    const uint32_t offset = static_cast<uint32_t>(outOfLine_.size());
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (byteCount != 0 && in != nullptr)
        outOfLine_.insert(outOfLine_.end(), in, in + byteCount);
    return offset;
}

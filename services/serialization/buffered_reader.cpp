/*
 * Serves bytes from a window that covers the whole of a memory stream or one stretch of a file.
 * Opening sets the window, reads move the cursor through it, and Refill moves a file's window
 * elsewhere. Position() is derived from the window base and the cursor, so these must change
 * together. Sizes are tested against the stream before bytes are fetched, and a failed read ends
 * in an empty window that turns later reads away. Opening again clears the failure, the
 * out-of-line region and the recorded ranges.
 */
#include "services/serialization/buffered_reader.h"

#include <algorithm>

#include "services/log/log_service.h"

bool BufferedReader::OpenFile(const char* path, uint32_t windowSize) {
    Close();
    filePath_ = path ? path : "";
    // Both names point into filePath_, so they stay valid after the caller's path is gone; they
    // must be set after the assignment above, which may move the text.
    streamName_ = resourceFilePath_ = filePath_.c_str();
    file_ = path ? std::fopen(path, "rb") : nullptr;
    if (file_ == nullptr) {
        LogMessage(FormatToString("Cannot open the file '%s' for reading", streamName_).c_str(), 0, __FILE__,
                   __LINE__, kLogModeError, 0, 0);
        failed_ = true;
        return false;
    }
    // The -1 stays when the seek fails, so the test below covers both calls. Positions are 32 bits
    // wide, hence the upper limit.
    long length = -1;
    if (std::fseek(file_, 0, SEEK_END) == 0)
        length = std::ftell(file_);
    if (length < 0 || static_cast<unsigned long>(length) > 0xFFFFFFFFul) {
        LogMessage(FormatToString("The file '%s' cannot be read (size unknown or 4 GiB or more)", streamName_)
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        // Close resets failed_, so the flag has to be set after it.
        Close();
        failed_ = true;
        return false;
    }
    size_ = static_cast<uint32_t>(length);
    // The minimum keeps the window from being empty when windowSize is 0, as Refill could then
    // load nothing.
    fileWindow_.resize(std::max<uint32_t>(windowSize, 16));
    window_ = cursor_ = windowEnd_ = fileWindow_.data();
    windowBase_ = 0;
    return Refill(0);
}

// Leaves the window pointers aimed at freed storage. Close resets them right after this call, and
// any new caller must do the same.
void BufferedReader::ReleaseFile() {
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    fileWindow_.clear();
    fileWindow_.shrink_to_fit();
}

// Loads the window with the file's bytes from position on.
bool BufferedReader::Refill(uint32_t position) {
    if (file_ == nullptr || position > size_)
        return false;
    // Near the end the window is only partly filled: with 100,000 bytes in the file, a 65,536-byte
    // window loaded at 65,536 wants 34,464.
    const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(fileWindow_.size()), size_ - position);
    size_t got = 0;
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0)
        got = std::fread(fileWindow_.data(), 1, want, file_);
    // The window is moved before the result is tested, so that Position(), and with it the failure
    // report, names the place that was asked for.
    window_ = cursor_ = fileWindow_.data();
    windowEnd_ = window_ + got;
    windowBase_ = position;
    if (got != want) {
        Fail("the file could not be read");
        return false;
    }
    return true;
}

void BufferedReader::FailQuietly() {
    failed_ = true;
    // An empty window sends every later read to the slow path, which refuses it.
    const uint32_t position = Position();
    window_ = cursor_ = windowEnd_ = kNoBytes;
    // Position() is computed from the pointers replaced above, so it was taken first; storing it
    // as the base lets a failed reader still tell where it stopped.
    windowBase_ = position;
}

void BufferedReader::Fail(const char* what) {
    if (failed_)
        return;
    const uint32_t position = Position();
    LogMessage(FormatToString("Reading '%s' failed at byte %u of %u: %s", streamName_, position, size_,
                              what ? what : "bad data")
                   .c_str(),
               0, __FILE__, __LINE__, kLogModeError, 0, 0);
    FailQuietly();
}

bool BufferedReader::ReadSlow(void* data, uint32_t n) {
    if (failed_)
        return false;
    const uint32_t position = Position();
    // Subtracting avoids overflow. At byte 90 of 100 with n = 0xFFFFFFF0, position + n would wrap
    // to 74 and look valid, while 100 - 90 = 10 is plainly too small.
    if (n > size_ - position) {
        Fail("the data ends early");
        return false;
    }
    if (file_ == nullptr) {
        // Memory: the window is the whole stream, so this is only reached for n == 0 at the end.
        std::memcpy(data, cursor_, n);
        cursor_ += n;
        return true;
    }
    return ReadBlock(data, n);
}

bool BufferedReader::ReadBlock(void* data, uint32_t n) {
    if (failed_)
        return false;
    // An empty payload (an empty array's null storage) copies nothing.
    if (n == 0)
        return true;
    const uint32_t inWindow = static_cast<uint32_t>(windowEnd_ - cursor_);
    if (n <= inWindow) {
        std::memcpy(data, cursor_, n);
        cursor_ += n;
        return true;
    }
    const uint32_t position = Position();
    // A memory reader gets no further than this test, because its window is the whole stream. The
    // code below can therefore rely on an open file.
    if (n > size_ - position) {
        Fail("the data ends early");
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    // The rest of the window is used up first. A file error after this point leaves the target
    // partly written, so callers must heed the result.
    std::memcpy(out, cursor_, inWindow);
    cursor_ += inWindow;
    uint32_t left = n - inWindow;
    out += inWindow;
    const uint32_t after = position + n;
    // With a 65,536-byte window holding 1,000 more bytes, a read of 100,000 copies those 1,000 and
    // takes the other 99,000 directly.
    if (left >= fileWindow_.size()) {
        // A large payload goes straight from the file into its target.
        size_t got = 0;
        if (std::fseek(file_, static_cast<long>(position + inWindow), SEEK_SET) == 0)
            got = std::fread(out, 1, left, file_);
        if (got != left) {
            Fail("the file could not be read");
            return false;
        }
        // The direct read went past the window, so it is reloaded at the new position; otherwise
        // the cursor would still stand at the start of the bytes just delivered.
        return Refill(after);
    }
    // What is left is smaller than the window and known to lie within the file, so one refill
    // holds all of it.
    if (!Refill(position + inWindow))
        return false;
    std::memcpy(out, cursor_, left);
    cursor_ += left;
    return true;
}

bool BufferedReader::Skip(uint32_t n) {
    if (failed_)
        return false;
    if (n <= static_cast<uint32_t>(windowEnd_ - cursor_)) {
        cursor_ += n;
        return true;
    }
    const uint32_t position = Position();
    if (n > size_ - position) {
        Fail("the data ends early");
        return false;
    }
    // Seek reloads the window at the target, so the skipped bytes beyond the old window are not
    // copied anywhere.
    return Seek(position + n);
}

void BufferedReader::Align() {
    const uint32_t position = Position();
    // Position 13 gives (4 - 1) & 3 = 3, and position 16 gives (4 - 0) & 3 = 0; the outer mask
    // turns a full 4 into none.
    const uint32_t padding = (4 - (position & 3)) & 3;
    // The padding is cut to the bytes left, so a stream that ends unpadded at byte 13 does not
    // fail here.
    if (padding != 0)
        Skip(std::min(padding, size_ - std::min(position, size_)));
}

bool BufferedReader::Seek(uint32_t position) {
    if (failed_)
        return false;
    if (position > size_) {
        Fail("a position lies beyond the end");
        return false;
    }
    // The window's end itself is accepted, as a cursor may stand there; the next read then takes
    // the slow path. Moving back within the window needs no file access.
    if (position >= windowBase_ && position - windowBase_ <= static_cast<uint32_t>(windowEnd_ - window_)) {
        cursor_ = window_ + (position - windowBase_);
        return true;
    }
    return Refill(position);
}

bool BufferedReader::CheckCount(uint32_t count, uint32_t elementSize) {
    if (failed_)
        return false;
    // In 32 bits, 0x40000001 elements of 4 bytes would wrap to 4 and pass.
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes > Remaining()) {
        Fail(FormatToString("a count of %u elements of %u bytes exceeds the %u bytes left", count,
                            elementSize, Remaining())
                 .c_str());
        return false;
    }
    return true;
}

void BufferedReader::SetOutOfLineData(const void* base, uint32_t size, uint32_t fileOffset) {
    // Call this after opening, because both open functions run Close, which clears the region. A
    // null base forces size 0, so any non-empty range is refused later.
    outOfLineBase_ = static_cast<const uint8_t*>(base);
    outOfLineSize_ = base != nullptr ? size : 0;
    outOfLineFileOffset_ = fileOffset;
}

const void* BufferedReader::ReadOutOfLine(uint32_t offset, uint32_t byteCount) {
    if (failed_)
        return nullptr;
    if (static_cast<uint64_t>(offset) + byteCount > outOfLineSize_ || (byteCount != 0 && !outOfLineBase_)) {
        Fail(FormatToString("out-of-line bytes [%u, +%u) lie outside the %u-byte region", offset, byteCount,
                            outOfLineSize_)
                 .c_str());
        return nullptr;
    }
    // The offset has been checked even for an empty range. Callers need Failed() to tell this null
    // from a refusal.
    if (byteCount == 0)
        return nullptr;
    return outOfLineBase_ + offset;
}

bool BufferedReader::RegisterStreamedRange(uint32_t offset, uint32_t size, uint32_t* fileOffset) {
    if (failed_)
        return false;
    // The second test keeps the 32-bit sum below from wrapping: region offset 0xFFFFFF00, offset
    // 0x80 and size 0x100 reach 0x100000080 and are refused.
    if (static_cast<uint64_t>(offset) + size > outOfLineSize_ ||
        static_cast<uint64_t>(outOfLineFileOffset_) + offset + size > 0xFFFFFFFFull) {
        Fail(FormatToString("streamed bytes [%u, +%u) lie outside the %u-byte region", offset, size,
                            outOfLineSize_)
                 .c_str());
        return false;
    }
    const uint32_t absolute = outOfLineFileOffset_ + offset;
    streamedRanges_.push_back(StreamedRange{absolute, size});
    if (fileOffset != nullptr)
        *fileOffset = absolute;
    return true;
}

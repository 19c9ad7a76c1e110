/*
 * Presents sound data as a range of bytes numbered from 0, whether it comes from memory, a path or
 * the caller's callbacks. Opening a path or callbacks works out the range from the file's total
 * and the requested offset and length, then wraps the handle in an object that closes it when
 * destroyed. From there on callers use positions within the range, and the offset is added only
 * when the underlying file is moved. The last function gathers such a file into a vector through
 * the same Read.
 */
#include "services/audio/audio_sound_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/os/os_shims.h"
#include "services/strings/utf8_to_utf16.h"

namespace {

class MemoryFile final : public AudioSoundFile {
public:
    explicit MemoryFile(std::shared_ptr<AudioSoundBytes> bytes)
        : held_(std::move(bytes)), bytes_(held_->data), size_(held_->size) {}

    AudioResult Read(void* buffer, uint32_t size, uint32_t* got) override {
        // Seek refuses positions past size_ and this minimum stops at it, so the subtraction
        // cannot wrap.
        const uint32_t n = std::min(size, size_ - position_);
        if (n != 0)
            std::memcpy(buffer, bytes_ + position_, n);
        position_ += n;
        *got = n;
        // Taking exactly the last bytes is still kAudioOk; the next read for more gives 0 bytes
        // and the end.
        return n < size ? kAudioErrFileEof : kAudioOk;
    }
    AudioResult Seek(uint32_t position) override {
        if (position > size_)
            return kAudioErrFileCouldNotSeek;
        position_ = position;
        return kAudioOk;
    }
    uint32_t Size() const override { return size_; }

private:
    std::shared_ptr<AudioSoundBytes> held_;
    const uint8_t* bytes_;
    uint32_t size_;
    uint32_t position_ = 0;
};

class PathFile final : public AudioSoundFile {
public:
    // Takes over the open file, which must already stand at offset, because position_ starts at 0
    // and nothing here seeks.
    PathFile(std::FILE* file, uint32_t offset, uint32_t size) : file_(file), offset_(offset), size_(size) {}
    ~PathFile() override { std::fclose(file_); }

    AudioResult Read(void* buffer, uint32_t size, uint32_t* got) override {
        const uint32_t n = std::min(size, size_ - position_);
        const size_t read = n == 0 ? 0 : std::fread(buffer, 1, n, file_);
        position_ += static_cast<uint32_t>(read);
        *got = static_cast<uint32_t>(read);
        // A short fread means either an error or a file that stopped early. Only the error is
        // kAudioErrFileBad, and got still tells how many bytes came.
        if (read < n && std::ferror(file_))
            return kAudioErrFileBad;
        return read < size ? kAudioErrFileEof : kAudioOk;
    }
    AudioResult Seek(uint32_t position) override {
        if (position > size_ || std::fseek(file_, static_cast<long>(offset_ + position), SEEK_SET) != 0)
            return kAudioErrFileCouldNotSeek;
        position_ = position;
        return kAudioOk;
    }
    uint32_t Size() const override { return size_; }

private:
    std::FILE* file_;
    uint32_t offset_;
    uint32_t size_;
    uint32_t position_ = 0;
};

// The caller's callbacks; the range is kept here, since they know nothing of it.
class CallbackFile final : public AudioSoundFile {
public:
    // The callbacks are copied out of info, so the object does not need it after construction. It
    // also takes over the handle, which its destructor closes.
    CallbackFile(const AudioCreateSoundInfo& info, void* handle, void* userData, uint32_t offset,
                 uint32_t size)
        : close_(info.fileClose), read_(info.fileRead), seek_(info.fileSeek), handle_(handle),
          userData_(userData), offset_(offset), size_(size) {}
    ~CallbackFile() override { close_(handle_, userData_); }

    AudioResult Read(void* buffer, uint32_t size, uint32_t* got) override {
        // A range of unknown size passes the request on unchanged, and the callback alone decides
        // where the end is.
        const uint32_t n = size_ == kAudioLengthUnknown ? size : std::min(size, size_ - position_);
        uint32_t read = 0;
        AudioResult result = n == 0 ? kAudioErrFileEof : read_(handle_, buffer, n, &read, userData_);
        // Holds the callback's count to what was asked, so position_ cannot run past a known
        // size_.
        read = std::min(read, n);
        position_ += read;
        *got = read;
        // The callback may answer kAudioOk for a range that ends before its file. With 100 bytes
        // left and 200 asked, it fills all 100 and the caller still has to hear the end.
        if (result == kAudioOk && read < size)
            result = kAudioErrFileEof;
        return result;
    }
    AudioResult Seek(uint32_t position) override {
        if (size_ != kAudioLengthUnknown && position > size_)
            return kAudioErrFileCouldNotSeek;
        const AudioResult result = seek_(handle_, offset_ + position, userData_);
        if (result == kAudioOk)
            position_ = position;
        return result;
    }
    uint32_t Size() const override { return size_; }

private:
    AudioFileCloseCallback close_;
    AudioFileReadCallback read_;
    AudioFileSeekCallback seek_;
    void* handle_;
    void* userData_;
    uint32_t offset_;
    uint32_t size_;
    uint32_t position_ = 0;
};

// The callbacks count only as a full set; with one missing, the sound is opened by path instead.
bool HasFileCallbacks(const AudioCreateSoundInfo* info) {
    return info != nullptr && info->fileOpen != nullptr && info->fileClose != nullptr &&
           info->fileRead != nullptr && info->fileSeek != nullptr;
}

// The range of a file of total bytes: offset within it, length 0 or past the end meaning the rest.
bool RangeOf(uint32_t total, const AudioCreateSoundInfo* info, uint32_t* offset, uint32_t* size) {
    *offset = info != nullptr ? info->fileOffset : 0;
    const uint32_t length = info != nullptr ? info->length : 0;
    // Without a total the offset cannot be checked here, so it is accepted, and only a given
    // length bounds the range.
    if (total == kAudioLengthUnknown) {
        *size = length != 0 ? length : kAudioLengthUnknown;
        return true;
    }
    // An offset equal to total passes and gives an empty range.
    if (*offset > total)
        return false;
    *size = total - *offset;
    // For a total of 1000 and an offset of 200, a length of 300 gives 300 bytes, while 900 is cut
    // to 800.
    if (length != 0)
        *size = std::min(*size, length);
    return true;
}

std::FILE* OpenPath(const char* name, AudioMode mode) {
    // With FMOD_UNICODE the name already points at UTF-16 text despite its char type; other names
    // are converted from UTF-8, so both reach the same open call.
    if ((mode & FMOD_UNICODE) != 0)
        return OsOpenFileUtf16(reinterpret_cast<const char16_t*>(name), "rb");
    std::u16string path;
    Utf8ToUtf16(name, std::strlen(name), path);
    return OsOpenFileUtf16(path.c_str(), "rb");
}

} // namespace

std::unique_ptr<AudioSoundFile> OpenAudioMemoryFile(std::shared_ptr<AudioSoundBytes> bytes) {
    return std::make_unique<MemoryFile>(std::move(bytes));
}

AudioResult OpenAudioSoundFile(const char* name, AudioMode mode, const AudioCreateSoundInfo* info,
                               std::unique_ptr<AudioSoundFile>* file) {
    uint32_t offset = 0, size = 0;
    // Callbacks come before the null check on name, so a null name is passed to fileOpen as it is.
    if (HasFileCallbacks(info)) {
        uint32_t total = 0;
        void* handle = nullptr;
        void* userData = nullptr;
        const AudioResult opened =
            info->fileOpen(name, (mode & FMOD_UNICODE) != 0 ? 1 : 0, &total, &handle, &userData);
        if (opened != kAudioOk)
            return opened;
        // No object owns the handle yet, so this path closes it by hand. Once CallbackFile exists,
        // its destructor does so on each return.
        if (!RangeOf(total, info, &offset, &size)) {
            info->fileClose(handle, userData);
            return kAudioErrFileBad;
        }
        auto callbacks = std::make_unique<CallbackFile>(*info, handle, userData, offset, size);
        // Seek(0) moves the callbacks to offset. It is left out for offset 0, so callbacks that
        // cannot seek still open from the start.
        if (offset != 0) {
            const AudioResult sought = callbacks->Seek(0);
            if (sought != kAudioOk)
                return sought;
        }
        *file = std::move(callbacks);
        return kAudioOk;
    }
    if (name == nullptr)
        return kAudioErrInvalidParam;
    std::FILE* opened = OpenPath(name, mode);
    if (opened == nullptr)
        return kAudioErrFileNotFound;
    long total = -1;
    if (std::fseek(opened, 0, SEEK_END) == 0)
        total = std::ftell(opened);
    // RangeOf has to run before the second fseek, because it fills in offset. A failed size query
    // leaves total negative and stops the chain first.
    if (total < 0 || !RangeOf(static_cast<uint32_t>(total), info, &offset, &size) ||
        std::fseek(opened, static_cast<long>(offset), SEEK_SET) != 0) {
        std::fclose(opened);
        return kAudioErrFileBad;
    }
    *file = std::make_unique<PathFile>(opened, offset, size);
    return kAudioOk;
}

// Reads without needing the size beforehand and keeps at most limit bytes; a longer file is cut
// there and still counts as success. After a failure, bytes holds what had arrived.
AudioResult ReadAudioSoundFile(AudioSoundFile& file, uint32_t limit, std::vector<uint8_t>* bytes) {
    constexpr uint32_t kPiece = 64 * 1024;
    bytes->clear();
    while (bytes->size() < limit) {
        const uint32_t want = std::min<uint32_t>(kPiece, limit - static_cast<uint32_t>(bytes->size()));
        const size_t at = bytes->size();
        // Room is made for a full piece, then trimmed to what came. A file of 70000 bytes under a
        // larger limit of 200000 gives 65536, then 4464 with the end, so the vector finishes at
        // 70000.
        bytes->resize(at + want);
        uint32_t got = 0;
        const AudioResult result = file.Read(bytes->data() + at, want, &got);
        bytes->resize(at + got);
        if (result == kAudioErrFileEof)
            return kAudioOk;
        if (result != kAudioOk)
            return result;
    }
    return kAudioOk;
}

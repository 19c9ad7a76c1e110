/*
 * Turns three kinds of source into whole frames behind one Read and Seek: bytes pulled from a
 * file, an Ogg Vorbis decoder over a block of memory, and a user callback. The factories at the
 * end are the way in, and the Ogg one opens its decoder before handing it out. The PCM and user
 * decoders count the data bytes taken so far and use that count to stop at a known length. A
 * successful seek sets the count anew, and in the PCM decoder it also drops the bytes held back.
 */
#include "services/audio/audio_sound_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class PcmDecoder final : public AudioSoundDecoder {
public:
    // The lead bytes were taken from the file earlier, so position_ starts at their count while
    // the bytes themselves wait in pending_ for the first reads.
    PcmDecoder(std::unique_ptr<AudioSoundFile> file, uint32_t frameBytes, bool unsigned8, uint32_t dataOffset,
               uint32_t dataBytes, std::vector<uint8_t> lead)
        : file_(std::move(file)), frameBytes_(frameBytes), unsigned8_(unsigned8), dataOffset_(dataOffset),
          dataBytes_(dataBytes), position_(static_cast<uint32_t>(lead.size())), pending_(std::move(lead)) {}

    // Serves pending_ first, then the file. With 4-byte frames and 4 asked, a file that gives 10
    // bytes and then is not ready yields 2 frames and leaves 2 bytes in pending_; the next such
    // read starts with those 2 and asks the file for 14.
    AudioResult Read(uint8_t* out, uint32_t frames, uint32_t* got) override {
        const uint32_t room = frames * frameBytes_;
        const uint32_t given = std::min(room, static_cast<uint32_t>(pending_.size() - pendingAt_));
        if (given != 0)
            std::memcpy(out, pending_.data() + pendingAt_, given);
        pendingAt_ += given;
        AudioResult result = kAudioOk;
        uint32_t read = 0;
        if (given < room) {
            uint32_t ask = room - given;
            // The file can fill a shortened request and still answer kAudioOk. With 16 bytes
            // wanted and 8 of data left, those 8 come back together with kAudioErrFileEof.
            if (dataBytes_ != kAudioLengthUnknown)
                ask = std::min(ask, dataBytes_ - position_);
            result = ask == 0 ? kAudioErrFileEof : file_->Read(out + given, ask, &read);
            position_ += read;
            if (result == kAudioOk && read < room - given)
                result = kAudioErrFileEof; // the data ends before the file
        }
        const uint32_t total = given + read;
        const uint32_t whole = total - total % frameBytes_;
        // If pending_ still has bytes, it filled the whole request alone: there is no tail to
        // keep, and its remainder must stay for the next read.
        if (pendingAt_ == pending_.size()) {
            // A frame cut by the file waits for the rest of its bytes.
            pending_.assign(out + whole, out + total);
            pendingAt_ = 0;
        }
        // Flipping the top bit maps 0 to -128, 128 to 0 and 255 to 127. The kept tail stays raw,
        // since it passes through here in a later read.
        if (unsigned8_)
            for (uint32_t i = 0; i < whole; ++i)
                out[i] ^= 0x80;
        *got = whole / frameBytes_;
        // Frames in hand go out as kAudioOk even when fewer than asked; kAudioErrNotReady is left
        // for a read without one whole frame.
        if (result == kAudioErrNotReady && *got != 0)
            result = kAudioOk;
        return result;
    }

    AudioResult Seek(uint32_t frame) override {
        // The product is taken in 64 bits so that it cannot wrap before the length check.
        const uint64_t at = static_cast<uint64_t>(frame) * frameBytes_;
        if (dataBytes_ != kAudioLengthUnknown && at > dataBytes_)
            return kAudioErrInvalidPosition;
        const AudioResult result = file_->Seek(dataOffset_ + static_cast<uint32_t>(at));
        if (result != kAudioOk)
            return result;
        // Changed only once the file has moved. Bytes still pending belong to the old place and
        // would otherwise be given ahead of the new one.
        position_ = static_cast<uint32_t>(at);
        pending_.clear();
        pendingAt_ = 0;
        return kAudioOk;
    }

private:
    std::unique_ptr<AudioSoundFile> file_;
    uint32_t frameBytes_;
    bool unsigned8_;
    uint32_t dataOffset_;
    uint32_t dataBytes_;
    uint32_t position_;            // bytes of data taken from the file
    std::vector<uint8_t> pending_; // taken from the file, not yet given
    size_t pendingAt_ = 0;
};

class OggDecoder final : public AudioSoundDecoder {
public:
    explicit OggDecoder(std::shared_ptr<AudioSoundBytes> encoded) : encoded_(std::move(encoded)) {}

    bool Open() { return decoder_.Open(encoded_->data, encoded_->size) == OggVorbisResult::kOk; }
    const OggVorbisInfo& Info() const { return decoder_.Info(); }

    AudioResult Read(uint8_t* out, uint32_t frames, uint32_t* got) override {
        *got = 0;
        // Sound memory is a byte buffer whose frames start at even offsets.
        if (decoder_.DecodePcm16(reinterpret_cast<int16_t*>(out), frames, got) != OggVorbisResult::kOk)
            return kAudioErrFormat;
        return *got < frames ? kAudioErrFileEof : kAudioOk;
    }

    AudioResult Seek(uint32_t frame) override {
        return decoder_.Seek(frame) == OggVorbisResult::kOk ? kAudioOk : kAudioErrInvalidPosition;
    }

private:
    // Declared before decoder_, so it is destroyed after it and the bytes outlast the decoder
    // opened on them.
    std::shared_ptr<AudioSoundBytes> encoded_;
    OggVorbisDecoder decoder_;
};

class UserDecoder final : public AudioSoundDecoder {
public:
    UserDecoder(AudioSound* sound, AudioPcmReadCallback read, AudioPcmSetPositionCallback setPosition,
                uint32_t frameBytes, uint32_t lengthBytes)
        : sound_(sound), read_(read), setPosition_(setPosition), frameBytes_(frameBytes),
          lengthBytes_(lengthBytes) {}

    AudioResult Read(uint8_t* out, uint32_t frames, uint32_t* got) override {
        *got = 0;
        uint32_t want = frames * frameBytes_;
        // Rounds what is left down to whole frames. With 4-byte frames, 1002 bytes in all and 960
        // taken, asking for 20 frames gives 42 / 4 * 4 = 40 bytes, so 10 frames return with
        // kAudioErrFileEof.
        if (lengthBytes_ != kAudioLengthUnknown)
            want = std::min(want, (lengthBytes_ - position_) / frameBytes_ * frameBytes_);
        if (want == 0)
            return kAudioErrFileEof;
        const AudioResult result = read_(sound_, out, want);
        // Only kAudioErrNotReady tells the caller to try again; other callback failures read as
        // the end of the data.
        if (result != kAudioOk)
            return result == kAudioErrNotReady ? kAudioErrNotReady : kAudioErrFileEof;
        // The callback reports no count, so kAudioOk is taken to mean that it filled all of want.
        position_ += want;
        *got = want / frameBytes_;
        return *got < frames ? kAudioErrFileEof : kAudioOk;
    }

    AudioResult Seek(uint32_t frame) override {
        const uint64_t at = static_cast<uint64_t>(frame) * frameBytes_;
        if (lengthBytes_ != kAudioLengthUnknown && at > lengthBytes_)
            return kAudioErrInvalidPosition;
        // The callback gets the position in frames, not bytes. If it refuses, position_ stays as
        // it was; without a callback only the count moves.
        if (setPosition_ != nullptr) {
            const AudioResult result = setPosition_(sound_, 0, frame, kAudioTimeUnitPcm);
            if (result != kAudioOk)
                return result;
        }
        position_ = static_cast<uint32_t>(at);
        return kAudioOk;
    }

private:
    AudioSound* sound_;
    AudioPcmReadCallback read_;
    AudioPcmSetPositionCallback setPosition_;
    uint32_t frameBytes_;
    uint32_t lengthBytes_;
    uint32_t position_ = 0;
};

} // namespace

std::unique_ptr<AudioSoundDecoder> MakePcmSoundDecoder(std::unique_ptr<AudioSoundFile> file,
                                                       const AudioSoundLayout& layout, bool unsigned8,
                                                       uint32_t dataOffset, uint32_t dataBytes,
                                                       std::vector<uint8_t> lead) {
    return std::make_unique<PcmDecoder>(std::move(file), layout.FrameBytes(), unsigned8, dataOffset,
                                        dataBytes, std::move(lead));
}

std::unique_ptr<AudioSoundDecoder> MakeOggSoundDecoder(std::shared_ptr<AudioSoundBytes> encoded,
                                                       OggVorbisInfo* info) {
    auto decoder = std::make_unique<OggDecoder>(std::move(encoded));
    if (!decoder->Open())
        return nullptr;
    // Filled only after a successful open, so a failed one leaves the caller's info untouched.
    if (info != nullptr)
        *info = decoder->Info();
    return decoder;
}

std::unique_ptr<AudioSoundDecoder> MakeUserSoundDecoder(AudioSound* sound, AudioPcmReadCallback read,
                                                        AudioPcmSetPositionCallback setPosition,
                                                        uint32_t frameBytes, uint32_t lengthBytes) {
    return std::make_unique<UserDecoder>(sound, read, setPosition, frameBytes, lengthBytes);
}

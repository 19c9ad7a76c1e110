#include "audio/ogg_decoder_source.h"

#include "audio/sound_clip.h"
#include "services/log/log_service.h"

namespace {
constexpr const char* kSource = "audio/ogg_decoder_source.cpp";
// The encoded file and the decoded block, charged like any object the program makes.
constexpr MemCategory kDecoderSourceCategory = kMemCategoryGlobalNew;
} // namespace

OggDecoderSource::OggDecoderSource()
    : bytes_(CategoryStlAllocator<uint8_t>(kDecoderSourceCategory)),
      pending_(CategoryStlAllocator<int16_t>(kDecoderSourceCategory)) {}

OggDecoderSource::~OggDecoderSource() {
    // A clip still fed by this source must not keep reading a freed one.
    if (clip != nullptr && clip->GetDecoderSource() == this)
        clip->SetStreamSource(nullptr);
}

bool OggDecoderSource::Open(const void* bytes, size_t length) {
    decoder_.Close();
    pending_.clear();
    pendingFrames_ = 0;
    pushedFrames_ = 0;
    ended_ = false;
    if (bytes == nullptr || length == 0) {
        bytes_.clear();
        LogMessage("Ogg decoder source: no bytes to open", 0, kSource, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    // The decoder borrows its bytes for as long as it is open.
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    bytes_.assign(first, first + length);
    const OggVorbisResult result = decoder_.Open(bytes_.data(), bytes_.size());
    if (result != OggVorbisResult::kOk) {
        bytes_.clear();
        LogMessage(
            FormatToString("Ogg decoder source: %u bytes are not a readable Ogg Vorbis stream (result %d)",
                           static_cast<unsigned>(length), static_cast<int>(result))
                .c_str(),
            0, kSource, __LINE__, kLogModeError, 0, 0);
        return false;
    }
    return true;
}

float OggDecoderSource::DurationSeconds() {
    const OggVorbisInfo& info = decoder_.Info();
    return info.sampleRate > 0 ? static_cast<float>(static_cast<double>(info.frameCount) / info.sampleRate)
                               : 0.0f;
}

// Decodes the next block into pending_: a block of silence once the stream has ended.
void OggDecoderSource::FillPending() {
    const uint32_t channels = static_cast<uint32_t>(decoder_.Info().channels);
    pending_.assign(static_cast<size_t>(kOggDecoderBlockFrames) * channels, 0);
    pendingFrames_ = 0;
    if (ended_)
        return;
    uint32_t frames = 0;
    const OggVorbisResult result = decoder_.DecodePcm16(pending_.data(), kOggDecoderBlockFrames, &frames);
    if (result != OggVorbisResult::kOk) {
        LogMessage(FormatToString("Ogg decoder source: the stream is damaged after %u frames (result %d); it "
                                  "ends there",
                                  decoder_.Position(), static_cast<int>(result))
                       .c_str(),
                   0, kSource, __LINE__, kLogModeError, 0, 0);
        frames = 0;
    }
    if (frames < kOggDecoderBlockFrames)
        ended_ = true;
    if (frames == 0)
        return;
    // A short last block goes as it is: the silence behind it comes in blocks of its own.
    pending_.resize(static_cast<size_t>(frames) * channels);
    pendingFrames_ = frames;
}

uint32_t OggDecoderSource::Pump() {
    if (clip == nullptr || !decoder_.IsOpen())
        return 0;
    uint32_t pushed = 0;
    for (;;) {
        if (pending_.empty())
            FillPending();
        const uint32_t count = static_cast<uint32_t>(pending_.size() * sizeof(int16_t));
        if (!clip->PushStreamedBlock(pending_.data(), count))
            break;
        pushed += count;
        pushedFrames_ += pendingFrames_;
        pending_.clear();
        pendingFrames_ = 0;
    }
    return pushed;
}

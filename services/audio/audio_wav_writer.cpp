// The WAV writer output's file.
#include "services/audio/audio_wav_writer.h"

#include <cmath>
#include <vector>

namespace {

// Writes float samples out as a 16-bit PCM WAV file. Open puts down a header that claims no data,
// Write appends samples and counts their bytes in dataBytes_, and Close goes back to fill in the
// two sizes. A null file_ means nothing is open, and Write and Close then do nothing. Numbers are
// stored low byte first whatever the host's byte order.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

int16_t AudioWavWriter::ToPcm16(float sample) {
    float clamped = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
    // NaN fails both comparisons of the clamp and comes through unchanged, so it is caught here
    // before the integer conversion.
    if (!(clamped == clamped)) {
        clamped = 0.0f; // NaN
    }
    return static_cast<int16_t>(std::lrint(clamped * 32767.0f));
}

bool AudioWavWriter::Open(const std::string& path, int32_t channels, uint32_t sampleRate) {
    // Finishes a file still open, so its sizes are filled in before file_ is replaced.
    Close();
    file_ = fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutU32(header + 16, 16);
    PutU16(header + 20, 1); // PCM
    PutU16(header + 22, static_cast<uint32_t>(channels));
    PutU32(header + 24, sampleRate);
    // Bytes per second: 48000 Hz in stereo gives 192000, with 4 bytes per frame in the next field.
    PutU32(header + 28, sampleRate * static_cast<uint32_t>(channels) * 2);
    PutU16(header + 32, static_cast<uint32_t>(channels) * 2);
    PutU16(header + 34, 16);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    // 36 is the 44-byte header less the 8 bytes up to the end of this size field.
    PutU32(header + 4, 36);
    dataBytes_ = 0;
    if (fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
        fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void AudioWavWriter::Write(const float* samples, size_t count) {
    if (file_ == nullptr || count == 0) {
        return;
    }
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        PutU16(&bytes[i * 2], static_cast<uint16_t>(ToPcm16(samples[i])));
    }
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fclose(file_);
        file_ = nullptr;
        return;
    }
    dataBytes_ += static_cast<uint32_t>(bytes.size());
}

void AudioWavWriter::Close() {
    if (file_ == nullptr) {
        return;
    }
    uint8_t size[4];
    // After 1000 data bytes, offset 4 gets 1036 and offset 40 gets 1000.
    PutU32(size, 36 + dataBytes_);
    fseek(file_, 4, SEEK_SET);
    fwrite(size, 1, 4, file_);
    PutU32(size, dataBytes_);
    fseek(file_, 40, SEEK_SET);
    fwrite(size, 1, 4, file_);
    fclose(file_);
    file_ = nullptr;
}

#pragma once
// Builds RIFF/WAVE bytes chunk by chunk for the WAV reader's tests and fuzz seeds, including the
// malformed ones a writer of canonical headers cannot make: any tag, any claimed size, chunks in
// any order. Header-only, so that every test program and the fuzz readers can take it.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

class WavBytesBuilder {
public:
    WavBytesBuilder() {
        Tag("RIFF");
        U32(0); // patched by Finish
        Tag("WAVE");
    }

    // A chunk whose size field says claimed (its body's size when negative); an odd body is padded.
    WavBytesBuilder& Chunk(const char* tag, const std::vector<uint8_t>& body, int64_t claimed = -1) {
        Tag(tag);
        U32(claimed < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimed));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (body.size() % 2 != 0)
            bytes_.push_back(0);
        return *this;
    }

    // A plain 16-byte format chunk; block align channels x bits / 8 when negative.
    WavBytesBuilder& Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                            int32_t blockAlign = -1) {
        return Chunk("fmt ", FormatBody(tag, channels, rate, bits, blockAlign));
    }

    // The 40-byte extensible form naming subTag in its sub-format GUID (guidLast replaces the GUID's
    // last byte, to make an unknown one).
    WavBytesBuilder& Extensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                uint16_t validBits, uint8_t guidLast = 0x71) {
        std::vector<uint8_t> body = FormatBody(0xFFFE, channels, rate, bits, -1);
        Put16(body, 22);
        Put16(body, validBits);
        Put32(body, channels == 1 ? 0x4u : 0x3u);
        Put16(body, subTag);
        for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B})
            body.push_back(b);
        body.push_back(guidLast);
        return Chunk("fmt ", body);
    }

    WavBytesBuilder& Data(const std::vector<uint8_t>& samples, int64_t claimed = -1) {
        return Chunk("data", samples, claimed);
    }

    // Raw bytes at the end, with no chunk header.
    WavBytesBuilder& Raw(std::initializer_list<uint8_t> raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }

    // The bytes with the RIFF size filled in (riffSize when not negative, else the true one).
    std::vector<uint8_t> Finish(int64_t riffSize = -1) const {
        std::vector<uint8_t> out = bytes_;
        const uint32_t size =
            riffSize < 0 ? static_cast<uint32_t>(out.size() - 8) : static_cast<uint32_t>(riffSize);
        for (int i = 0; i < 4; ++i)
            out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
        return out;
    }

    // Samples of width bytes each, little-endian, from their integer values.
    static std::vector<uint8_t> Samples(int width, std::initializer_list<int64_t> values) {
        return Samples(width, std::vector<int64_t>(values));
    }
    static std::vector<uint8_t> Samples(int width, const std::vector<int64_t>& values) {
        std::vector<uint8_t> out;
        for (int64_t v : values)
            for (int i = 0; i < width; ++i)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return out;
    }

    static std::vector<uint8_t> FloatSamples(std::initializer_list<float> values) {
        std::vector<uint8_t> out;
        for (float v : values) {
            uint32_t word;
            std::memcpy(&word, &v, 4);
            Put32(out, word);
        }
        return out;
    }

private:
    static void Put16(std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        Put16(out, v);
        Put16(out, v >> 16);
    }
    static std::vector<uint8_t> FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                           int32_t blockAlign) {
        const uint32_t align = blockAlign < 0 ? channels * bits / 8u : static_cast<uint32_t>(blockAlign);
        std::vector<uint8_t> body;
        Put16(body, tag);
        Put16(body, channels);
        Put32(body, rate);
        Put32(body, rate * align);
        Put16(body, align);
        Put16(body, bits);
        return body;
    }
    void Tag(const char* tag) { bytes_.insert(bytes_.end(), tag, tag + 4); }
    void U32(uint32_t v) { Put32(bytes_, v); }

    std::vector<uint8_t> bytes_;
};

#include "core/objects/bit_vector.h"

#include <cstring>
#include <new>

BitVector::~BitVector() {
    Resize(0, false);
}

void BitVector::Resize(uint32_t bitCount, bool fill) {
    if (bitCount == 0) {
        ::operator delete(words_);
        words_ = nullptr;
        bitCount_ = 0;
        wordCount_ = 0;
        return;
    }
    const uint32_t wordCount = (bitCount + 31u) / 32u;
    uint32_t* words = words_;
    if (wordCount != wordCount_) {
        words = static_cast<uint32_t*>(::operator new(wordCount * sizeof(uint32_t)));
        const uint32_t kept = wordCount < wordCount_ ? wordCount : wordCount_;
        if (kept != 0)
            std::memcpy(words, words_, kept * sizeof(uint32_t));
        for (uint32_t i = kept; i < wordCount; ++i)
            words[i] = fill ? 0xFFFFFFFFu : 0u;
        ::operator delete(words_);
    }
    // The bits between the old count and the end of the old last word were never part of the
    // vector; they take the fill value like the words added above.
    if (bitCount > bitCount_ && (bitCount_ & 31u) != 0) {
        const uint32_t last = bitCount_ >> 5;
        const uint32_t tail = ~((1u << (bitCount_ & 31u)) - 1u);
        words[last] = fill ? (words[last] | tail) : (words[last] & ~tail);
    }
    if ((bitCount & 31u) != 0)
        words[wordCount - 1] &= (1u << (bitCount & 31u)) - 1u;
    words_ = words;
    bitCount_ = bitCount;
    wordCount_ = wordCount;
}

#pragma once
// Growable bit array: the class-derivation matrix, the registered-class set and the message
// support matrix are kept in one. Its words come from global new and go back with global delete.

#include <cstdint>

class BitVector {
public:
    BitVector() = default;
    ~BitVector();
    BitVector(const BitVector&) = delete;
    BitVector& operator=(const BitVector&) = delete;

    // Resizes to bitCount bits. Bits added past the old count take the fill value; bits past the
    // new count in the last word are cleared so that whole-word reads see zeros there. 0 frees
    // the words.
    void Resize(uint32_t bitCount, bool fill);

    bool Test(uint32_t bit) const { return (words_[bit >> 5] >> (bit & 31u)) & 1u; }
    void Set(uint32_t bit) { words_[bit >> 5] |= 1u << (bit & 31u); }
    void Clear(uint32_t bit) { words_[bit >> 5] &= ~(1u << (bit & 31u)); }
    void Assign(uint32_t bit, bool value) {
        if (value)
            Set(bit);
        else
            Clear(bit);
    }

    uint32_t* Words() { return words_; }
    const uint32_t* Words() const { return words_; }
    uint32_t BitCount() const { return bitCount_; }
    uint32_t WordCount() const { return wordCount_; }

private:
    uint32_t* words_ = nullptr;
    uint32_t bitCount_ = 0;
    uint32_t wordCount_ = 0;
};

static_assert(sizeof(BitVector) == 12 || sizeof(void*) != 4, "BitVector is {words, bit count, word count}");

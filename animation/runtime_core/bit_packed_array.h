#pragma once
// BitPackedArray: a run of values packed into bits, as the compressed rotation curves store them.
// It comes in three stored forms that share this record:
//   plain:     element count, bytes;
//   sized:     element count, bit size, bytes;
//   quantised: element count, range, start, bit size, bytes.
// The fields a form does not have stay 0. What the values mean and how they are quantised is the
// packing's (rotation_key_packing.h).

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

enum class BitPackedForm : int32_t {
    kPlain = 0,
    kSized = 1,
    kQuantised = 2,
};

struct BitPackedArray {
    uint32_t elementCount = 0; // number of packed values
    float range = 0.0f;        // quantised form: the span of the values
    float start = 0.0f;        // quantised form: the smallest value
    uint8_t bitSize = 0;       // sized and quantised forms: bits per packed value
    CoreVector<uint8_t> bytes; // the packed bit stream, first value in the lowest bits

    bool operator==(const BitPackedArray& o) const {
        return elementCount == o.elementCount && range == o.range && start == o.start &&
               bitSize == o.bitSize && bytes == o.bytes;
    }
};

#pragma once
// CompressedRotationEntry: a rotation curve entry in the clip's compact stored form. The three
// bit-packed arrays hold the key times (sized form), the rotations (plain form) and the slopes
// (quantised form) as the animation runtime core packs them
// (animation/runtime_core/rotation_key_packing.h); the path and wrap modes are those of the
// RotationCurveEntry it was made from.
//
// Stored form: path (string, align); sized array: element count, bytes (uint32 count + bytes,
// align), bit size (uint8, align); plain array: element count, bytes (align), align; quantised
// array: element count, range, start, bytes (align), bit size (uint8, align); pre wrap mode,
// post wrap mode (int32).

#include <cstdint>

#include "animation/keyframe/clip_curve_entry.h"
#include "animation/runtime_core/bit_packed_array.h"
#include "core/memory/category_stl_allocator.h"
#include "services/serialization/record_visit_fields.h"

inline constexpr const char* kTypeNameCompressedRotationEntry = "CompressedRotationEntry";
inline constexpr const char* kTypeNameBitPackedArray = "BitPackedArray";

struct CompressedRotationEntry {
    BitPackedArray times;     // sized form
    BitPackedArray rotations; // plain form
    BitPackedArray slopes;    // quantised form
    int32_t preWrapMode = 0;  // stored CurveWrapMode
    int32_t postWrapMode = 0; // stored CurveWrapMode
    CoreString path;

    // Path 4, sized array 12, plain array 8, quantised array 20, two wrap modes 8.
    static constexpr uint32_t kMinStoredSize = 52;

    // Fills the whole entry from the rotation entry: path, wrap modes and the packed keys.
    void CompressFrom(const RotationCurveEntry& source);
    // Rebuilds the rotation entry's path, keys and wrap modes from this entry. Packed arrays that
    // do not agree with each other (data from a damaged stream) give a curve without keys and one
    // report; the path and wrap modes are still taken. Answers false in that case.
    bool ExpandInto(RotationCurveEntry& target) const;

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()
};

#pragma once
// How the runtime core's Creates carve one allocation into their pieces: a layout adds up the
// aligned pieces first, one block is taken, and each piece is then found at its offset. A Create
// therefore either has its whole block or nothing to give back, and a Free is one Deallocate. The
// block's record comes first, so the record's address is the block's.
//
// Sizes are added in 64 bits: a broken blob's counts make a layout that does not fit rather than a
// short block. Main thread (creation only).

#include <cstdint>
#include <cstring>

#include "animation/runtime_core/joint_group_pose.h"
#include "core/blob/blob_allocator.h"

class RuntimeBlockLayout {
public:
    // Room for count elements of T at T's alignment; answers the piece's offset.
    template <class T> uint32_t Add(uint64_t count) {
        const uint64_t alignment = alignof(T);
        size_ = (size_ + alignment - 1) / alignment * alignment;
        const uint64_t offset = size_;
        size_ += count * sizeof(T);
        if (count > UINT32_MAX || size_ > UINT32_MAX) {
            fits_ = false;
        }
        return fits_ ? static_cast<uint32_t>(offset) : 0;
    }

    bool Fits() const { return fits_; }
    uint32_t Size() const { return static_cast<uint32_t>(size_); }

private:
    uint64_t size_ = 0;
    bool fits_ = true;
};

template <class T> T* RuntimeBlockPiece(void* block, uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + offset);
}

namespace AnimationRuntimeCore {

// The zeroed block of the layout, or null (one out-of-memory report) when it does not fit or the
// allocator fails.
void* AllocateRuntimeBlock(BlobAllocator& allocator, const RuntimeBlockLayout& layout);
// Gives a block back; null does nothing.
void FreeRuntimeBlock(void* block, BlobAllocator& allocator);

// The pieces of a PoseBuffer within a block.
struct PosePieces {
    uint32_t groups = 0;
    uint32_t masks = 0;
};

inline PosePieces AddPosePieces(RuntimeBlockLayout& layout, uint32_t jointCount) {
    PosePieces pieces;
    pieces.groups = layout.Add<JointGroup>(JointGroupCount(jointCount));
    pieces.masks = layout.Add<uint32_t>(jointCount);
    return pieces;
}

// Points the buffer at its pieces and fills every joint (padding lanes too) with the identity;
// masks stay 0.
void CarvePoseBuffer(void* block, const PosePieces& pieces, uint32_t jointCount, PoseBuffer& pose);

} // namespace AnimationRuntimeCore

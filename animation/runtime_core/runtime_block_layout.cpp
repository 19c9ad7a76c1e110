/*
 * Turns a finished layout into one zeroed block and points pose buffers at their pieces inside it.
 * A layout must be complete before its block is taken, and a pose is carved only from a block
 * still holding the zero fill, since carving writes just the values that differ from zero.
 */
#include "animation/runtime_core/runtime_block_layout.h"

#include "animation/runtime_core/runtime_reports.h"

namespace {

// Every block holds Float4s, transforms or joint groups somewhere.
constexpr uint32_t kRuntimeBlockAlignment = 16;

} // namespace

namespace AnimationRuntimeCore {

void* AllocateRuntimeBlock(BlobAllocator& allocator, const RuntimeBlockLayout& layout) {
    void* block = layout.Fits() ? allocator.Allocate(layout.Size(), kRuntimeBlockAlignment) : nullptr;
    if (block == nullptr) {
        Report(kRuntimeReportOutOfMemory,
               "The animation runtime core could not allocate a character's block");
        return nullptr;
    }
    // Creates depend on this fill: joint masks, padding weights and the depth counts of the group
    // ordering are not cleared anywhere else. It has to run before a record is constructed at the
    // block's start, or it would wipe the record's defaults.
    std::memset(block, 0, layout.Size());
    return block;
}

void FreeRuntimeBlock(void* block, BlobAllocator& allocator) {
    if (block != nullptr) {
        allocator.Deallocate(block);
    }
}

void CarvePoseBuffer(void* block, const PosePieces& pieces, uint32_t jointCount, PoseBuffer& pose) {
    pose.jointCount = jointCount;
    pose.groups = RuntimeBlockPiece<JointGroup>(block, pieces.groups);
    pose.masks = RuntimeBlockPiece<uint32_t>(block, pieces.masks);
    // The block is zeroed: only the rotation w and the scale rows are not 0 in the identity.
    for (uint32_t g = 0; g < JointGroupCount(jointCount); ++g) {
        JointGroup& group = pose.groups[g];
        for (uint32_t lane = 0; lane < kJointsPerGroup; ++lane) {
            group.c[kJointComponentRotation + 3][lane] = 1.0f;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                group.c[kJointComponentScale + axis][lane] = 1.0f;
            }
        }
    }
}

} // namespace AnimationRuntimeCore

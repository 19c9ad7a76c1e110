/*
 * Builds the rig blocks and joint masks of a character, each as one allocation with its record at
 * offset 0. A Create adds its pieces to a layout, allocates, constructs the record in place and
 * only then turns the saved offsets into pointers, so the record must be the first piece added and
 * a null block ends the Create with nothing to release. The piece pointers lead into the record's
 * own block and become invalid when it is freed. Missing skeletons and poses are read as zero
 * joints or transforms, which leaves the loops with nothing to do.
 */
#include "animation/runtime_core/runtime_blocks.h"

#include <cstdio>
#include <new>

#include "animation/runtime_core/core_lookups.h"
#include "animation/runtime_core/runtime_block_layout.h"
#include "animation/runtime_core/runtime_reports.h"

namespace {

uint32_t RigJointCount(const RigData& rig) {
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    return skeleton != nullptr ? skeleton->jointCount : 0;
}

// The human skeleton of a humanoid rig, else null.
const JointHierarchy* HumanSkeleton(const RigData& rig) {
    const HumanoidMap* map = rig.humanoidMap.Peek();
    const JointHierarchy* human = map != nullptr ? map->humanSkeleton.Peek() : nullptr;
    // A human skeleton without joints counts as none, so the workspace's human pointers stay null
    // whenever its human joint count is 0.
    return human != nullptr && human->jointCount != 0 ? human : nullptr;
}

// Copies what a pose record holds into count transforms; the rest stay as they were. Counts that
// disagree with the joint count are a broken rig's, so only what both have is read.
void CopyRigPose(const RigPose* pose, TransformTRS* to, uint32_t count) {
    const TransformTRS* from = pose != nullptr ? pose->transforms.Peek() : nullptr;
    // A null link makes 0 transforms available whatever count the array states, so the loop cannot
    // read through it.
    const uint32_t available = from != nullptr ? pose->transforms.count : 0;
    for (uint32_t j = 0; j < count && j < available; ++j) {
        to[j] = from[j];
    }
}

void FillIdentity(TransformTRS* transforms, uint32_t count) {
    for (uint32_t j = 0; j < count; ++j) {
        // Zero bytes would mean a zero scale and a zero quaternion, so each transform is
        // constructed. This must run before CopyRigPose, which leaves the tail untouched when the
        // pose is shorter than the joint count.
        new (&transforms[j]) TransformTRS();
    }
}

// The parent of joint j when it is an earlier joint, else -1: a broken hierarchy then reads as
// roots, never past its joints.
int32_t EarlierParent(const JointLink* links, uint32_t j) {
    const int32_t parent = links != nullptr ? links[j].parent : -1;
    // Strictly smaller also rules out cycles and self-parents: joint 3 naming parent 3 or 5
    // becomes a root, while parent 1 is kept.
    return parent >= 0 && static_cast<uint32_t>(parent) < j ? parent : -1;
}

// Orders the joints for the four-wide local-to-model pass: by depth, each depth's joints in groups
// of four (-1 pads the last), so every parent sits in a group of the depth before. depth and cursor
// are scratch of jointCount entries; groups has room for jointCount groups. Answers the group count.
uint32_t BuildGlobalGroups(const JointLink* links, uint32_t jointCount, uint32_t* depth, uint32_t* cursor,
                           int32_t* groups) {
    uint32_t depthCount = 0;
    for (uint32_t j = 0; j < jointCount; ++j) {
        const int32_t parent = EarlierParent(links, j);
        // EarlierParent returns only indexes below j, so the parent's depth is already written and
        // one pass is enough.
        depth[j] = parent < 0 ? 0 : depth[parent] + 1;
        depthCount = depth[j] + 1 > depthCount ? depth[j] + 1 : depthCount;
        // Counting starts from whatever cursor holds, so it must arrive zeroed; CreateRigWorkspace
        // gets that from the block's zero fill.
        ++cursor[depth[j]];
    }
    // cursor[d]: from the joint count of depth d to the first lane of its groups.
    uint32_t groupCount = 0;
    // With one root and five children the counts are {1, 5}. The root's depth starts at lane 0 and
    // takes one group, the children start at lane 4 and take two, giving 3 groups with lanes 1 to
    // 3 and 9 to 11 left as padding.
    for (uint32_t d = 0; d < depthCount; ++d) {
        const uint32_t joints = cursor[d];
        cursor[d] = groupCount * kJointsPerGroup;
        // Each depth holds at least one joint and needs no more groups than it has joints, so the
        // total stays within jointCount groups.
        groupCount += JointGroupCount(joints);
    }
    for (uint32_t lane = 0; lane < groupCount * kJointsPerGroup; ++lane) {
        groups[lane] = -1;
    }
    for (uint32_t j = 0; j < jointCount; ++j) {
        // The cursor steps to the next free lane of its depth, so joints of one depth keep their
        // ascending order.
        groups[cursor[depth[j]]++] = static_cast<int32_t>(j);
    }
    return groupCount;
}

// Construction puts the record's non-zero defaults, such as identity rotations and unit weights,
// over the zeroed bytes, so it must come before any field is set. Null passes through, letting a
// Create test once for both steps.
template <class Block> Block* PlaceRecord(void* block) {
    return block != nullptr ? new (block) Block() : nullptr;
}

} // namespace

namespace AnimationRuntimeCore {

RigMemory* CreateRigMemory(const RigData& rig, BlobAllocator& allocator) {
    char fault[160];
    // The check precedes the allocation, so a refusal has no block to give back. The text buffer
    // exceeds the fault buffer by more than the prefix, so the fault is not cut.
    if (!ValidateRigData(rig, fault, sizeof(fault))) {
        char text[200];
        std::snprintf(text, sizeof(text), "Rig refused: %s", fault);
        Report(kRuntimeReportRigRefused, text);
        return nullptr;
    }
    RuntimeBlockLayout layout;
    layout.Add<RigMemory>(1);
    return PlaceRecord<RigMemory>(AllocateRuntimeBlock(allocator, layout));
}

RigInput* CreateRigInput(const RigData& /*rig*/, BlobAllocator& allocator) {
    RuntimeBlockLayout layout;
    layout.Add<RigInput>(1);
    return PlaceRecord<RigInput>(AllocateRuntimeBlock(allocator, layout));
}

void LoadRigDefaultPose(const RigData& rig, uint32_t count, PoseBuffer& pose) {
    const RigPose* defaultPose = rig.defaultPose.Peek();
    const uint32_t poseCount = defaultPose != nullptr ? defaultPose->transforms.count : 0;
    // The smaller count wins: 40 stored transforms for 60 joints load 40, and 80 stored load 60.
    // An absent or empty pose passes null with 0.
    LoadPose(poseCount > 0 ? defaultPose->transforms.Peek() : nullptr, poseCount < count ? poseCount : count,
             pose);
}

RigOutput* CreateRigOutput(const RigData& rig, BlobAllocator& allocator) {
    const uint32_t n = RigJointCount(rig);
    RuntimeBlockLayout layout;
    layout.Add<RigOutput>(1);
    const uint32_t masks = layout.Add<uint32_t>(n);
    const PosePieces scratch = AddPosePieces(layout, n);
    const PosePieces defaults = AddPosePieces(layout, n);
    void* block = AllocateRuntimeBlock(allocator, layout);
    RigOutput* output = PlaceRecord<RigOutput>(block);
    if (output == nullptr) {
        return nullptr;
    }
    output->jointCount = n;
    // The masks keep the block's zeros, so no joint is marked as evaluated at creation.
    output->jointMasks = RuntimeBlockPiece<uint32_t>(block, masks);
    CarvePoseBuffer(block, scratch, n, output->scratch);
    // Every step starts from the default pose: transposing it into groups once keeps that off the step.
    CarvePoseBuffer(block, defaults, n, output->defaultPose);
    // Carving must come first, since it sets the group pointers that loading writes through.
    LoadRigDefaultPose(rig, n, output->defaultPose);
    return output;
}

RigWorkspace* CreateRigWorkspace(const RigData& rig, BlobAllocator& allocator) {
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    const uint32_t n = RigJointCount(rig);
    const JointHierarchy* human = HumanSkeleton(rig);
    const uint32_t h = human != nullptr ? human->jointCount : 0;

    RuntimeBlockLayout layout;
    layout.Add<RigWorkspace>(1);
    const uint32_t evaluated = layout.Add<TransformTRS>(n);
    const uint32_t global = layout.Add<TransformTRS>(n);
    const PosePieces local = AddPosePieces(layout, n);
    const uint32_t humanPose = layout.Add<HumanPose>(1);
    // For a rig without a human skeleton h is 0: the human pieces hold no elements and their
    // offsets go unused.
    const uint32_t humanToRig = layout.Add<int32_t>(h);
    const uint32_t humanLocal = layout.Add<TransformTRS>(h);
    const uint32_t humanGlobal = layout.Add<TransformTRS>(h);
    const uint32_t humanIkLocal = layout.Add<TransformTRS>(h);
    // At most one group per joint; the depth scratch stays unused after creation.
    const uint32_t groups = layout.Add<int32_t>(static_cast<uint64_t>(n) * kJointsPerGroup);
    const uint32_t depth = layout.Add<uint32_t>(n);
    const uint32_t cursor = layout.Add<uint32_t>(n);
    void* block = AllocateRuntimeBlock(allocator, layout);
    RigWorkspace* workspace = PlaceRecord<RigWorkspace>(block);
    if (workspace == nullptr) {
        return nullptr;
    }

    workspace->jointCount = n;
    workspace->evaluatedPose = RuntimeBlockPiece<TransformTRS>(block, evaluated);
    FillIdentity(workspace->evaluatedPose, n);
    CopyRigPose(rig.defaultPose.Peek(), workspace->evaluatedPose, n);
    workspace->globalPose = RuntimeBlockPiece<TransformTRS>(block, global);
    FillIdentity(workspace->globalPose, n);
    CarvePoseBuffer(block, local, n, workspace->localPose);
    workspace->humanPose = RuntimeBlockPiece<HumanPose>(block, humanPose);
    // The human pose exists for every rig, humanoid or not, so it is reset outside the branch
    // below.
    ResetHumanPose(*workspace->humanPose);

    if (human != nullptr) {
        workspace->humanJointCount = h;
        workspace->humanToRigJoint = RuntimeBlockPiece<int32_t>(block, humanToRig);
        const uint32_t* humanIds = human->pathIds.Peek();
        for (uint32_t j = 0; j < h; ++j) {
            // Joints are matched by path id because the two skeletons number them independently;
            // users of this table must test for -1 before indexing the rig.
            workspace->humanToRigJoint[j] =
                humanIds != nullptr && skeleton != nullptr ? FindJointByPathId(*skeleton, humanIds[j]) : -1;
        }
        // The map needs no null test here: human was reached through it.
        const RigPose* reference = rig.humanoidMap.Peek()->humanPose.Peek();
        TransformTRS* const humanPieces[] = {RuntimeBlockPiece<TransformTRS>(block, humanLocal),
                                             RuntimeBlockPiece<TransformTRS>(block, humanGlobal),
                                             RuntimeBlockPiece<TransformTRS>(block, humanIkLocal)};
        for (TransformTRS* piece : humanPieces) {
            FillIdentity(piece, h);
        }
        // Both local arrays start from the reference pose, while the model-space array between
        // them stays at the identity.
        CopyRigPose(reference, humanPieces[0], h);
        CopyRigPose(reference, humanPieces[2], h);
        workspace->humanLocal = humanPieces[0];
        workspace->humanGlobal = humanPieces[1];
        workspace->humanIkLocal = humanPieces[2];
    }

    workspace->globalGroups = RuntimeBlockPiece<int32_t>(block, groups);
    workspace->globalGroupCount = BuildGlobalGroups(
        skeleton != nullptr ? skeleton->links.Peek() : nullptr, n, RuntimeBlockPiece<uint32_t>(block, depth),
        RuntimeBlockPiece<uint32_t>(block, cursor), workspace->globalGroups);
    return workspace;
}

// One Deallocate releases the record with its pieces and no destructor runs. The controller memory
// linked from the record is a separate block and is not freed here.
void FreeRigBlock(RigMemory* memory, BlobAllocator& allocator) {
    FreeRuntimeBlock(memory, allocator);
}

void FreeRigBlock(RigInput* input, BlobAllocator& allocator) {
    FreeRuntimeBlock(input, allocator);
}

void FreeRigWorkspace(RigWorkspace* workspace, BlobAllocator& allocator) {
    FreeRuntimeBlock(workspace, allocator);
}

// The controller workspace set by the component is not released with the output.
void FreeRigOutput(RigOutput* output, BlobAllocator& allocator) {
    FreeRuntimeBlock(output, allocator);
}

JointMask* CreateJointMask(uint32_t pairCount, const JointMaskPair* pairs, BlobAllocator& allocator) {
    int32_t highest = -1;
    // Null pairs leave highest at -1 and so end in the null return below, which is why the second
    // loop can read pairs without testing again.
    for (uint32_t i = 0; pairs != nullptr && i < pairCount; ++i) {
        highest = pairs[i].joint > highest ? pairs[i].joint : highest;
    }
    if (highest < 0) {
        return nullptr;
    }
    // Casting before adding keeps the largest int32 joint from overflowing. For joints 2, -1 and
    // 6, n is 7 and the weights take two groups, 8 floats.
    const uint32_t n = static_cast<uint32_t>(highest) + 1;
    RuntimeBlockLayout layout;
    layout.Add<JointMask>(1);
    const uint32_t weights = layout.Add<float>(static_cast<uint64_t>(JointGroupCount(n)) * kJointsPerGroup);
    void* block = AllocateRuntimeBlock(allocator, layout);
    JointMask* mask = PlaceRecord<JointMask>(block);
    if (mask == nullptr) {
        return nullptr;
    }
    mask->jointCount = n;
    mask->weights = RuntimeBlockPiece<float>(block, weights);
    for (uint32_t i = 0; i < pairCount; ++i) {
        if (pairs[i].joint >= 0) {
            // When a joint is named twice the later pair wins; joints not named keep the block's
            // 0.
            mask->weights[pairs[i].joint] = pairs[i].weight;
        }
    }
    return mask;
}

void FreeJointMask(JointMask* mask, BlobAllocator& allocator) {
    FreeRuntimeBlock(mask, allocator);
}

} // namespace AnimationRuntimeCore

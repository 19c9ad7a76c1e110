#pragma once
// Builds a rig blob from a joint list: what the demo content, the tests and the benchmark make
// their rigs with. Every record comes from the allocator given (a rig asset's arena, or any blob
// allocator), so the blob is as a read pass would have left it.

#include <cstdint>

#include "animation/blob_layouts/rig_blob.h"
#include "core/blob/blob_allocator.h"
#include "core/math/transform_trs.h"

class IdNameTable;

struct RigJointSpec {
    const char* name;  // the transform's name; joint 0 is the character's own transform ("" allowed)
    int32_t parent;    // an earlier joint; -1 for joint 0
    TransformTRS pose; // the default local pose
};

struct RigBuildSpec {
    const RigJointSpec* joints = nullptr;
    uint32_t jointCount = 0;
    int32_t rootJointIndex = -1; // the body joint of a generic rig, or -1
    // Humanoid: the human bones map to the joints named after them (HumanBoneName). The human
    // skeleton holds joint 0 and the mapped joints, each under its nearest mapped ancestor (or 0),
    // its reference pose composed from the default pose along the way; every mapped bone's muscles
    // get [-muscleLimitDegrees, muscleLimitDegrees].
    bool humanoid = false;
    float humanScale = 1.0f;
    float muscleLimitDegrees = 60.0f;
};

// The whole blob: skeleton (path ids: the CRC-32 of each name), default pose, humanoid map (empty
// skeleton unless humanoid), human joints, root joint index, identity root transform. Null when an
// allocation fails (what was taken stays with the allocator, as an arena keeps its records).
RigData* BuildRigBlob(BlobAllocator& allocator, const RigBuildSpec& spec);

// Enters every joint's name under its path id.
void AddRigJointNames(IdNameTable& names, const RigBuildSpec& spec);

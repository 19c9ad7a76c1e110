#pragma once
// The stored form of the rig blob (animation/blob_layouts/rig_blob.h, which gives the stored order)
// in the six passes, from its root record. The pass's blob allocator is the owning rig's arena:
// records a pass finds missing are taken from it as their defaults. The schema and remap passes
// are given a default local root and never reach the live blob.

#include "animation/blob_layouts/rig_blob.h"
#include "services/serialization/record_visit_fields.h"

inline constexpr const char* kTypeNameRigData = "RigData";

LODESTAR_DECLARE_PASS_VISITS(VisitRigData, RigData)

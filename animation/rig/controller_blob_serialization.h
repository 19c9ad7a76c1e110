#pragma once
// The stored form of the controller blob (animation/blob_layouts/controller_blob.h) in the six
// passes, from its root. The pass's blob allocator must be the owning asset's arena: every record
// and array a read creates, and every default record a write adds for a null pointer, comes from
// it. The schema and remap passes are to be given a zeroed local root (they visit default records
// only and change nothing).
//
// Arrays that share one count are each read with their own stored count, so the stream stays in
// step, and the shared field takes the smaller. The visit does not report a difference itself: it
// answers what it mended, and the owner reports once, only when the whole read succeeded (a read
// that fails later has its own report, and a rejected input carries exactly one).

#include "animation/blob_layouts/controller_blob.h"
#include "services/serialization/record_visit_fields.h"

inline constexpr const char* kTypeNameControllerData = "ControllerData";

LODESTAR_DECLARE_PASS_VISITS(VisitControllerData, ControllerData)

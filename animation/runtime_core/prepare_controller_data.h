#pragma once
// PrepareControllerData: the runtime core's check of a controller blob after every load, before any
// layer is played. It walks the whole blob, refreshing every cached address, and checks that each
// index points inside what it indexes: a layer's state machine and its motion set in each of that
// machine's states, the parameter layout's value types, its indexes against the ParameterValues
// array each type selects, and its ids in ascending order (lookups bisect them). Any record the
// walk meets as null is refused too, since the core reads through every pointer unchecked.
//
// Fail whole: every fault is counted, one report names the asset and the first fault, and the
// answer is false; the core then refuses the controller. Nothing in the blob is changed but the
// cached addresses. Main thread only.

#include "animation/blob_layouts/controller_blob.h"

class BlobArena;

inline constexpr const char* kPrepareControllerSourceName = "prepare_controller_data.cpp";

namespace AnimationRuntimeCore {

// assetName names the controller in the report. The arena is the one that owns the blob.
bool PrepareControllerData(ControllerData& root, BlobArena& arena, const char* assetName);

} // namespace AnimationRuntimeCore

#pragma once
// PrepareControllerData: the runtime core's check of a controller blob after every load, before any
// layer is played. It walks the whole blob, refreshing every cached address, and checks that each
// index points inside what it indexes: a layer's state machine and its motion set in each of that
// machine's states, the parameter layout's value types, its indexes against the ParameterValues
// array each type selects, and its ids in ascending order (lookups bisect them). Any record the
// walk meets as null is refused too, since the core reads through every pointer unchecked.
//
// Beyond indexes it checks what the state step reads without further checks: transitions lead to a
// state of their machine, conditions have a mode and name a parameter of a type the mode reads,
// blend nodes blend over a float parameter with ascending thresholds and name clips their motion
// sets list, motion sets play a blend tree the state has (or their first clip), state machines
// start in one of their states, and layer masks have their storage.
//
// Fail whole: every fault is counted, one report names the asset and the first fault, and the
// answer is false; the core then refuses the controller. Nothing in the blob is changed but the
// cached addresses. Main thread only.
//
// ValidateControllerData makes the same checks without touching the blob (it follows links with
// Peek) and without reporting: the runtime blocks' creation calls it and reports itself.

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"

class BlobArena;

inline constexpr const char* kPrepareControllerSourceName = "prepare_controller_data.cpp";

namespace AnimationRuntimeCore {

// assetName names the controller in the report. The arena is the one that owns the blob.
bool PrepareControllerData(ControllerData& root, BlobArena& arena, const char* assetName);

// True when the controller passes every check; otherwise text (capacity bytes) names the first
// fault. Any thread.
bool ValidateControllerData(const ControllerData& root, char* text, uint32_t capacity);

} // namespace AnimationRuntimeCore

#pragma once
// Builds a controller blob from a compact description: what the demo content, the tests and the
// benchmark make their controllers with. Names become ids by their CRC-32; the parameter layout is
// sorted by id as lookups need. Every record comes from the allocator given.

#include <cstdint>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/controller_roles.h"
#include "core/blob/blob_allocator.h"
#include "core/math/float4.h"

class IdNameTable;

struct ControllerConditionSpec {
    ConditionMode mode;
    const char* parameter;
    float threshold;
};

struct ControllerTransitionSpec {
    const char* name;
    uint32_t destination; // a state of the same machine
    float duration;       // seconds
    float exitTime;       // fraction of the source state's length; 0: none
    const ControllerConditionSpec* conditions;
    uint32_t conditionCount;
};

// A state's motion sets all list clipCount clips; with a blend parameter each set plays a blend tree
// of one 1D node over it (thresholds: clipCount ascending values), else its first clip.
struct ControllerStateSpec {
    const char* name;
    float speed;
    bool loop;
    uint32_t clipCount;
    const char* blendParameter; // null: no blend tree
    const float* thresholds;
    const ControllerTransitionSpec* transitions;
    uint32_t transitionCount;
};

struct ControllerMachineSpec {
    const ControllerStateSpec* states;
    uint32_t stateCount;
    uint32_t defaultState;
    const ControllerTransitionSpec* anyStateTransitions;
    uint32_t anyStateTransitionCount;
};

struct ControllerLayerSpec {
    const char* name;
    uint32_t machine;
    uint32_t motionSet;
    int32_t blendMode; // kLayerBlendOverride or kLayerBlendAdditive
    bool ikPass;
    const char* const* maskJoints; // joint names ("" the root); null: no joint weight mask
    const float* maskWeights;
    uint32_t maskCount;
    BodyPartMask bodyParts;
};

struct ControllerParameterSpec {
    const char* name;
    uint32_t type; // kParameterType*
    float value;   // the default of a float, int (truncated) or bool (non-zero) parameter
    Float4 vector; // the default of a Float4 parameter
};

struct ControllerBuildSpec {
    const ControllerLayerSpec* layers = nullptr;
    uint32_t layerCount = 0;
    const ControllerMachineSpec* machines = nullptr;
    uint32_t machineCount = 0;
    const ControllerParameterSpec* parameters = nullptr;
    uint32_t parameterCount = 0;
    uint32_t motionSetCount = 1; // per state
};

// Null when an allocation fails.
ControllerData* BuildControllerBlob(BlobAllocator& allocator, const ControllerBuildSpec& spec);

// Enters the names of layers, states, transitions, parameters and mask joints under their ids.
void AddControllerNames(IdNameTable& names, const ControllerBuildSpec& spec);

// How many clip-list entries the controller takes (layer by layer, state by state: the clips of
// each layer's motion set).
uint32_t ControllerClipCount(const ControllerBuildSpec& spec);

#pragma once
// The benchmark's character: a rig of kBenchJointCount joints (the character root, the 24 body
// bones, 15 finger bones a hand and five joints no human bone maps to: hair, cape, a prop), a
// controller of two layers and its five clips, all made in one arena.
//
// - Layer "Base" plays state "Move" of machine 0: a 1D blend tree over the float parameter Speed
//   of four clips at thresholds 0, 1, 2 and 3.
// - Layer "Upper Body" overrides the spine, neck, head and arms through a joint weight mask (the
//   spine half weighted) and, on the humanoid, the same bones' muscles through its body part mask;
//   it plays state "Aim" of machine 1, one clip.
// - Generic clips rotate every joint but the root and move the hips; humanoid clips drive the body
//   position (walking forward, so root motion flows) and rotation, all 52 body and 40 finger muscles,
//   and the five joints outside the human skeleton. The aim clip drives only the upper body.
//   Clips last 1 s, sampled at 30 frames a second, and loop.

#include <cstdint>
#include <string>
#include <vector>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/rig/character_blocks.h"
#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "core/blob/blob_arena.h"

inline constexpr uint32_t kBenchJointCount = 60;
inline constexpr uint32_t kBenchClipCount = 5;
inline constexpr const char* kBenchSpeedParameter = "Speed";
inline constexpr float kBenchMaxSpeed = 3.0f;
inline constexpr uint32_t kBenchMaskedLayer = 1;

struct BenchContent {
    RigData* rig = nullptr;
    ControllerData* controller = nullptr;
    std::vector<CharacterClip> clips; // the controller's clip list
};

// The specs the character's rig and controller blobs are built from, for assets that keep the
// joint, layer, state and parameter names beside their blobs. Holds what the specs point into.
class BenchCharacterSpecs {
public:
    explicit BenchCharacterSpecs(bool humanoid);
    BenchCharacterSpecs(const BenchCharacterSpecs&) = delete;
    BenchCharacterSpecs& operator=(const BenchCharacterSpecs&) = delete;

    const RigBuildSpec& Rig() const { return rig_; }
    const ControllerBuildSpec& Controller() const { return controller_; }

private:
    std::vector<std::string> jointNames_;
    std::vector<RigJointSpec> joints_;
    RigBuildSpec rig_;
    ControllerStateSpec states_[2];
    ControllerMachineSpec machines_[2];
    ControllerLayerSpec layers_[2];
    ControllerParameterSpec parameters_[1];
    ControllerBuildSpec controller_;
};

// Clip k (below kBenchClipCount) of the controller's clip list into blob, its curve data in arena:
// 0 to 3 the blend tree's, the last the masked layer's. False when the arena runs out.
bool WriteBenchClip(uint32_t k, bool humanoid, ClipMotionBlob& blob, BlobArena& arena);

// The rig, the controller and the clips in one arena. False when the arena runs out.
bool BuildBenchContent(BlobArena& arena, bool humanoid, BenchContent& content);

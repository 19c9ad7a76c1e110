#pragma once
// The batch benchmark's crowd: the core benchmark's character (bench_character_content.h) as
// assets, a rig asset and a controller asset that keep their names beside their blobs and five
// keyframe clips holding the core benchmark's motion blobs, and many characters over them, each an
// entity tree of transforms named after the rig's joints with an animation-state component (culling
// 0, so always posed) on its root. Every object is registered; DestroyCrowd destroys them all.

#include <cstdint>
#include <vector>

class AnimationStateComponent;
class TransformComponent;

struct BenchCrowd {
    std::vector<AnimationStateComponent*> components; // one a character, initialised
    std::vector<TransformComponent*> transforms;      // every joint's transform, character by character
    std::vector<class BaseObject*> objects;           // everything made, for the teardown
};

// False (reported) when something cannot be made or a component does not initialise. Every
// character gets its own speed and masked layer weight (fixed seed).
bool BuildCrowd(uint32_t characters, bool humanoid, BenchCrowd& crowd);
void DestroyCrowd(BenchCrowd& crowd);

#pragma once
// The demo lantern as the program shows it: the entity at kDemoLanternPath below the scene's root,
// whose transform, DemoBeacon glow and renderer material tint the demo clips animate. Each frame
// the program prints its local position, its rotation as an angle about z, the glow and the red
// component of the tint.
//
//   DemoLantern lantern(root);
//   lantern.AppendPose(out);   // "pos (0.000, 2.750, 0.000) rot z 15.0 deg glow 0.600 tint.r 0.900"

#include "core/math/vector3.h"
#include "core/memory/category_stl_allocator.h"

class DemoBeacon;
class RendererComponent;
class SceneEntity;
class TransformComponent;

inline constexpr const char* kDemoLanternPath = "Lamp Post/Lantern";
inline constexpr const char* kDemoMaterialName = "Lantern Glass";
// The colour property of the lantern's material, and the attribute a clip animates its red with.
inline constexpr const char* kDemoLanternTintProperty = "tint";
inline constexpr const char* kDemoLanternTintRedAttribute = "tint.r";

struct DemoLanternPose {
    Vector3 position;
    float angleZDegrees = 0.0f;
    float glow = 0.0f;
    float tintRed = 0.0f;
    bool hasTint = false;
};

class DemoLantern {
public:
    // Looks the lantern and its components up below the root entity; any may be missing.
    explicit DemoLantern(SceneEntity* root);

    bool Found() const { return transform_ != nullptr; }
    TransformComponent* Transform() const { return transform_; }
    DemoLanternPose ReadPose() const;
    // One line's worth, without the line end; "no lantern" when it was not found.
    void AppendPose(CoreString& out) const;

private:
    TransformComponent* transform_ = nullptr;
    DemoBeacon* beacon_ = nullptr;
    RendererComponent* renderer_ = nullptr;
};

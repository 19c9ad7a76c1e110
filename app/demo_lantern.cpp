/*
 * Finds the lantern once, then reads its animated state on request and formats it as text. The
 * constructor keeps plain pointers to the transform and two components, so these must outlive the
 * object. Every read goes back to them, which is why successive calls follow the animation.
 */
#include "app/demo_lantern.h"

#include <cmath>

#include "app/demo_beacon.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "services/log/log_service.h"
#include "services/materials/material_properties.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"

DemoLantern::DemoLantern(SceneEntity* root) {
    TransformComponent* rootTransform = root != nullptr ? root->GetTransform() : nullptr;
    // A missing root or path leaves all three pointers null, and Found then reports false.
    transform_ = rootTransform != nullptr ? rootTransform->FindChildByPath(kDemoLanternPath) : nullptr;
    SceneEntity* entity = transform_ != nullptr ? transform_->GetEntity() : nullptr;
    if (entity == nullptr)
        return;
    beacon_ = static_cast<DemoBeacon*>(entity->QueryComponent(DemoBeacon::kTypeId));
    renderer_ =
        static_cast<RendererComponent*>(entity->QueryComponentDerivedFrom(RendererComponent::kTypeId));
}

DemoLanternPose DemoLantern::ReadPose() const {
    DemoLanternPose pose;
    if (transform_ == nullptr)
        return pose;
    pose.position = transform_->GetLocalPosition();
    // The clips rotate about z only: q = (0, 0, sin(a/2), cos(a/2)).
    const Float4 q = transform_->GetLocalRotation();
    // atan2 yields half the angle, hence the doubling. For 15 degrees, z is about 0.131 and w
    // about 0.991, giving 0.131 radians, doubled to 0.262, or 15 degrees. The negated quaternion,
    // though the same rotation, would read as -345.
    pose.angleZDegrees = 2.0f * std::atan2(q.z, q.w) * (180.0f / 3.14159265f);
    if (beacon_ != nullptr)
        pose.glow = beacon_->glow;
    MaterialProperties* sheet = renderer_ != nullptr ? renderer_->GetMaterialProperties(0, false) : nullptr;
    MaterialVector tint;
    if (sheet != nullptr && sheet->GetVector(FindPropertyName(kDemoLanternTintProperty), tint)) {
        pose.tintRed = tint.x;
        // Set apart from the value, so that a red of 0 still prints as a number and only an absent
        // tint prints as a dash.
        pose.hasTint = true;
    }
    return pose;
}

void DemoLantern::AppendPose(CoreString& out) const {
    if (!Found()) {
        out += "no lantern";
        return;
    }
    const DemoLanternPose pose = ReadPose();
    out += FormatToString("pos (%.3f, %.3f, %.3f) rot z %5.1f deg glow %.3f",
                          static_cast<double>(pose.position.x), static_cast<double>(pose.position.y),
                          static_cast<double>(pose.position.z), static_cast<double>(pose.angleZDegrees),
                          static_cast<double>(pose.glow))
               .c_str();
    if (pose.hasTint)
        out += FormatToString(" tint.r %.3f", static_cast<double>(pose.tintRed)).c_str();
    else
        out += " tint.r -";
}

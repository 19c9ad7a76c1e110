#pragma once
// RigidBodyComponent (TypeId 54): a body whose velocity is set by code. Its presence on an entity or
// on any of its transform ancestors tells per-frame systems (sound above all) that the entity moves
// as a body, so they update it in their first pass.
//
// Stored form: nothing of its own after the EnableableComponent part (the velocity is run-time
// state), an empty class-top field in the schema and tolerant passes.

#include <cstdint>

#include "core/entities/enableable_component.h"
#include "core/math/vector3.h"

class RigidBodyComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(RigidBodyComponent, EnableableComponent, 54)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    RigidBodyComponent(MemCategory category, int32_t creationMode)
        : EnableableComponent(category, creationMode) {}
    ~RigidBodyComponent() override = default;

    // World units a second.
    const Vector3& GetVelocity() const { return velocity_; }
    void SetVelocity(const Vector3& velocity) { velocity_ = velocity; }

private:
    Vector3 velocity_;
};

#pragma once
// TransformComponent (TypeId 4): the position of an entity in the hierarchy. It holds its local
// rotation, position and scale relative to its parent transform, the parent link and the ordered
// child links (ObjectRefs, resolved in place on use). World values are composed on demand from the
// chain of parents: world = parent world x translate(position) x rotate(rotation) x scale(scale).
//
// Change masks: whoever changes a transform announces it with NotifyChangedMask; the mask is ORed
// into the changed mask of the transform, and its descendants receive the mask with
// kTransformChangedByParent added, because their world values move with it. Setting the local
// scale announces itself (NotifyChanged); position and rotation writes are announced by their
// callers, who may batch them.
//
// Stored form (no version), after the EntityComponent part, inside the class-top field in the
// schema and tolerant passes: local rotation (Float4), local position (Vector3), local scale
// (Vector3), children (32-bit count, then stored references), parent (stored reference).

#include <cstdint>

#include "core/entities/entity_component.h"
#include "core/math/float4.h"
#include "core/math/transform_matrix.h"
#include "core/math/vector3.h"

// The bits are fixed: animation code passes them as numbers (11 for a whole pose, 16 added by players
// that run in the second phase of the frame).
enum TransformChangeMask : uint32_t {
    kTransformChangedPosition = 1u << 0,
    kTransformChangedRotation = 1u << 1,
    kTransformChangedByParent = 1u << 2,
    kTransformChangedScale = 1u << 3,
    // The change was made by an animation that ticks in the second phase of the frame.
    kTransformChangedInSecondPhase = 1u << 4,
    // Every kind of change of the transform's own values.
    kTransformChangedAll = kTransformChangedPosition | kTransformChangedRotation | kTransformChangedScale,
};
static_assert(kTransformChangedPosition == 1 && kTransformChangedRotation == 2 &&
                  kTransformChangedScale == 8 && kTransformChangedInSecondPhase == 16,
              "the change bits animation code passes by number");
static_assert(kTransformChangedAll == 11, "a whole pose changes position, rotation and scale");

// Reports of the hierarchy repair (mode 1, source file kSceneEntitySourceName).
inline constexpr int kTransformLineParentDropped = 1101;
inline constexpr int kTransformLineChildListed = 1102;
inline constexpr int kTransformLineChildDropped = 1103;

using TransformChildList = CoreVector<ObjectRef>;

class TransformComponent : public EntityComponent {
    LODESTAR_DECLARE_CLASS(TransformComponent, EntityComponent, 4)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    TransformComponent(MemCategory category, int32_t creationMode);
    // Leaves the parent's child list and detaches the children, so that no link outlives it.
    ~TransformComponent() override;

    // --- Local values (plain fields).
    Float4 GetLocalRotation() const { return localRotation_.Get(); }
    void SetLocalRotation(const Float4& rotation) { localRotation_.Set(rotation); }
    const Vector3& GetLocalPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& position) { localPosition_ = position; }
    const Vector3& GetLocalScale() const { return localScale_; }
    // Stores the scale and calls NotifyChanged.
    void SetLocalScale(const Vector3& scale);

    // Where animation writes the local values in place: the rotation's x, y, z, w and the
    // position's and scale's x, y, z (each consecutive floats). Writers announce the change.
    float* LocalRotationData() { return &localRotation_.x; }
    float* LocalPositionData() { return &localPosition_.x; }
    float* LocalScaleData() { return &localScale_.x; }

    // Load-time repair of the hierarchy links, after the component's own: a parent that is no
    // transform or closes a loop is dropped, a parent that does not list this transform lists it
    // afterwards, and child entries that are no transform, name another parent or repeat are
    // removed. Links that disagree would outlive the objects they name.
    void CheckConsistency() override;

    // --- Hierarchy.
    TransformComponent* GetParent() const { return parent_.GetAs<TransformComponent>(); }
    ObjectRef& ParentRef() { return parent_; }
    TransformChildList& Children() { return children_; }
    const TransformChildList& Children() const { return children_; }
    int32_t GetChildCount() const { return static_cast<int32_t>(children_.size()); }
    TransformComponent* GetChild(int32_t index) const;
    // Moves the transform under a new parent (null: a root), keeping its local values. Refused
    // (false) when the new parent is this transform or lies under it. The entity's activation is
    // refreshed, since it now depends on another parent.
    bool SetParent(TransformComponent* parent);
    // The direct child whose entity has the name, or null.
    TransformComponent* FindChildByName(const char* name) const;
    // The descendant at a '/'-separated path of child names; the transform itself for "".
    TransformComponent* FindChildByPath(const char* path) const;
    // True when ancestor is this transform or one of its parents.
    bool IsDescendantOf(const TransformComponent* ancestor) const;

    // --- World values.
    Vector3 GetWorldPosition() const;
    Float4 GetWorldRotation() const;
    // The product of the scales up the chain (exact while no rotation shears a scaled parent).
    Vector3 GetLossyScale() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    // A direction rotated into world space (no scale, no translation).
    Vector3 TransformDirection(const Vector3& direction) const;
    Vector3 TransformPoint(const Vector3& point) const;
    // Sets the local values that give this world position and rotation under the current parent,
    // then announces both.
    void SetWorldPositionAndRotation(const Vector3& position, const Float4& rotation);

    // --- Change notification.
    void NotifyChanged() { NotifyChangedMask(kTransformChangedAll); }
    void NotifyChangedMask(uint32_t mask);
    uint32_t GetChangedMask() const { return changedMask_; }
    void ClearChangedMask() { changedMask_ = 0; }

private:
    template <class Pass> void ReadBinary(Pass& pass);
    void RemoveChild(const TransformComponent* child);

    // Kept as four plain floats: class factories allocate with the memory system's 4-byte alignment,
    // which a 16-byte aligned Float4 member would not get.
    struct PackedRotation {
        float x, y, z, w;
        Float4 Get() const { return Float4(x, y, z, w); }
        void Set(const Float4& q) {
            x = q.x;
            y = q.y;
            z = q.z;
            w = q.w;
        }
    };

    PackedRotation localRotation_;
    Vector3 localPosition_;
    Vector3 localScale_;
    ObjectRef parent_;
    TransformChildList children_;
    uint32_t changedMask_;
};

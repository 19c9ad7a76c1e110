// Transform hierarchy: world values composed from the parents, matrices, change masks, lookups and
// the stored form.

#include <cmath>

#include <gtest/gtest.h>

#include "core/entities/add_component_of_type.h"
#include "core/math/quaternion.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Absolute tolerance for the near checks in this file; the values compared stay in single digits,
// where the rounding of a few sines and float products is well below it.
constexpr float kEpsilon = 1e-5f;

// The quaternion is (x, y, z, w) and holds the half angle, hence 360 and not 180 in the division.
// RotationZ(90) has a half angle of 45 degrees and gives about (0, 0, 0.7071, 0.7071).
Float4 RotationZ(float degrees) {
    const float half = degrees * 3.14159265358979f / 360.0f;
    return Float4(0.0f, 0.0f, std::sin(half), std::cos(half));
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kEpsilon);
    EXPECT_NEAR(actual.y, expected.y, kEpsilon);
    EXPECT_NEAR(actual.z, expected.z, kEpsilon);
}

// The sign of the dot product turns actual to the side of expected before the components are
// compared. A dot of exactly 0 keeps the sign, so two rotations that have nothing in common still
// fail.
void ExpectSameRotation(const Float4& actual, const Float4& expected) {
    // q and -q are one rotation.
    const float sign = Float4Dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x * sign, expected.x, kEpsilon);
    EXPECT_NEAR(actual.y * sign, expected.y, kEpsilon);
    EXPECT_NEAR(actual.z * sign, expected.z, kEpsilon);
    EXPECT_NEAR(actual.w * sign, expected.w, kEpsilon);
}

// The pointers stay null until a test calls BuildChain, so a test that needs no chain can work
// with an entity of its own.
class TransformTest : public EntityTest {
protected:
    // root at (1, 2, 3), turned 90 degrees about z, scaled 2; child one unit along x, turned 90
    // degrees more; grandchild one unit along x of the child.
    void BuildChain() {
        rootEntity = NewEntity("root");
        childEntity = NewEntity("child");
        grandEntity = NewEntity("grand");
        // The links are made before the local values are set, so the numbers below are the final
        // local ones whatever linking does to them.
        Parent(childEntity, rootEntity);
        Parent(grandEntity, childEntity);
        root = rootEntity->GetTransform();
        child = childEntity->GetTransform();
        grand = grandEntity->GetTransform();
        root->SetLocalPosition(Vector3(1, 2, 3));
        root->SetLocalRotation(RotationZ(90));
        root->SetLocalScale(Vector3(2, 2, 2));
        child->SetLocalPosition(Vector3(1, 0, 0));
        child->SetLocalRotation(RotationZ(90));
        // Neither a rotation nor a scale is set on the grandchild. The expected values rely on its
        // defaults, no turn and scale 1.
        grand->SetLocalPosition(Vector3(1, 0, 0));
    }

    SceneEntity* rootEntity = nullptr;
    SceneEntity* childEntity = nullptr;
    SceneEntity* grandEntity = nullptr;
    TransformComponent* root = nullptr;
    TransformComponent* child = nullptr;
    TransformComponent* grand = nullptr;
};

TEST_F(TransformTest, WorldValuesComposeThroughTheParents) {
    BuildChain();
    // child: (1,2,3) + rotate90(2 * (1,0,0)) = (1,4,3); grand: child + rotate180(2 * (1,0,0)) = (-1,4,3).
    ExpectNear(root->GetWorldPosition(), Vector3(1, 2, 3));
    // World values are built from the top down: the parent's scale applies to the local position
    // first, then its rotation, then its position is added. Turning before scaling would pass here
    // as well, because the scale is uniform.
    ExpectNear(child->GetWorldPosition(), Vector3(1, 4, 3));
    ExpectNear(grand->GetWorldPosition(), Vector3(-1, 4, 3));
    // 90 degrees from the root, 90 from the child and none of its own make 180.
    ExpectSameRotation(grand->GetWorldRotation(), RotationZ(180));
    ExpectNear(grand->GetLossyScale(), Vector3(2, 2, 2));
    // A direction takes the rotation but not the scale: the result has length 1, although the
    // lossy scale is 2.
    ExpectNear(grand->TransformDirection(Vector3(1, 0, 0)), Vector3(-1, 0, 0));

    const Matrix4x4f toWorld = grand->GetLocalToWorldMatrix();
    ExpectNear(toWorld.GetTranslation(), grand->GetWorldPosition());
    ExpectNear(toWorld.MultiplyPoint(Vector3(0, 1, 0)), Vector3(-1, 2, 3)); // 2 units along world -y
    // The same point without going through the matrix: (0, 1, 0) scaled to (0, 2, 0), turned by
    // 180 degrees to (0, -2, 0), plus (-1, 4, 3) gives (-1, 2, 3). Both ways have to agree.
    ExpectNear(grand->TransformPoint(Vector3(0, 1, 0)), Vector3(-1, 2, 3));
    // World-to-local times local-to-world has to be the identity, which checks the inverse with
    // scale, rotation and translation all in play.
    const Matrix4x4f back = MatrixMultiply(grand->GetWorldToLocalMatrix(), toWorld);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(back.Get(r, c), r == c ? 1.0f : 0.0f, kEpsilon) << r << "," << c;
    }
}

TEST_F(TransformTest, SetWorldPositionAndRotationFindsTheLocalValuesUnderTheParent) {
    BuildChain();
    // The mask is compared exactly below, so bits left over from building the chain have to go
    // first.
    grand->ClearChangedMask();
    grand->SetWorldPositionAndRotation(Vector3(5, 6, 7), RotationZ(45));
    ExpectNear(grand->GetWorldPosition(), Vector3(5, 6, 7));
    ExpectSameRotation(grand->GetWorldRotation(), RotationZ(45));
    // The parent's world rotation is 90 + 90 = 180 degrees, so 45 in the world is 45 - 180 = -135
    // under it.
    ExpectSameRotation(grand->GetLocalRotation(), RotationZ(-135));
    // This setter announces its own change, and leaves the scale out of it because the scale was
    // not touched.
    EXPECT_EQ(grand->GetChangedMask(), kTransformChangedPosition | kTransformChangedRotation);

    // A root takes the values as they are.
    root->SetWorldPositionAndRotation(Vector3(0, 0, 0), Float4::IdentityRotation());
    ExpectNear(root->GetLocalPosition(), Vector3(0, 0, 0));
}

TEST_F(TransformTest, ChangeMasksReachTheSubtreeWithTheParentBit) {
    BuildChain();
    for (TransformComponent* t : {root, child, grand})
        t->ClearChangedMask();
    // The notified transform gets the bare mask, those below it get the mask plus the parent bit,
    // and nothing travels upwards.
    child->NotifyChangedMask(kTransformChangedPosition);
    EXPECT_EQ(root->GetChangedMask(), 0u);
    EXPECT_EQ(child->GetChangedMask(), kTransformChangedPosition);
    EXPECT_EQ(grand->GetChangedMask(), kTransformChangedPosition | kTransformChangedByParent);

    grand->ClearChangedMask();
    grand->SetLocalPosition(Vector3(9, 9, 9));
    grand->SetLocalRotation(RotationZ(10));
    EXPECT_EQ(grand->GetChangedMask(), 0u) << "plain fields: the caller announces";
    grand->SetLocalScale(Vector3(3, 3, 3));
    // Setting the scale announces by itself, and with the whole mask rather than a bit for the
    // scale alone.
    EXPECT_EQ(grand->GetChangedMask(), static_cast<uint32_t>(kTransformChangedAll));

    // Animation passes its masks as numbers: a whole pose (11) from a second-phase player (16).
    for (TransformComponent* t : {root, child, grand})
        t->ClearChangedMask();
    // 11 | 16 is 27, and the check below demands that the named constants add up to the same
    // number. Renumbering them would break callers that pass plain numbers.
    child->NotifyChangedMask(11u | 16u);
    EXPECT_EQ(child->GetChangedMask(), kTransformChangedAll | kTransformChangedInSecondPhase);
    EXPECT_EQ(grand->GetChangedMask(),
              kTransformChangedAll | kTransformChangedInSecondPhase | kTransformChangedByParent);
}

TEST_F(TransformTest, HierarchyLookupsAndLoopsAreRefused) {
    BuildChain();
    EXPECT_EQ(root->FindChildByName("child"), child);
    EXPECT_EQ(root->FindChildByName("grand"), nullptr) << "direct children only";
    // A path is followed one name at a time from the starting transform. The empty path stays at
    // the start, and a step that finds no child answers null.
    EXPECT_EQ(root->FindChildByPath("child/grand"), grand);
    EXPECT_EQ(root->FindChildByPath(""), root);
    EXPECT_EQ(root->FindChildByPath("child/none"), nullptr);
    EXPECT_TRUE(grand->IsDescendantOf(root));
    // A transform counts as its own descendant.
    EXPECT_TRUE(grand->IsDescendantOf(grand));
    EXPECT_FALSE(root->IsDescendantOf(grand));
    EXPECT_FALSE(root->IsDescendantOf(nullptr));

    EXPECT_FALSE(root->SetParent(grand)) << "would close a loop";
    EXPECT_FALSE(root->SetParent(root));
    // Both refused calls must leave the old state, here no parent, as it was.
    EXPECT_EQ(root->GetParent(), nullptr);

    // Moving takes the transform out of the old parent's list and appends it to the new one, so
    // grand lands at index 1, behind child.
    ASSERT_TRUE(grand->SetParent(root));
    EXPECT_EQ(child->GetChildCount(), 0);
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(1), grand);
    // A null parent is accepted and makes the transform a root.
    ASSERT_TRUE(grand->SetParent(nullptr));
    EXPECT_EQ(root->GetChildCount(), 1);
}

TEST_F(TransformTest, DestroyingATransformLeavesNoDanglingLinks) {
    BuildChain();
    // The middle of the chain goes, so links have to be cut on both sides: the entry in the
    // parent's list and the parent reference of its child. The fixture's child pointer must not be
    // used afterwards.
    DestroyObject(child);
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_EQ(grand->GetParent(), nullptr);
}

TEST_F(TransformTest, TheStoredFormRoundTripsAndIsWhatTheSchemaSays) {
    BuildChain();
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass write(writer);
    child->VisitFields(write);
    const std::vector<uint8_t> data(writer.Data(), writer.Data() + writer.DataSize());
    // entity (8), rotation (16), position (12), scale (12), children (4 + 8), parent (8)
    EXPECT_EQ(data.size(), 68u);

    // The schema comes from the same VisitFields as the bytes, and validating one against the
    // other shows that the two passes agree on the layout.
    TypeTree tree;
    SchemaPass schema(tree, "TransformComponent");
    child->VisitFields(schema);
    ASSERT_TRUE(schema.Finish());
    EXPECT_TRUE(tree.Validate(data.data(), data.size(), false));

    auto* copy = static_cast<TransformComponent*>(
        CreateObjectOfClass(TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    BufferedReader reader;
    reader.OpenMemory(data.data(), data.size(), "transform");
    NativeReadPass read(reader);
    copy->VisitFields(read);
    EXPECT_FALSE(reader.Failed());
    ExpectNear(copy->GetLocalPosition(), Vector3(1, 0, 0));
    ExpectSameRotation(copy->GetLocalRotation(), RotationZ(90));
    // References are stored as references, not as nested objects, so the copy ends up naming the
    // live root, grand and childEntity.
    EXPECT_EQ(copy->GetParent(), root);
    ASSERT_EQ(copy->GetChildCount(), 1);
    EXPECT_EQ(copy->GetChild(0), grand);
    EXPECT_EQ(copy->GetEntity(), childEntity);
    copy->ParentRef().Set(nullptr); // the copy is no real child of root
    // grand still names child as its parent, so the list of the copy is as one-sided as its parent
    // link was.
    copy->Children().clear();

    TransformComponent* tolerant = static_cast<TransformComponent*>(
        CreateObjectOfClass(TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    // The same bytes again, this time read by following the stored type tree instead of the fixed
    // order of the fields.
    TolerantReadPass pass(tree, nullptr, data.data(), data.size(), 0, "transform");
    tolerant->VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    // Local values are what is stored: the child's own scale is 1, although the root above it
    // scales by 2.
    ExpectNear(tolerant->GetLocalScale(), Vector3(1, 1, 1));
    ExpectNear(tolerant->GetLocalPosition(), Vector3(1, 0, 0));
    EXPECT_EQ(tolerant->GetChildCount(), 1);
    tolerant->ParentRef().Set(nullptr);
    tolerant->Children().clear();
}

TEST_F(TransformTest, AddComponentOfTypeRefusesClassesThatAreNoComponents) {
    SceneEntity* entity = NewEntity("e", false);
    LogCapture capture;
    EXPECT_EQ(AddComponentOfType(entity, SceneEntity::kTypeId, 0, 0), nullptr);
    // The entry is matched by line, mode and file, so some other error in the log would not
    // satisfy the check.
    EXPECT_EQ(capture.CountAt(kAddComponentLineNotAComponent, kLogModeError, "add_component_of_type.cpp"),
              1u);
    EXPECT_EQ(entity->GetComponentCount(), 0);
    EntityComponent* added = AddComponentOfType(entity, ProbeComponent::kTypeId, 0, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetEntity(), entity);
    // The new component takes over the memory category of the entity it is added to.
    EXPECT_EQ(added->GetMemoryCategory(), entity->GetMemoryCategory());
    EXPECT_LT(added->GetId(), 0) << "a new id";
}

} // namespace

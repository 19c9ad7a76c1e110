/*
 * Tests the rigid body component: its place in the class tables, its velocity accessors and its
 * stored form. Each body is created by type id through the object factory, so registration is
 * exercised along with the class. The last test writes a disabled body, compares the bytes with
 * those of a bare enableable component, and reads them back through each kind of read pass.
 */
#include "core/entities/rigid_body_component.h"

#include <gtest/gtest.h>

#include "core/objects/class_registry.h"
#include "core/serialization/field_visitors.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/pass_drivers.h"

namespace {

using RigidBodyComponentTest = EntityTest;

RigidBodyComponent* NewBody() {
    return static_cast<RigidBodyComponent*>(
        CreateObjectOfClass(RigidBodyComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
}

TEST_F(RigidBodyComponentTest, IsABuiltInEnableableComponentOfType54) {
    EXPECT_EQ(GetClassName(54), "RigidBodyComponent");
    EXPECT_TRUE(IsDerivedFrom(RigidBodyComponent::kTypeId, EnableableComponent::kTypeId));
    RigidBodyComponent* body = NewBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetTypeId(), 54);
    EXPECT_TRUE(body->GetEnabled());
}

TEST_F(RigidBodyComponentTest, TheVelocityIsWhatCodeSet) {
    RigidBodyComponent* body = NewBody();
    EXPECT_TRUE(body->GetVelocity() == Vector3()) << "at rest until code moves it";
    body->SetVelocity(Vector3(1.0f, -2.0f, 3.5f));
    EXPECT_TRUE(body->GetVelocity() == Vector3(1.0f, -2.0f, 3.5f));
}

// The velocity is run-time state: a body stores exactly what any enableable component stores.
TEST_F(RigidBodyComponentTest, StoresOnlyTheEnableablePart) {
    RigidBodyComponent* body = NewBody();
    body->SetVelocity(Vector3(4.0f, 5.0f, 6.0f));
    body->SetEnabled(false);
    auto* plain = static_cast<EnableableComponent*>(
        CreateObjectOfClass(EnableableComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    // Both objects are disabled before writing, so the streams can differ only if the body adds
    // something of its own, such as the velocity 4, 5, 6.
    plain->SetEnabled(false);
    const auto stored = WriteWith([&](NativeWritePass& pass) { body->VisitFields(pass); });
    EXPECT_EQ(stored, WriteWith([&](NativeWritePass& pass) { plain->VisitFields(pass); }));

    const TypeTree tree =
        SchemaWith([&](SchemaPass& pass) { body->VisitFields(pass); }, "RigidBodyComponent");
    RigidBodyComponent* read = NewBody();
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        // The stored flag is false, so it is set to true before each pass; otherwise a pass that
        // left the field alone would succeed on the value read by the pass before.
        read->SetEnabled(true);
        ASSERT_TRUE(ReadWith(kind, stored, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_FALSE(read->GetEnabled());
    }
}

} // namespace

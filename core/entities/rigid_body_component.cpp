/*
 * Passes the serialization of a body component on to its EnableableComponent base, one VisitFields
 * overload per pass type. The schema and tolerant passes also visit a class-top field whose body
 * is empty, so the class shows up there by name although it stores no fields.
 */
#include "core/entities/rigid_body_component.h"

#include "core/serialization/field_visitors.h"
#include "services/serialization/empty_visit_fields.h"

LODESTAR_IMPLEMENT_CLASS(RigidBodyComponent, "RigidBodyComponent", kClassConcrete, nullptr, nullptr)

void RigidBodyComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { EmptyVisitFields(pass); });
}

// Nothing follows the base part here, so the velocity is neither written nor restored.
void RigidBodyComponent::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}

void RigidBodyComponent::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}

void RigidBodyComponent::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
}

void RigidBodyComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { EmptyVisitFields(pass); });
}

void RigidBodyComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}

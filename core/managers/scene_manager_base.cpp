/*
 * Forwards each of the six field passes to ManagerBase, which therefore comes first in every
 * stored form. Only the schema and tolerant passes add a step, a class-top field whose empty body
 * visits nothing, so the binary layout gains no bytes from this class.
 */
#include "core/managers/scene_manager_base.h"

#include "core/serialization/field_visitors.h"

LODESTAR_IMPLEMENT_CLASS(SceneManagerBase, "SceneManagerBase", kClassAbstract, nullptr, nullptr)

void SceneManagerBase::VisitFields(SchemaPass& pass) {
    ManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}

void SceneManagerBase::VisitFields(NativeReadPass& pass) {
    ManagerBase::VisitFields(pass);
}

void SceneManagerBase::VisitFields(SwappedReadPass& pass) {
    ManagerBase::VisitFields(pass);
}

void SceneManagerBase::VisitFields(NativeWritePass& pass) {
    ManagerBase::VisitFields(pass);
}

// A class-top field stored with another type name goes to the converter registered for the two.
void SceneManagerBase::VisitFields(TolerantReadPass& pass) {
    ManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}

// With no object references held at this level, only the base part can have any to remap.
void SceneManagerBase::VisitFields(ReferenceRemapPass& pass) {
    ManagerBase::VisitFields(pass);
}

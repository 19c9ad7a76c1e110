/*
 * Visits the ManagerBase part first in each pass, so base data comes before anything a derived
 * manager adds. The schema and tolerant passes then visit a class-top field under this class's
 * name, with an empty body; the other passes only forward.
 */
#include "core/managers/global_manager_base.h"

#include "core/serialization/field_visitors.h"

LODESTAR_IMPLEMENT_CLASS(GlobalManagerBase, "GlobalManagerBase", kClassAbstract, nullptr, nullptr)

void GlobalManagerBase::VisitFields(SchemaPass& pass) {
    ManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}

void GlobalManagerBase::VisitFields(NativeReadPass& pass) {
    ManagerBase::VisitFields(pass);
}

void GlobalManagerBase::VisitFields(SwappedReadPass& pass) {
    ManagerBase::VisitFields(pass);
}

// Write and read passes must stay in step: a field added here needs the same position in both
// binary reads.
void GlobalManagerBase::VisitFields(NativeWritePass& pass) {
    ManagerBase::VisitFields(pass);
}

// A class-top field stored with another type name goes to the converter registered for the two.
void GlobalManagerBase::VisitFields(TolerantReadPass& pass) {
    ManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}

void GlobalManagerBase::VisitFields(ReferenceRemapPass& pass) {
    ManagerBase::VisitFields(pass);
}

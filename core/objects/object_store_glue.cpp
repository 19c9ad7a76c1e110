/*
 * Lets the asset store create, fill and destroy objects without knowing their classes, by passing
 * each request on to the registry or to the object's virtual methods. A loaded object is created
 * and registered first, then its fields are read, and PostLoad comes last.
 */
#include "core/objects/object_store_glue.h"

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/serialization/serialization.h"

BaseObject* RegistryObjectFactory::CreateObject(TypeId typeId, ObjectId id) {
    BaseObject* object = CreateObjectOfClass(typeId, id, kMemCategoryLoadedObjects, kCreateRegisterLocked);
    // The mark makes a later DeleteObject tell the store to forget the id.
    if (object != nullptr)
        object->SetPersistent(true);
    return object;
}

void RegistryObjectFactory::DestroyObject(BaseObject* object) {
    DestroyObjectLocked(object);
}

TypeId RegistryObjectFactory::GetTypeId(const BaseObject* object) {
    return object->GetTypeId();
}

ObjectId RegistryObjectFactory::GetObjectId(const BaseObject* object) {
    return object->GetId();
}

const char* RegistryObjectFactory::GetClassName(TypeId typeId) {
    // The returned text belongs to the class record and must not be freed.
    const ClassRecord* record = IsClassRegistered(typeId);
    return record != nullptr ? record->name.c_str() : nullptr;
}

// There is one override for each pass type because a virtual function cannot be a template.
void RegistryObjectFactory::VisitFields(BaseObject* object, SchemaPass& pass) {
    object->VisitFields(pass);
}

void RegistryObjectFactory::VisitFields(BaseObject* object, NativeReadPass& pass) {
    object->VisitFields(pass);
}

void RegistryObjectFactory::VisitFields(BaseObject* object, SwappedReadPass& pass) {
    object->VisitFields(pass);
}

void RegistryObjectFactory::VisitFields(BaseObject* object, NativeWritePass& pass) {
    object->VisitFields(pass);
}

void RegistryObjectFactory::VisitFields(BaseObject* object, TolerantReadPass& pass) {
    object->VisitFields(pass);
}

namespace {
LoadConsistencyCheck gLoadConsistencyCheck = nullptr;
}

void SetLoadConsistencyCheck(LoadConsistencyCheck check) {
    gLoadConsistencyCheck = check;
}

void RegistryObjectFactory::PostLoad(BaseObject* object, bool /*reload*/) {
    // Runs first, so that PostLoad works on repaired data; with no check installed this step is
    // skipped.
    if (gLoadConsistencyCheck != nullptr)
        gLoadConsistencyCheck(object);
    object->PostLoad(kPostLoadAfterRead);
}

RegistryObjectFactory& GetRegistryObjectFactory() {
    // Never destroyed, so the pointer handed to a store stays valid through exit.
    static RegistryObjectFactory* factory = new RegistryObjectFactory();
    return *factory;
}

void InstallObjectStoreGlue(SerializedFileStore& store) {
    store.SetObjectFactory(&GetRegistryObjectFactory());
}

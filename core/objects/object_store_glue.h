#pragma once
// What the object store needs from the class registry: objects of a stored TypeId created through
// their class factory under the id the store mapped from {file id, path id}, their VisitFields for
// the passes the store runs, PostLoad after reading, and destruction of objects that could not be
// read. InstallObjectStoreGlue hands it to a store.

#include "core/memory/mem_category.h"
#include "services/asset_store/object_factory.h"

class SerializedFileStore;

// The PostLoad mode of an object whose fields were just read (loads, reloads and field copies).
inline constexpr int32_t kPostLoadAfterRead = 0;

class RegistryObjectFactory : public ObjectFactory {
public:
    // Created registered under the id (under the object lock) and marked persistent.
    BaseObject* CreateObject(TypeId typeId, ObjectId id) override;
    void DestroyObject(BaseObject* object) override;
    TypeId GetTypeId(const BaseObject* object) override;
    ObjectId GetObjectId(const BaseObject* object) override;
    const char* GetClassName(TypeId typeId) override;

    void VisitFields(BaseObject* object, SchemaPass& pass) override;
    void VisitFields(BaseObject* object, NativeReadPass& pass) override;
    void VisitFields(BaseObject* object, SwappedReadPass& pass) override;
    void VisitFields(BaseObject* object, NativeWritePass& pass) override;
    void VisitFields(BaseObject* object, TolerantReadPass& pass) override;

    // Loads and reloads both notify with mode 0.
    void PostLoad(BaseObject* object, bool reload) override;
};

// The process-wide factory, installed into the store.
// The repair that runs on every object just read, before its PostLoad (entities check their
// component lists). The class that needs it lives above this library, so it is installed at start-up.
using LoadConsistencyCheck = void (*)(BaseObject* object);
void SetLoadConsistencyCheck(LoadConsistencyCheck check);

RegistryObjectFactory& GetRegistryObjectFactory();
void InstallObjectStoreGlue(SerializedFileStore& store);

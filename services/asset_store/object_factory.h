#pragma once
// ObjectFactory: what the store needs from the class registry to bring stored objects to life. The
// registry installs one with SerializedFileStore::SetObjectFactory; the store never creates,
// destroys or visits an object any other way.

#include <cstdint>

#include "services/serialization/stored_reference.h"

class BaseObject;
class SchemaPass;
class NativeReadPass;
class SwappedReadPass;
class NativeWritePass;
class TolerantReadPass;

class ObjectFactory {
public:
    virtual ~ObjectFactory() = default;

    // A new object of the class with the given id, registered under that id; null when the class is
    // unknown or abstract.
    virtual BaseObject* CreateObject(TypeId typeId, ObjectId id) = 0;
    // Destroys an object the store created whose fields could not be read.
    virtual void DestroyObject(BaseObject* object) = 0;
    virtual TypeId GetTypeId(const BaseObject* object) = 0;
    virtual ObjectId GetObjectId(const BaseObject* object) = 0;
    // The class's registered name (the root type name of its tree); null when unknown.
    virtual const char* GetClassName(TypeId typeId) = 0;

    // The object's VisitFields for each pass the store runs.
    virtual void VisitFields(BaseObject* object, SchemaPass& pass) = 0;
    virtual void VisitFields(BaseObject* object, NativeReadPass& pass) = 0;
    virtual void VisitFields(BaseObject* object, SwappedReadPass& pass) = 0;
    virtual void VisitFields(BaseObject* object, NativeWritePass& pass) = 0;
    virtual void VisitFields(BaseObject* object, TolerantReadPass& pass) = 0;

    // After the fields were read (load and reload); reload tells them apart.
    virtual void PostLoad(BaseObject* object, bool reload) = 0;
};

#pragma once
// ObjectRef: a reference field held in one word. 0 is null; a word with bit 0 set is an unresolved
// ObjectId (the word with bit 0 cleared); any other word is the object's address. The first read
// resolves the word in place, so a reference that fails to resolve reads null from then on.
//
// Typed reference fields of other classes hold a bare ObjectId instead and resolve it with
// ObjectRef::Resolve on every use.

#include <cstdint>

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_id.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_registry.h"

// The object when its class is T or derives from it, else null: stored data can name an object of
// any class, and an object of another class must not be used as a T.
template <class T> T* ObjectAs(BaseObject* object) {
    if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), T::kTypeId))
        return nullptr;
    return static_cast<T*>(object);
}

class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(BaseObject* object) : word_(reinterpret_cast<uintptr_t>(object)) {}

    // An unresolved reference to id (0 gives null).
    static ObjectRef FromId(ObjectId id) {
        ObjectRef ref;
        ref.SetId(id);
        return ref;
    }

    // Resolves in place on first use; no object lock. The answer is written into this reference
    // after the resolution returns, which may have loaded objects: a reference that lives in a list
    // that a load can change is resolved through ResolveListEntry instead.
    BaseObject* Get() const {
        if ((word_ & 1u) == 0)
            return reinterpret_cast<BaseObject*>(word_);
        const ObjectId id = static_cast<ObjectId>(word_ & ~static_cast<uintptr_t>(1));
        BaseObject* object = nullptr;
        if (id != 0) {
            object = LookUpObjectIdMap(id);
            if (object == nullptr)
                object = FindObjectById(id);
        }
        word_ = reinterpret_cast<uintptr_t>(object);
        return object;
    }
    // The object when it is a T, else null (ObjectAs).
    template <class T> T* GetAs() const { return ObjectAs<T>(Get()); }
    BaseObject* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    void Set(BaseObject* object) { word_ = reinterpret_cast<uintptr_t>(object); }
    void SetId(ObjectId id) {
        word_ = id == 0 ? 0 : (static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u);
    }

    // The id the word names without resolving it: the tagged id, the resolved object's id, or 0.
    ObjectId GetId() const {
        if ((word_ & 1u) != 0)
            return static_cast<ObjectId>(word_ & ~static_cast<uintptr_t>(1));
        return word_ == 0 ? 0 : reinterpret_cast<const BaseObject*>(word_)->GetId();
    }
    bool IsResolved() const { return (word_ & 1u) == 0; }
    // Stores the answer of a resolution that was made on a copy of the word (ResolveListEntry).
    // Const like Get: the word caches the resolution.
    void StoreResolution(BaseObject* object) const { word_ = reinterpret_cast<uintptr_t>(object); }
    uintptr_t Word() const { return word_; }
    void SetWord(uintptr_t word) { word_ = word; }

    // The object a bare id names, or null (typed reference fields call this on every use).
    static BaseObject* Resolve(ObjectId id) { return ResolveObjectId(&id); }

private:
    mutable uintptr_t word_ = 0;
};

static_assert(sizeof(ObjectRef) == sizeof(void*), "an ObjectRef is one word");

/*
 * Keeps texts for objects by id and drops an object's entry when a lifetime callback reports its
 * destruction.
 */
#include "core/objects/pending_object_messages.h"

#include "core/objects/base_object.h"
#include "core/objects/object_registry.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"

namespace {

void OnObjectDestroyed(void* object, void* userData) {
    auto* list = static_cast<PendingObjectMessageList*>(userData);
    // The id is read from the object itself, so the callback has to come while that is still
    // possible.
    const ObjectId id = object != nullptr ? static_cast<BaseObject*>(object)->GetId() : 0;
    list->RemoveFirst(id);
}

} // namespace

void PendingObjectMessageList::Add(ObjectId id, const char* text) {
    BaseObject* object = ResolveObjectId(&id);
    const ObjectId objectId = object != nullptr ? object->GetId() : 0;
    for (const Entry& entry : entries_) {
        // The first text stays, and no second callback is registered.
        if (entry.id == objectId)
            return;
    }
    entries_.push_back(Entry{id, CoreString(text != nullptr ? text : "")});
    LifetimeCallbackRegistry& callbacks = LifetimeCallbackRegistry::Instance();
    // Select must precede Register: the callback casts its userData to this list.
    callbacks.Select(this);
    callbacks.Register(object, &OnObjectDestroyed);
}

void PendingObjectMessageList::RemoveFirst(ObjectId id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->id == id) {
            // Erasing invalidates the iterator, so the loop ends here.
            entries_.erase(it);
            return;
        }
    }
}

PendingObjectMessageList& PendingObjectMessages() {
    static PendingObjectMessageList* list = new PendingObjectMessageList();
    return *list;
}

#pragma once
// EntityComponent (TypeId 2): a behaviour attached to one SceneEntity. The component keeps a
// reference back to its entity (null when detached); the entity keeps the ordered list of its
// components.
//
// Stored form (no version), inside the class-top field in the schema and tolerant passes:
//   entity: reference to the owning SceneEntity, schema flags 0x10041; binary form the stored
//   reference (file id, path id). Left out in every pass whose transfer flags hold 0x4000.

#include <cstdint>

#include "core/memory/mem_category.h"
#include "core/messages/message_data.h"
#include "core/objects/class_registration.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_ref.h"

class MessageKind;
class SceneEntity;

// Where the entity code reports from: every entity and component report carries this file name.
inline constexpr const char* kSceneEntitySourceName = "scene_entity.cpp";
// The factories of entities and components tag their allocations with this header and a line.
inline constexpr const char* kEntityComponentHeaderName = "entity_component.h";
inline constexpr int kEntityComponentFactoryLine = 314;
inline constexpr int kSceneEntityFactoryLine = 89;

class EntityComponent : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(EntityComponent, ExtendedObject, 2)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    EntityComponent(MemCategory category, int32_t creationMode);
    // Drops the lifetime callbacks registered for the component first, then leaves the list of the
    // entity it names (DestroyComponent also deactivates it and updates the entity's event mask).
    ~EntityComponent() override;

    // The entity's name when attached, else the class name.
    const char* GetName() const override;
    // Renames the entity; nothing when detached.
    void SetName(const char* name) override;

    // Virtual operations the entity calls, in slot order.
    // The events this component wants from its entity; the entity ORs them together.
    virtual uint32_t GetEventMask() const;
    // The OR of the entity's component masks changed.
    virtual void OnEntityEventMaskChanged(uint32_t mask);
    // The entity is about to go away.
    virtual void OnEntityDestroying();
    // The entity stopped counting as active.
    virtual void Deactivate(int32_t mode);

    // Whether the component runs that script asset; only script components ever do.
    virtual bool RunsScript(const BaseObject* script) const;

    // Load-time repair: makes sure the entity the component names lists it. Derived classes call it
    // first.
    virtual void CheckConsistency();

    // The owning entity (resolved in place), or null.
    SceneEntity* GetEntity() const;
    void SetEntity(SceneEntity* entity);
    ObjectRef& EntityRef() { return entity_; }
    const ObjectRef& EntityRef() const { return entity_; }

    // Removes this component's entries from its entity's list (order kept; entries are compared
    // without resolving any) and clears the back reference; the entity's event mask is not
    // updated.
    void DetachFromEntity();

    // SceneEntity::SendMessageToComponents on the entity when attached.
    void SendMessageToEntity(const MessageKind& kind, MessageData& data);
    void SendMessageToEntity(const MessageKind& kind);

private:
    ObjectRef entity_;
};

static_assert(sizeof(void*) != 4 || sizeof(EntityComponent) == 32, "a component adds one word to BaseObject");

// The 29-character note left for a component that no entity owns after loading.
inline constexpr const char* kDetachedComponentNote = "Component is not on an entity";
static_assert(sizeof("Component is not on an entity") - 1 == 29, "the note is 29 characters");

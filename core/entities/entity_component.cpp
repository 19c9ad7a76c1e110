/*
 * Maintains the link between a component and its entity, which has two sides: entity_ here and an
 * entry in the entity's list. SetEntity changes only the component's side, DetachFromEntity clears
 * both, and CheckConsistency restores a missing list entry from entity_. Naming and messages are
 * forwarded to the entity when there is one. The field passes add only the back reference to what
 * the base class visits.
 */
#include "core/entities/entity_component.h"

#include "core/entities/enableable_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_ref_visitors.h"
#include "core/objects/pending_object_messages.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"
#include "services/log/log_service.h"

LODESTAR_IMPLEMENT_CLASS_AT(EntityComponent, "EntityComponent", kClassConcrete, nullptr, nullptr,
                            kEntityComponentHeaderName, kEntityComponentFactoryLine)

namespace {
constexpr const char* kEntityFieldName = "entity";
} // namespace

EntityComponent::EntityComponent(MemCategory category, int32_t creationMode)
    : ExtendedObject(category, creationMode) {}

EntityComponent::~EntityComponent() {
    LifetimeCallbackRegistry& callbacks = LifetimeCallbackRegistry::Instance();
    // Unregister takes no argument, so Select has to name this component first.
    callbacks.Select(this);
    callbacks.Unregister();
    // An attached component leaves its entity's list, so that no entry outlives it. Only a resolved
    // back reference is followed: an unresolved one would load the entity during destruction.
    if (entity_.IsResolved()) {
        if (auto* entity = entity_.GetAs<SceneEntity>())
            entity->RemoveEntriesNaming(this);
    }
}

const char* EntityComponent::GetName() const {
    if (SceneEntity* entity = GetEntity())
        return entity->GetName();
    return GetClassName(this).c_str();
}

void EntityComponent::SetName(const char* name) {
    if (SceneEntity* entity = GetEntity())
        entity->SetName(name);
}

// Zero adds nothing when the entity ORs the masks together, so a component asks for events only by
// overriding this.
uint32_t EntityComponent::GetEventMask() const {
    return 0;
}

void EntityComponent::OnEntityEventMaskChanged(uint32_t /*mask*/) {}

void EntityComponent::OnEntityDestroying() {}

void EntityComponent::Deactivate(int32_t /*mode*/) {}

SceneEntity* EntityComponent::GetEntity() const {
    return entity_.GetAs<SceneEntity>();
}

void EntityComponent::SetEntity(SceneEntity* entity) {
    entity_.Set(entity);
}

void EntityComponent::DetachFromEntity() {
    SceneEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    entity->RemoveEntriesNaming(this);
    // Both sides have to go. With entity_ still set, the next CheckConsistency would find the
    // component unlisted and add it back to the entity.
    entity_.Set(nullptr);
}

void EntityComponent::SendMessageToEntity(const MessageKind& kind, MessageData& data) {
    if (SceneEntity* entity = GetEntity())
        entity->SendMessageToComponents(kind, data);
}

void EntityComponent::SendMessageToEntity(const MessageKind& kind) {
    MessageData empty;
    SendMessageToEntity(kind, empty);
}

bool EntityComponent::RunsScript(const BaseObject* /*script*/) const {
    return false;
}

// Settles the owner first and the list second. An owner of the wrong class is dropped, an entity
// that lacks this component gets it added, and a component left without an entity may get a note
// at the end.
void EntityComponent::CheckConsistency() {
    BaseObject* owner = entity_.Get();
    // The owner is fetched as a plain object so that its class can be tested here; the static_cast
    // further down depends on this test.
    if (owner != nullptr && !IsDerivedFrom(owner->GetTypeId(), SceneEntity::kTypeId)) {
        // A back reference to an object that is no entity cannot be followed: the component is
        // treated as detached.
        entity_.Set(nullptr);
        // Clearing the local as well skips the list repair, so control goes on to the check for a
        // detached component.
        owner = nullptr;
    }
    if (owner != nullptr) {
        auto* entity = static_cast<SceneEntity*>(owner);
        // Index 0 is a valid position, so only a negative result means the entity does not list
        // this component. When it is listed, both sides agree and nothing is left to do.
        if (entity->FindComponentIndex(this) >= 0)
            return;
        const std::string text = FormatToString(
            "Component '%s' names entity '%s', which does not list it; it is added to the entity",
            GetClassName(this).c_str(), entity->GetName());
        LogMessageForObject(text.c_str(), 0, kSceneEntitySourceName, kComponentLineNotListed, kLogModeError,
                            entity->GetId());
        entity->AddComponent(this);
    }
    // Components derived from EnableableComponent leave here, so they get no note even when
    // detached.
    if (IsDerivedFrom(GetTypeId(), EnableableComponent::kTypeId))
        return;
    // The entity is asked for again instead of using owner, so the answer reflects any repair made
    // above. The note is filed under this component's id.
    if (GetEntity() == nullptr)
        PendingObjectMessages().Add(GetId(), kDetachedComponentNote);
}

// The back reference is the only field, and owner back references are left out under 0x4000.

void EntityComponent::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        // The test sits inside the class-top visit, so the class-top field is still visited when
        // the reference is left out.
        if (!pass.SkipsOwnerBackReferences())
            VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_,
                           kReferenceFieldFlags);
    });
}

void EntityComponent::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    // This has to match the test in the write pass. If data written without the reference were
    // read with it, the bytes that follow would be taken for the reference. When skipped, entity_
    // keeps the value it had.
    if (!pass.SkipsOwnerBackReferences())
        VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_);
}

void EntityComponent::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    if (!pass.SkipsOwnerBackReferences())
        VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_);
}

void EntityComponent::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    if (!pass.SkipsOwnerBackReferences())
        VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_);
}

void EntityComponent::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        if (!pass.SkipsOwnerBackReferences())
            VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_);
    });
}

void EntityComponent::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
    // When owner back references are skipped, remapping passes over entity_ and leaves it as it
    // is.
    if (!pass.SkipsOwnerBackReferences())
        VisitObjectRef(pass, kEntityFieldName, ReferenceTypeNameOf<SceneEntity>(), entity_,
                       kReferenceFieldFlags);
}

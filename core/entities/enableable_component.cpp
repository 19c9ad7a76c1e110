/*
 * Keeps addedToManager_ in step with whether the component is enabled on an active entity.
 * SetEnabled, OnPostLoad and OnDeactivate lead to EnsureAdded or EnsureRemoved, which call a hook
 * only when the flag has to change. The field passes carry the enabled byte but not the added
 * state, which OnPostLoad works out again.
 */
#include "core/entities/enableable_component.h"

#include "core/entities/scene_entity.h"
#include "core/serialization/field_visitors.h"

LODESTAR_IMPLEMENT_CLASS(EnableableComponent, "EnableableComponent", kClassConcrete, nullptr, nullptr)

namespace {
constexpr const char* kEnabledFieldName = "enabled";
} // namespace

EnableableComponent::EnableableComponent(MemCategory category, int32_t creationMode)
    : EntityComponent(category, creationMode), isEnabled_(1), secondByte_(0), addedToManager_(0) {}

void EnableableComponent::SetEnabled(bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (value == isEnabled_)
        return;
    // The flag is stored before the call because OnEnabledChanged asks ShouldRun, which reads it.
    // In the other order, enabling would still find 0 and end in EnsureRemoved.
    isEnabled_ = value;
    OnEnabledChanged(enabled);
}

bool EnableableComponent::ShouldRun() {
    if (isEnabled_ == 0)
        return false;
    SceneEntity* entity = GetEntity();
    return entity != nullptr && entity->IsActive();
}

void EnableableComponent::EnsureAdded() {
    if (addedToManager_ != 0)
        return;
    // Set before the hook runs, so a hook that leads back here returns at once instead of adding
    // twice.
    addedToManager_ = 1;
    AddToManager();
}

void EnableableComponent::EnsureRemoved() {
    if (addedToManager_ == 0)
        return;
    addedToManager_ = 0;
    RemoveFromManager();
}

void EnableableComponent::OnEnabledChanged(bool enabled) {
    // Enabling on an inactive entity takes the else branch, which does nothing if the component
    // was not added. OnPostLoad adds it once the entity is active.
    if (enabled && ShouldRun())
        EnsureAdded();
    else
        EnsureRemoved();
}

void EnableableComponent::AddToManager() {}

void EnableableComponent::RemoveFromManager() {}

void EnableableComponent::OnPostLoad(int32_t /*mode*/) {
    if (ShouldRun())
        EnsureAdded();
    else
        EnsureRemoved();
}

void EnableableComponent::OnDeactivate(int32_t /*mode*/) {
    EnsureRemoved();
}

// The enabled byte, aligned after it like every run of 1-byte fields.

void EnableableComponent::VisitFields(SchemaPass& pass) {
    EntityComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, kEnabledFieldName, kTypeNameBool, &isEnabled_, 1);
        pass.Align();
    });
}

void EnableableComponent::VisitFields(NativeReadPass& pass) {
    EntityComponent::VisitFields(pass);
    // Reading fills the byte directly, without SetEnabled, so no hook runs until OnPostLoad.
    pass.Read(isEnabled_);
    pass.Align();
}

void EnableableComponent::VisitFields(SwappedReadPass& pass) {
    EntityComponent::VisitFields(pass);
    pass.Read(isEnabled_);
    pass.Align();
}

void EnableableComponent::VisitFields(NativeWritePass& pass) {
    EntityComponent::VisitFields(pass);
    pass.Write(isEnabled_);
    pass.Align();
}

void EnableableComponent::VisitFields(TolerantReadPass& pass) {
    EntityComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this,
                  [&] { pass.VisitFlag(&isEnabled_, kEnabledFieldName, kTypeNameBool, 0); });
}

void EnableableComponent::VisitFields(ReferenceRemapPass& pass) {
    EntityComponent::VisitFields(pass);
}

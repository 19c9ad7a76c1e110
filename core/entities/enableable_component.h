#pragma once
// EnableableComponent (TypeId 8): a component that can be switched on and off. An enabled component
// of an active entity is "added to its manager" (AddToManager, the hook through which derived
// classes join the per-frame lists of their managers); disabling it, deactivating its entity or a
// post-load that finds it should not run takes it out again (RemoveFromManager). The hooks run only
// on a change, so a derived class is never added twice.
//
// Stored form (no version), after the EntityComponent part, inside the class-top field in the
// schema and tolerant passes:
//   enabled: 1 byte, then 4-byte alignment.
//
// Derived classes call this class's destructor, VisitFields members, registration and post-load
// hook (OnPostLoad) first.

#include <cstdint>

#include "core/entities/entity_component.h"

class EnableableComponent : public EntityComponent {
    LODESTAR_DECLARE_CLASS(EnableableComponent, EntityComponent, 8)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    EnableableComponent(MemCategory category, int32_t creationMode);
    ~EnableableComponent() override = default;

    bool GetEnabled() const { return isEnabled_ != 0; }
    // Stores the flag and, when it changed, calls OnEnabledChanged.
    void SetEnabled(bool enabled);
    // The second byte: kept and accessed, with no meaning to this class.
    uint8_t GetSecondByte() const { return secondByte_; }
    void SetSecondByte(uint8_t value) { secondByte_ = value; }

    // Virtual operation after those of EntityComponent: the enabled flag changed (or the component
    // is being restarted). Adds to the manager when enabled on an active entity, removes otherwise.
    virtual void OnEnabledChanged(bool enabled);
    // Enable and disable hooks for derived classes; the defaults do nothing.
    virtual void AddToManager();
    virtual void RemoveFromManager();

    // The post-load and activation hook: added when enabled and the entity is active, removed
    // otherwise. Derived post-load hooks call it first.
    void OnPostLoad(int32_t mode);
    // The deactivation hook: removed from the manager. Derived hooks call it.
    virtual void OnDeactivate(int32_t mode);
    bool IsAddedToManager() const { return addedToManager_ != 0; }

    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void Deactivate(int32_t mode) override { OnDeactivate(mode); }

    // The two passes of a per-frame update, for components their manager drives every frame (sound
    // listeners, emitters, reverb regions, effect filters): the manager calls the first pass of all
    // its components, then later in the frame the second. A component does its work in the pass
    // that suits it (after physics, or after everything else has moved). The defaults do nothing.
    virtual void UpdateComponent() {}
    virtual void UpdateComponentSecondPhase() {}

protected:
    // Whether the component should be in its manager now: enabled, on an active entity.
    bool ShouldRun();
    void EnsureAdded();
    void EnsureRemoved();

private:
    uint8_t isEnabled_;
    uint8_t secondByte_;
    uint8_t addedToManager_;
};

static_assert(sizeof(void*) != 4 || sizeof(EnableableComponent) == 36,
              "the enabled byte and the second byte follow the component part");

#pragma once
// Registered test components that record what the entity code does to them, and the fixture that
// creates entities and destroys every object afterwards. The class tables and the message table are
// built once for the whole executable (a test environment), with handlers for the two messages the
// entity sends.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/entities/enableable_component.h"
#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"

// Everything the test components saw, as "name:event" texts, in order.
std::vector<std::string>& EntityEvents();

// An enableable component that records its post-loads, deactivations, manager hooks, event-mask
// notices and messages.
class ProbeComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(ProbeComponent, EnableableComponent, 60)

public:
    ProbeComponent(MemCategory category, int32_t mode) : EnableableComponent(category, mode) {}

    void PostLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void OnEnabledChanged(bool enabled) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    uint32_t GetEventMask() const override { return eventMask; }
    void OnEntityEventMaskChanged(uint32_t mask) override;
    void OnEntityDestroying() override;

    // Records "label:event" and then runs the hook, when there is one, with the event.
    void Note(const std::string& event);

    std::string label = "probe";
    uint32_t eventMask = 0;
    // Starts a second activation walk of its entity from inside the first one.
    bool reenterOnDeactivate = false;
    // Runs after each event the probe records, and after the two messages as "added" and
    // "layerOrTag".
    std::function<void(const std::string& event)> hook;
};

// A plain component (not enableable) that records its post-loads and deactivations.
class PlainComponent : public EntityComponent {
    LODESTAR_DECLARE_CLASS(PlainComponent, EntityComponent, 61)

public:
    PlainComponent(MemCategory category, int32_t mode) : EntityComponent(category, mode) {}
    void PostLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    uint32_t GetEventMask() const override { return eventMask; }

    std::string label = "plain";
    uint32_t eventMask = 0;
};

// An enableable component whose memory past the enableable part holds a small even word in every
// slot, so that reading it as the fields of a larger class (a transform's parent reference) gives
// the address of nothing: using it as that class crashes at once instead of reading whatever
// follows the object.
class PaddedEnableable : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(PaddedEnableable, EnableableComponent, 63)

public:
    static constexpr uintptr_t kPadding = 0x10;
    PaddedEnableable(MemCategory category, int32_t mode) : EnableableComponent(category, mode) {
        for (uintptr_t& word : padding)
            word = kPadding;
    }
    uintptr_t padding[32];
};

// A class derived from the transform, for the exact and derived queries.
class DerivedTransform : public TransformComponent {
    LODESTAR_DECLARE_CLASS(DerivedTransform, TransformComponent, 62)

public:
    DerivedTransform(MemCategory category, int32_t mode) : TransformComponent(category, mode) {}
};

class EntityTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A registered entity with the name and, when asked, a transform.
    SceneEntity* NewEntity(const char* name, bool withTransform = true);
    template <class T> T* NewComponent(const char* label, ObjectId id = 0) {
        auto* component = static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, id, kMemCategoryGlobalNew, kCreateRegisterLocked));
        component->label = label;
        return component;
    }
    // child's transform moves under parent's.
    static void Parent(SceneEntity* child, SceneEntity* parent);
};

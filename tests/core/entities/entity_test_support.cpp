/*
 * Gives the entity tests component classes that write down what happens to them, and a fixture
 * that makes and clears away their objects. Message handlers and overridden component methods
 * append "label:event" lines to one list shared by the whole process, which tests read to check
 * calls and their order. A global environment registers the classes and handlers once, before the
 * first test, and object creation depends on that.
 */
#include "tests/core/entities/entity_test_support.h"

#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/asset_store.h"
#include "tests/support/live_objects.h"

LODESTAR_IMPLEMENT_CLASS(ProbeComponent, "ProbeComponent", kClassConcrete, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(PlainComponent, "PlainComponent", kClassConcrete, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(DerivedTransform, "DerivedTransform", kClassConcrete, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(PaddedEnableable, "PaddedEnableable", kClassConcrete, nullptr, nullptr)

std::vector<std::string>& EntityEvents() {
    // Built on first use, so it exists whichever source file asks for it first.
    static std::vector<std::string> events;
    return events;
}

namespace {

void Record(const std::string& label, const std::string& event) {
    EntityEvents().push_back(label + ":" + event);
}

// Compares exact type ids, so the casts are valid; an object of another class, such as a
// transform, is labelled "?".
std::string LabelOf(BaseObject* receiver) {
    if (receiver->GetTypeId() == ProbeComponent::kTypeId)
        return static_cast<ProbeComponent*>(receiver)->label;
    if (receiver->GetTypeId() == PlainComponent::kTypeId)
        return static_cast<PlainComponent*>(receiver)->label;
    return "?";
}

// A probe "a" told of a plain component "b" records "a:added b". The parameter type is checked
// before the pointer is taken from the data.
int32_t OnComponentAdded(BaseObject* receiver, int32_t, MessageData* data) {
    std::string added = "?";
    if (data->parameterType == kMessageParameterComponent)
        added = LabelOf(data->PointerValue<BaseObject>());
    Record(LabelOf(receiver), "added " + added);
    if (receiver->GetTypeId() == ProbeComponent::kTypeId) {
        auto* probe = static_cast<ProbeComponent*>(receiver);
        if (probe->hook)
            probe->hook("added");
    }
    return 1;
}

int32_t OnLayerOrTagChanged(BaseObject* receiver, int32_t, MessageData* data) {
    Record(LabelOf(receiver), "layerOrTag " + std::to_string(data->parameterType));
    if (receiver->GetTypeId() == ProbeComponent::kTypeId) {
        auto* probe = static_cast<ProbeComponent*>(receiver);
        if (probe->hook)
            probe->hook("layerOrTag");
    }
    return 1;
}

class EntityClassEnvironment : public testing::Environment {
public:
    void SetUp() override {
        RegisterBuiltinClasses();
        // The entity classes, as the built-in class list will hold them.
        SceneEntity::InitSceneEntityClass();
        EntityComponent::InitEntityComponentClass();
        EnableableComponent::InitEnableableComponentClass();
        TransformComponent::InitTransformComponentClass();
        ProbeComponent::InitProbeComponentClass();
        PlainComponent::InitPlainComponentClass();
        DerivedTransform::InitDerivedTransformClass();
        PaddedEnableable::InitPaddedEnableableClass();
        BuildClassTables();
        MessageDispatchTable& table = MessageDispatchTable::Global();
        table.Initialize();
        for (TypeId typeId : {ProbeComponent::kTypeId, PlainComponent::kTypeId})
            table.RegisterHandler(typeId, ComponentAddedMessage, &OnComponentAdded,
                                  kMessageParameterComponent);
        // PlainComponent gets no handler for this message, so just probes record a layer or tag
        // change.
        table.RegisterHandler(ProbeComponent::kTypeId, LayerOrTagChangedMessage, &OnLayerOrTagChanged, 0);
        table.Build();
    }
};

// Initialised before main, so the environment is in place when the tests start; googletest owns
// and deletes it.
const testing::Environment* const gEntityClasses =
    testing::AddGlobalTestEnvironment(new EntityClassEnvironment);

} // namespace

// The event is recorded before the hook runs, so the hook finds it in the list and whatever it
// triggers comes later. An empty hook must be skipped, as calling it would throw.
void ProbeComponent::Note(const std::string& event) {
    Record(label, event);
    if (hook)
        hook(event);
}

void ProbeComponent::PostLoad(int32_t mode) {
    Note("postLoad " + std::to_string(mode));
    EnableableComponent::PostLoad(mode);
}

void ProbeComponent::Deactivate(int32_t mode) {
    Note("deactivate " + std::to_string(mode));
    // Runs activation again from inside the deactivation, before the base class has done its part.
    if (reenterOnDeactivate && GetEntity() != nullptr)
        GetEntity()->RunActivation(0);
    EnableableComponent::Deactivate(mode);
}

void ProbeComponent::OnEnabledChanged(bool enabled) {
    Note(enabled ? "enabled" : "disabled");
    EnableableComponent::OnEnabledChanged(enabled);
}

void ProbeComponent::AddToManager() {
    Note("addToManager");
}

void ProbeComponent::RemoveFromManager() {
    Note("removeFromManager");
}

void ProbeComponent::OnEntityEventMaskChanged(uint32_t mask) {
    Note("mask " + std::to_string(mask));
}

void ProbeComponent::OnEntityDestroying() {
    Note("destroying");
}

void PlainComponent::PostLoad(int32_t mode) {
    Record(label, "postLoad " + std::to_string(mode));
}

void PlainComponent::Deactivate(int32_t mode) {
    Record(label, "deactivate " + std::to_string(mode));
}

void EntityTest::SetUp() {
    EntityEvents().clear();
}

// The store is dropped first because it may be a member of the test and must not be asked for
// objects during destruction. Events are cleared last, since destruction can record more.
void EntityTest::TearDown() {
    SetCurrentObjectStore(nullptr);
    DestroyEveryLiveObject();
    EntityEvents().clear();
}

// The caller does not free the entity; TearDown destroys it with the other live objects.
SceneEntity* EntityTest::NewEntity(const char* name, bool withTransform) {
    auto* entity = static_cast<SceneEntity*>(
        CreateObjectOfClass(SceneEntity::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    entity->SetName(name);
    if (withTransform)
        entity->AddComponent(static_cast<EntityComponent*>(CreateObjectOfClass(
            TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked)));
    return entity;
}

void EntityTest::Parent(SceneEntity* child, SceneEntity* parent) {
    // Both entities need a transform. A failed assertion leaves this helper, but the calling test
    // goes on.
    ASSERT_TRUE(child->GetTransform()->SetParent(parent->GetTransform()));
}

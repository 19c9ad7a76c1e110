#include "core/entities/scene_entity.h"

#include <string>

#include "core/entities/add_component_of_type.h"
#include "core/entities/enableable_component.h"
#include "core/entities/entity_component.h"
#include "core/entities/transform_component.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/activation_queue/activation_queue.h"
#include "services/log/log_service.h"

LODESTAR_IMPLEMENT_CLASS_AT(SceneEntity, "SceneEntity", kClassConcrete, nullptr, nullptr,
                            kEntityComponentHeaderName, kSceneEntityFactoryLine)

namespace {

EntityChangedCallback gEntityChangedCallback = nullptr;
GlobalNotifyCallback gGlobalNotifyCallback = nullptr;

constexpr const char* kComponentsFieldName = "components";
constexpr const char* kComponentTypeIdFieldName = "typeId";
constexpr const char* kComponentFieldName = "component";
constexpr const char* kLayerFieldName = "layer";
constexpr const char* kNameFieldName = "name";
constexpr const char* kTagFieldName = "tag";
constexpr const char* kIsActiveFieldName = "isActive";

// A stored entry: TypeId, file id, path id.
constexpr uint32_t kStoredComponentEntrySize = 12;

uintptr_t TaggedWord(ObjectId id) {
    return static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u;
}

void FireEntityChanged(SceneEntity* entity) {
    if (gEntityChangedCallback != nullptr)
        gEntityChangedCallback(entity);
}

void ReportForEntity(const SceneEntity* entity, int line, const std::string& text) {
    LogMessageForObject(text.c_str(), 0, kSceneEntitySourceName, line, kLogModeError, entity->GetId());
}

// An exactly sized list of count empty entries (capacity equal to the count).
ComponentList MakeExactList(uint32_t count) {
    ComponentList list{CategoryStlAllocator<ComponentEntry>(kMemCategorySceneHierarchy)};
    list.reserve(count);
    list.resize(count);
    return list;
}

} // namespace

SceneEntity::SceneEntity(MemCategory category, int32_t creationMode)
    : ExtendedObject(category, creationMode),
      components_(CategoryStlAllocator<ComponentEntry>(kMemCategorySceneHierarchy)), layer_(0), tag_(0),
      isActive_(0), activeCache_(kActiveCacheUnknown), isDestroying_(0), inActivationWalk_(0), eventMask_(0),
      name_(CategoryStlAllocator<char>(kMemCategoryString)) {
    activeListNode_.owner = this;
}

SceneEntity::~SceneEntity() {
    IntrusiveList::Unlink(&activeListNode_);
    CoreString().swap(name_);
    ComponentList().swap(components_);
}

ActiveEntityListPair& SceneEntity::ActiveEntityLists() {
    // Never destroyed: entities may still unlink themselves while statics go away at exit.
    static ActiveEntityListPair* lists = new ActiveEntityListPair();
    return *lists;
}

IntrusiveList& SceneEntity::ActiveListForTag() const {
    ActiveEntityListPair& lists = ActiveEntityLists();
    return tag_ != 0 ? lists.tagged : lists.untagged;
}

bool SceneEntity::IsActivationBlocked() const {
    return isDestroying_ != 0;
}

// ---------------------------------------------------------------------------------------------
// Component list.

void SceneEntity::AddComponent(EntityComponent* component) {
    if (component == nullptr)
        return;
    components_.push_back(ComponentEntry{component->GetTypeId(), ObjectRef(component)});
    component->SetHideFlags(GetHideFlags());
    component->SetEntity(this);
    component->PostLoad(IsActive() ? kPostLoadActivated : 0);
    MessageData data = MessageData::FromPointer(kMessageParameterComponent, component);
    SendMessageToComponents(ComponentAddedMessage, data);
    UpdateEventMask();
}

void SceneEntity::AttachComponent(EntityComponent* component) {
    if (component == nullptr)
        return;
    components_.push_back(ComponentEntry{component->GetTypeId(), ObjectRef(component)});
    component->SetEntity(this);
}

void SceneEntity::EraseEntry(uint32_t index) {
    components_.erase(components_.begin() + index);
}

void SceneEntity::RemoveComponentAt(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return;
    EntityComponent* component = components_[static_cast<uint32_t>(index)].component.GetAs<EntityComponent>();
    EraseEntry(static_cast<uint32_t>(index));
    if (component != nullptr)
        component->SetEntity(nullptr);
    UpdateEventMask();
}

int32_t SceneEntity::FindComponentIndex(const BaseObject* component) const {
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (components_[i].component.Get() == component)
            return static_cast<int32_t>(i);
    }
    return -1;
}

EntityComponent* SceneEntity::GetComponentAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return nullptr;
    return components_[static_cast<uint32_t>(index)].component.GetAs<EntityComponent>();
}

TypeId SceneEntity::GetComponentTypeIdAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return -1;
    return components_[static_cast<uint32_t>(index)].typeId;
}

void SceneEntity::SwapComponents(int32_t i, int32_t j) {
    const uint32_t count = static_cast<uint32_t>(components_.size());
    if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= count || static_cast<uint32_t>(j) >= count)
        return;
    std::swap(components_[static_cast<uint32_t>(i)], components_[static_cast<uint32_t>(j)]);
    const int32_t swapped[2] = {i, j};
    for (int k = 0; k < (i == j ? 1 : 2); ++k) {
        BaseObject* object = components_[static_cast<uint32_t>(swapped[k])].component.Get();
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), EnableableComponent::kTypeId))
            continue;
        auto* enableable = static_cast<EnableableComponent*>(object);
        if (!enableable->GetEnabled())
            continue;
        // Restarted, so that whatever depends on the component order is rebuilt.
        enableable->OnEnabledChanged(false);
        enableable->OnEnabledChanged(true);
    }
}

void SceneEntity::MoveComponent(int32_t from, int32_t to) {
    const uint32_t count = static_cast<uint32_t>(components_.size());
    if (from < 0 || to < 0 || static_cast<uint32_t>(from) >= count || static_cast<uint32_t>(to) >= count ||
        from == to)
        return;
    const ComponentEntry entry = components_[static_cast<uint32_t>(from)];
    components_.erase(components_.begin() + from);
    components_.insert(components_.begin() + to, entry);
}

void SceneEntity::SetComponentEntryById(ObjectId id, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return;
    BaseObject* object = ObjectRef::Resolve(id);
    if (object == nullptr)
        return; // no class to record
    ComponentEntry& entry = components_[static_cast<uint32_t>(index)];
    entry.typeId = object->GetTypeId();
    entry.component.SetWord(TaggedWord(id));
}

EntityComponent* SceneEntity::QueryComponent(TypeId typeId) const {
    for (const ComponentEntry& entry : components_) {
        if (entry.typeId == typeId)
            return entry.component.GetAs<EntityComponent>();
    }
    return nullptr;
}

EntityComponent* SceneEntity::QueryComponentDerivedFrom(TypeId typeId) const {
    for (const ComponentEntry& entry : components_) {
        if (IsDerivedFrom(entry.typeId, typeId))
            return entry.component.GetAs<EntityComponent>();
    }
    return nullptr;
}

int32_t SceneEntity::CountComponentsOfClass(TypeId typeId) const {
    int32_t count = 0;
    for (const ComponentEntry& entry : components_) {
        if (IsDerivedFrom(entry.typeId, typeId))
            ++count;
    }
    return count;
}

TransformComponent* SceneEntity::GetTransform() const {
    return static_cast<TransformComponent*>(QueryComponent(TransformComponent::kTypeId));
}

// ---------------------------------------------------------------------------------------------
// Entity state.

void SceneEntity::SetName(const char* name) {
    name_ = name != nullptr ? name : "";
    FireEntityChanged(this);
}

void SceneEntity::SetHideFlags(uint32_t hideFlags) {
    ExtendedObject::SetHideFlags(hideFlags & kHideFlagsMask);
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (BaseObject* component = components_[i].component.Get())
            component->SetHideFlags(hideFlags);
    }
}

void SceneEntity::SetLayer(int32_t layer) {
    // Negative layers are refused as well: a layer is a bit number of the 32-bit layer masks.
    if (static_cast<uint32_t>(layer) >= static_cast<uint32_t>(kLayerCount)) {
        const std::string text =
            FormatToString("Cannot set layer %d on entity '%s': a layer must be between 0 and %d", layer,
                           GetName(), kLayerCount - 1);
        LogMessage(text.c_str(), 0, kSceneEntitySourceName, kEntityLineLayerOutOfRange, kLogModeError, 0, 0);
        return;
    }
    layer_ = layer;
    MessageData empty;
    SendMessageToComponents(LayerOrTagChangedMessage, empty);
}

void SceneEntity::SetTag(uint16_t tag) {
    tag_ = tag;
    UpdateActiveListMembership();
    MessageData empty;
    SendMessageToComponents(LayerOrTagChangedMessage, empty);
}

void SceneEntity::Reset() {
    layer_ = 0;
    tag_ = 0;
}

void SceneEntity::UpdateEventMask() {
    const uint32_t oldMask = eventMask_;
    eventMask_ = 0;
    if (isDestroying_ != 0)
        return;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (auto* component = components_[i].component.GetAs<EntityComponent>())
            mask |= component->GetEventMask();
    }
    eventMask_ = mask;
    if (mask == oldMask)
        return;
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (auto* component = components_[i].component.GetAs<EntityComponent>())
            component->OnEntityEventMaskChanged(mask);
    }
}

// ---------------------------------------------------------------------------------------------
// Activation.

bool SceneEntity::IsActive() {
    if (activeCache_ != kActiveCacheUnknown)
        return activeCache_ != 0;
    const bool own = isActive_ != 0 && !IsPersistent() && !IsActivationBlocked();
    activeCache_ = own ? 1 : 0;
    TransformComponent* transform = GetTransform();
    if (transform == nullptr)
        return activeCache_ != 0;
    TransformComponent* parent = transform->GetParent();
    if (parent == nullptr)
        return activeCache_ != 0;
    SceneEntity* parentEntity = parent->GetEntity();
    activeCache_ = (own && parentEntity != nullptr && parentEntity->IsActive()) ? 1 : 0;
    return activeCache_ != 0;
}

bool SceneEntity::IsActiveInHierarchyUncached() const {
    TransformComponent* transform = GetTransform();
    TransformComponent* parent = transform != nullptr ? transform->GetParent() : nullptr;
    if (parent == nullptr)
        return isActive_ != 0;
    if (isActive_ == 0)
        return false;
    SceneEntity* parentEntity = parent->GetEntity();
    return parentEntity != nullptr && parentEntity->IsActiveInHierarchyUncached();
}

void SceneEntity::SetActiveRecursively(bool value) {
    if (TransformComponent* transform = GetTransform()) {
        TransformChildList& children = transform->Children();
        for (uint32_t i = 0; i < children.size(); ++i) {
            auto* child = children[i].GetAs<TransformComponent>();
            SceneEntity* childEntity = child != nullptr ? child->GetEntity() : nullptr;
            if (childEntity != nullptr)
                childEntity->SetActiveRecursively(value);
        }
    }
    isActive_ = value ? 1 : 0;
}

void SceneEntity::SetActive(bool value) {
    if (IsActivationBlocked()) {
        const std::string text =
            FormatToString("Entity '%s' cannot be activated or deactivated now", GetName());
        LogMessage(text.c_str(), 0, kSceneEntitySourceName, kEntityLineSetActiveBlocked, kLogModeError, 0, 0);
        return;
    }
    SetActiveRecursively(value);
    RunActivation(0);
}

void SceneEntity::Activate() {
    if (IsActive())
        return;
    isActive_ = 1;
    RunActivation(0);
}

void SceneEntity::Deactivate(int32_t mode) {
    if (IsActive()) {
        isActive_ = 0;
        RunActivation(mode);
    } else {
        isActive_ = 0;
    }
}

void SceneEntity::RefreshActivation() {
    if (activeCache_ != kActiveCacheUnknown)
        RunActivation(0);
}

void SceneEntity::RunActivation(int32_t mode) {
    ActivationSet set;
    ActivateRecursively(mode, set);
    ActivationQueue::Run(set, kPostLoadActivated);
}

void SceneEntity::ActivateRecursively(int32_t mode, ActivationSet& set) {
    if (inActivationWalk_ != 0) {
        ReportForEntity(this, kEntityLineActivationReentered,
                        FormatToString("Entity '%s' is already being activated or deactivated", GetName()));
        return;
    }
    inActivationWalk_ = 1;
    bool newActive;
    bool changed;
    if (activeCache_ == kActiveCacheUnknown) {
        newActive = IsActive();
        changed = true;
    } else {
        const bool oldActive = activeCache_ != 0;
        activeCache_ = kActiveCacheUnknown;
        newActive = IsActive();
        changed = newActive != oldActive;
    }

    if (TransformComponent* transform = GetTransform()) {
        TransformChildList& children = transform->Children();
        for (uint32_t i = 0; i < children.size(); ++i) {
            auto* child = children[i].GetAs<TransformComponent>();
            SceneEntity* childEntity = child != nullptr ? child->GetEntity() : nullptr;
            if (childEntity != nullptr)
                childEntity->ActivateRecursively(mode, set);
        }
    }

    if (changed) {
        for (uint32_t i = 0; i < components_.size(); ++i) {
            auto* component = components_[i].component.GetAs<EntityComponent>();
            if (component == nullptr)
                continue;
            if (newActive) {
                component->SetEntity(this);
                ActivationQueue::Add(set, component, 0, 0, -1);
            } else {
                component->Deactivate(mode);
            }
        }
        IntrusiveList::Unlink(&activeListNode_);
        if (newActive && IsActive())
            ActiveListForTag().PushBack(&activeListNode_);
    }
    inActivationWalk_ = 0;
}

void SceneEntity::UpdateActiveListMembership() {
    IntrusiveList::Unlink(&activeListNode_);
    if (IsActive())
        ActiveListForTag().PushBack(&activeListNode_);
}

void SceneEntity::Refresh(int32_t /*mode*/) {
    UpdateEventMask();
    UpdateActiveListMembership();
    FireEntityChanged(this);
}

void SceneEntity::NotifyComponentsBeforeDestroy() {
    isDestroying_ = 1;
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (auto* component = components_[i].component.GetAs<EntityComponent>())
            component->OnEntityDestroying();
    }
}

// ---------------------------------------------------------------------------------------------
// Messages.

void SceneEntity::SendMessageToComponents(const MessageKind& kind, MessageData& data) {
    const MessageDispatchTable& table = MessageDispatchTable::Global();
    const int32_t id = kind.Id();
    for (uint32_t i = 0; i < components_.size(); ++i) {
        const TypeId typeId = components_[i].typeId;
        if (!table.Supports(typeId, id))
            continue;
        BaseObject* component = components_[i].component.Get();
        const ClassHandlerTable* classTable = table.GetClassTable(typeId);
        if (component == nullptr || classTable == nullptr)
            continue; // a component that is gone receives nothing
        MessageDispatchTable::Dispatch(*classTable, component, id, &data);
    }
}

bool SceneEntity::CanAnyComponentHandle(const MessageKind& kind) const {
    const MessageDispatchTable& table = MessageDispatchTable::Global();
    const int32_t id = kind.Id();
    const MessageKindRecord record = table.GetMessageRecord(id);
    for (uint32_t i = 0; i < components_.size(); ++i) {
        const TypeId typeId = components_[i].typeId;
        if (!table.Supports(typeId, id))
            continue;
        BaseObject* component = components_[i].component.Get();
        const ClassHandlerTable* classTable = table.GetClassTable(typeId);
        if (component != nullptr && classTable != nullptr &&
            MessageDispatchTable::CanHandle(*classTable, component, record))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Load-time repair.

void SceneEntity::CheckConsistency() {
    // 1. Entries naming objects that neither live nor can be loaded.
    for (uint32_t i = 0; i < components_.size();) {
        const ObjectRef& ref = components_[i].component;
        const bool exists = ref.IsResolved() ? ref.Word() != 0 : ObjectExistsOrLoadable(ref.GetId());
        if (exists) {
            ++i;
            continue;
        }
        const TypeId typeId = components_[i].typeId;
        ReportForEntity(
            this, kEntityLineMissingComponent,
            FormatToString(
                "Entity '%s' lists a component of class '%s' that cannot be found; the entry is removed",
                GetName(), GetClassName(typeId).c_str()));
        EraseEntry(i);
    }

    // 2. Resolve what is left.
    for (uint32_t i = 0; i < components_.size(); ++i)
        components_[i].component.Get();

    // 3. Back references.
    for (uint32_t i = 0; i < components_.size();) {
        BaseObject* object = components_[i].component.Get();
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), EntityComponent::kTypeId)) {
            // An object that is no component is dropped like a missing one: it cannot be attached.
            ReportForEntity(
                this, kEntityLineNullComponent,
                FormatToString(
                    "Entity '%s' lists a component of class '%s' that is not there; the entry is removed",
                    GetName(), GetClassName(components_[i].typeId).c_str()));
            EraseEntry(i);
            continue;
        }
        auto* component = static_cast<EntityComponent*>(object);
        // The entry's class is what lookups by class trust (the transform query casts by it): it
        // is the object's own class, whatever the file said.
        components_[i].typeId = object->GetTypeId();
        BaseObject* owner = component->EntityRef().Get();
        if (owner == this) {
            ++i;
            continue;
        }
        if (owner == nullptr) {
            component->SetEntity(this);
            ReportForEntity(
                this, kEntityLineAdoptedComponent,
                FormatToString("Component '%s' of entity '%s' had no entity; it is given this one",
                               GetClassName(component).c_str(), GetName()));
            ++i;
            continue;
        }
        ReportForEntity(
            this, kEntityLineForeignComponent,
            FormatToString("Component '%s' listed by entity '%s' belongs to another entity; it is hidden and "
                           "removed from this one",
                           GetClassName(component).c_str(), GetName()));
        component->SetHideFlags(kForeignComponentHideFlags);
        EraseEntry(i);
    }

    // 4. Every entity has a transform.
    bool hasTransform = false;
    for (const ComponentEntry& entry : components_) {
        if (entry.typeId == TransformComponent::kTypeId) {
            hasTransform = true;
            break;
        }
    }
    if (!hasTransform) {
        ReportForEntity(this, kEntityLineMissingTransform,
                        FormatToString("Entity '%s' has no transform; one is added", GetName()));
        AddComponentOfType(this, TransformComponent::kTypeId, 0, 0);
    }

    // 5.
    UpdateEventMask();
}

void CheckObjectConsistency(BaseObject* object) {
    if (object == nullptr)
        return;
    const TypeId typeId = object->GetTypeId();
    if (IsDerivedFrom(typeId, SceneEntity::kTypeId))
        static_cast<SceneEntity*>(object)->CheckConsistency();
    else if (IsDerivedFrom(typeId, EntityComponent::kTypeId))
        static_cast<EntityComponent*>(object)->CheckConsistency();
}

// ---------------------------------------------------------------------------------------------
// Serialized form.

void SceneEntity::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        if (!pass.SkipsOwnerBackReferences()) {
            pass.BeginField(kComponentsFieldName, kTypeNameVector, &components_, kReferenceFieldFlags);
            pass.BeginArray(kContainerName, &components_, kReferenceFieldFlags);
            pass.BeginField(kElementName, kTypeNamePair, nullptr, 0);
            VisitSchemaLeaf(pass, kComponentTypeIdFieldName, TypeNameIntB(), nullptr, 4);
            const ObjectRef element;
            VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(), element,
                           kReferenceFieldFlags);
            pass.EndField();
            pass.EndArray();
            pass.EndField();
        }
        VisitSchemaLeaf(pass, kLayerFieldName, kTypeNameIntC, &layer_, 4);
        VisitString(pass, kNameFieldName, name_);
        VisitSchemaLeaf(pass, kTagFieldName, kTypeNameUInt16, &tag_, 2);
        VisitSchemaLeaf(pass, kIsActiveFieldName, kTypeNameBool, &isActive_, 1);
    });
}

template <class Pass> void SceneEntity::ReadComponentsBinary(Pass& pass) {
    uint32_t count = 0;
    // The count is checked against the bytes left before anything is sized by it; on a bad count the
    // reader fails and the list stays as it was.
    if (!pass.ReadArrayCount(count, kStoredComponentEntrySize))
        return;
    ComponentList list = MakeExactList(count);
    for (ComponentEntry& entry : list) {
        pass.Read(entry.typeId);
        VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(), entry.component);
    }
    if (pass.Failed())
        return;
    components_.swap(list);
}

template <class Pass> void SceneEntity::ReadBinary(Pass& pass) {
    if (!pass.SkipsOwnerBackReferences())
        ReadComponentsBinary(pass);
    pass.Read(layer_);
    VisitString(pass, kNameFieldName, name_);
    pass.Align();
    pass.Read(tag_);
    pass.Read(isActive_);
    activeCache_ = kActiveCacheUnknown;
}

void SceneEntity::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    ReadBinary(pass);
}

void SceneEntity::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    ReadBinary(pass);
}

void SceneEntity::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    if (!pass.SkipsOwnerBackReferences()) {
        pass.Write(static_cast<uint32_t>(components_.size()));
        for (const ComponentEntry& entry : components_) {
            pass.Write(entry.typeId);
            VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                           entry.component);
        }
    }
    pass.Write(layer_);
    VisitString(pass, kNameFieldName, name_);
    pass.Align();
    pass.Write(tag_);
    pass.Write(isActive_);
}

void SceneEntity::ReadComponentsTolerant(TolerantReadPass& pass) {
    TolerantConverter converter = nullptr;
    const int r = pass.BeginField(kComponentsFieldName, kTypeNameVector, &converter);
    if (r == 0)
        return;
    if (r < 0) {
        if (converter != nullptr)
            converter(&components_, pass);
        pass.EndField();
        return;
    }
    uint32_t count = 0;
    // BeginArray has measured the stored array against the bytes that are there.
    if (pass.BeginArray(kContainerName, &count)) {
        ComponentList list = MakeExactList(count);
        if (count != 0) {
            const int probe = pass.BeginField(kElementName, kTypeNamePair, nullptr);
            if (probe == 2) {
                for (ComponentEntry& entry : list) {
                    pass.NextElement();
                    pass.ReadInt32(entry.typeId);
                    VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                                   entry.component);
                }
                pass.EndField();
            } else {
                if (probe != 0)
                    pass.EndField();
                for (ComponentEntry& entry : list) {
                    TolerantConverter elementConverter = nullptr;
                    const int e = pass.BeginField(kElementName, kTypeNamePair, &elementConverter);
                    if (e == 0)
                        continue;
                    if (e > 0) {
                        VisitIntFieldB(pass, kComponentTypeIdFieldName, entry.typeId);
                        VisitObjectRef(pass, kComponentFieldName, ReferenceTypeNameOf<EntityComponent>(),
                                       entry.component);
                    } else if (elementConverter != nullptr) {
                        elementConverter(&entry, pass);
                    }
                    pass.EndField();
                }
            }
        }
        pass.EndArray();
        if (!pass.Failed())
            components_.swap(list);
    }
    pass.EndField();
}

void SceneEntity::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        if (!pass.SkipsOwnerBackReferences())
            ReadComponentsTolerant(pass);
        VisitTolerantScalar32(pass, kLayerFieldName, kTypeNameIntC, layer_);
        VisitString(pass, kNameFieldName, name_);
        ReadTolerantInt16(pass, &tag_, kTagFieldName, kTypeNameUInt16);
        pass.VisitFlag(&isActive_, kIsActiveFieldName, kTypeNameBool, 0);
        activeCache_ = kActiveCacheUnknown;
        // Older entities stored inside assets were always active.
        if (pass.StoredVersionAtMost(3) && IsPersistent())
            isActive_ = 1;
    });
    activeCache_ = kActiveCacheUnknown;
}

void SceneEntity::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
    if (pass.SkipsOwnerBackReferences())
        return;
    pass.BeginField(kReferenceFieldFlags);
    for (ComponentEntry& entry : components_) {
        const ObjectId mapped = pass.Remap(entry.component.GetId());
        if (pass.StoresBack())
            entry.component.SetWord(TaggedWord(mapped));
    }
    pass.EndField();
}

void SetEntityChangedCallback(EntityChangedCallback callback) {
    gEntityChangedCallback = callback;
}

EntityChangedCallback GetEntityChangedCallback() {
    return gEntityChangedCallback;
}

void SetGlobalNotifyCallback(GlobalNotifyCallback callback) {
    gGlobalNotifyCallback = callback;
}

void InvokeGlobalNotifyCallback() {
    if (gGlobalNotifyCallback != nullptr)
        gGlobalNotifyCallback();
}

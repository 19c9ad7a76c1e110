/*
 * Keeps an entity's ordered component list together with the state derived from it or shared with
 * it: hide flags, layer and tag notices, and the combined event mask. Entries hold references that
 * are resolved when read, and resolving can load objects that alter the list, so loops go by index
 * and read the size again on each step instead of holding iterators. Operations that call into
 * components open a CallScope first, which keeps the destroy path from freeing the entity under
 * them. Two process-wide callbacks let other code hear of entity changes and of a global notice.
 */
#include "core/entities/scene_entity.h"

#include <algorithm>
#include <string>

#include "core/entities/enableable_component.h"
#include "core/entities/entity_component.h"
#include "core/entities/scene_entity_shared.h"
#include "core/entities/transform_component.h"
#include "core/messages/engine_messages.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"

LODESTAR_IMPLEMENT_CLASS_AT(SceneEntity, "SceneEntity", kClassConcrete, nullptr, nullptr,
                            kEntityComponentHeaderName, kSceneEntityFactoryLine)

namespace {

// Each callback has a single slot: setting one replaces the one before, and null turns that notice
// off.
EntityChangedCallback gEntityChangedCallback = nullptr;
GlobalNotifyCallback gGlobalNotifyCallback = nullptr;

void FireEntityChanged(SceneEntity* entity) {
    if (gEntityChangedCallback != nullptr)
        gEntityChangedCallback(entity);
}

} // namespace

// The active answer starts as unknown, so the first IsActive call computes it from the flag and
// the parents.
SceneEntity::SceneEntity(MemCategory category, int32_t creationMode)
    : ExtendedObject(category, creationMode),
      components_(CategoryStlAllocator<ComponentEntry>(kMemCategorySceneHierarchy)), layer_(0), tag_(0),
      isActive_(0), activeCache_(kActiveCacheUnknown), isDestroying_(0), inActivationWalk_(0), eventMask_(0),
      name_(CategoryStlAllocator<char>(kMemCategoryString)), callDepth_(0) {
    // Lets code that walks an active list get from a node back to its entity.
    activeListNode_.owner = this;
}

SceneEntity::~SceneEntity() {
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    for (const ComponentEntry& entry : components_) {
        if (!entry.component.IsResolved())
            continue;
        auto* component = entry.component.GetAs<EntityComponent>();
        // A listed component whose back reference names another entity is left alone, since that
        // link is not this entity's to clear.
        if (component != nullptr && component->EntityRef().Word() == self)
            component->SetEntity(nullptr);
    }
    // The node is a member of this object, so it has to leave its active list before the memory
    // goes, or the list would keep a dangling link.
    IntrusiveList::Unlink(&activeListNode_);
    CoreString().swap(name_);
    ComponentList().swap(components_);
}

// ---------------------------------------------------------------------------------------------
// Component list.

void SceneEntity::AddComponent(EntityComponent* component) {
    if (component == nullptr)
        return;
    CallScope scope(*this);
    // The entry goes in before the calls below, so a component that queries the entity from its
    // post-load notification already finds itself listed. The added message can reach the new
    // component as well.
    components_.push_back(ComponentEntry{component->GetTypeId(), ObjectRef(component)});
    component->SetHideFlags(GetHideFlags());
    component->SetEntity(this);
    component->PostLoad(IsActive() ? kPostLoadActivated : 0);
    MessageData data = MessageData::FromPointer(kMessageParameterComponent, component);
    SendMessageToComponents(ComponentAddedMessage, data);
    UpdateEventMask();
}

// The event mask does not count the new component until UpdateEventMask or Refresh runs.
void SceneEntity::AttachComponent(EntityComponent* component) {
    if (component == nullptr)
        return;
    components_.push_back(ComponentEntry{component->GetTypeId(), ObjectRef(component)});
    component->SetEntity(this);
}

// The index must be below the list size; erasing at or past the end is undefined.
void SceneEntity::EraseEntry(uint32_t index) {
    components_.erase(components_.begin() + index);
}

void SceneEntity::RemoveComponentAt(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return;
    BaseObject* object = ResolveComponentEntry(components_, static_cast<uint32_t>(index));
    // Resolving may have loaded objects that changed the list: the entry goes from where it is now.
    const uint32_t at = FindComponentEntry(components_, object, static_cast<uint32_t>(index));
    // An index at or past the size means that the entry went away while it was being resolved, so
    // there is nothing left to detach.
    if (at >= components_.size())
        return;
    EraseEntry(at);
    if (auto* component = ObjectAs<EntityComponent>(object))
        component->SetEntity(nullptr);
    UpdateEventMask();
}

bool SceneEntity::RemoveEntriesNaming(const EntityComponent* component) {
    // Compared without resolving, so that taking a component out never loads the others.
    const uintptr_t word = reinterpret_cast<uintptr_t>(component);
    const ObjectId id = component->GetId();
    // A resolved entry holds the object's address, an unresolved one only its id, hence the two
    // tests. A component with id 0 is matched by address alone, so that it cannot match unresolved
    // entries by a zero id. Duplicate entries all go, and the order of the rest is kept.
    const auto names = [&](const ComponentEntry& entry) {
        const ObjectRef& ref = entry.component;
        return ref.Word() == word || (!ref.IsResolved() && id != 0 && ref.GetId() == id);
    };
    const auto kept = std::remove_if(components_.begin(), components_.end(), names);
    const bool found = kept != components_.end();
    components_.erase(kept, components_.end());
    return found;
}

int32_t SceneEntity::FindComponentIndex(const BaseObject* component) const {
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (ResolveComponentEntry(components_, i) != component)
            continue;
        // Resolving entry i may have shifted the list, so the position is looked up afresh. If
        // loading put one entry in front of a match found at 2, the answer is 3; if the entry has
        // gone, it is -1.
        const uint32_t at = FindComponentEntry(components_, component, i);
        return at < components_.size() ? static_cast<int32_t>(at) : -1;
    }
    return -1;
}

EntityComponent* SceneEntity::GetComponentAt(int32_t index) const {
    if (index < 0)
        return nullptr;
    return ObjectAs<EntityComponent>(ResolveComponentEntry(components_, static_cast<uint32_t>(index)));
}

// Reads the record without resolving the reference, so asking for a class never loads an object.
// Out of range gives -1.
TypeId SceneEntity::GetComponentTypeIdAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return -1;
    return components_[static_cast<uint32_t>(index)].typeId;
}

void SceneEntity::SwapComponents(int32_t i, int32_t j) {
    const uint32_t count = static_cast<uint32_t>(components_.size());
    if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= count || static_cast<uint32_t>(j) >= count)
        return;
    CallScope scope(*this);
    std::swap(components_[static_cast<uint32_t>(i)], components_[static_cast<uint32_t>(j)]);
    const int32_t swapped[2] = {i, j};
    // With i equal to j the loop runs once, so SwapComponents(1, 1) restarts component 1 a single
    // time.
    for (int k = 0; k < (i == j ? 1 : 2); ++k) {
        auto* enableable = ObjectAs<EnableableComponent>(
            ResolveComponentEntry(components_, static_cast<uint32_t>(swapped[k])));
        if (enableable == nullptr || !enableable->GetEnabled())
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
    // Copied by value, because the erase below shifts the storage that a reference would point
    // into. The target index counts in the list after the removal: moving 0 to 2 in A, B, C, D
    // leaves B, C, D and then gives B, C, A, D. The last index is valid too, as it then equals the
    // shortened size and appends.
    const ComponentEntry entry = components_[static_cast<uint32_t>(from)];
    components_.erase(components_.begin() + from);
    components_.insert(components_.begin() + to, entry);
}

void SceneEntity::SetComponentEntryById(ObjectId id, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= components_.size())
        return;
    // Resolved only to learn the class to record; the entry itself is given the id and is resolved
    // again when it is next read.
    BaseObject* object = ObjectRef::Resolve(id);
    // The index is tested again: resolving may have loaded objects that changed the list.
    if (object == nullptr || static_cast<uint32_t>(index) >= components_.size())
        return; // no class to record, or no entry there any more
    ComponentEntry& entry = components_[static_cast<uint32_t>(index)];
    entry.typeId = object->GetTypeId();
    entry.component.SetWord(TaggedWord(id));
}

EntityComponent* SceneEntity::QueryRecorded(TypeId typeId, bool derived) const {
    for (uint32_t i = 0; i < components_.size(); ++i) {
        const TypeId recorded = components_[i].typeId;
        if (derived ? !IsDerivedFrom(recorded, typeId) : recorded != typeId)
            continue;
        // The caller takes the answer as one of the class asked for. A file can record a class that
        // its object does not have; the load-time repair corrects the record, but an object loaded
        // while the repair resolves the list may ask before that.
        BaseObject* object = ResolveComponentEntry(components_, i);
        // The first record that matches decides, and later entries are not tried. With records 4,
        // 54, 54 a query for 54 looks at index 1 only, and answers null if that object is not of
        // the class, even when index 2 would fit.
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), typeId))
            return nullptr;
        return ObjectAs<EntityComponent>(object);
    }
    return nullptr;
}

EntityComponent* SceneEntity::QueryComponent(TypeId typeId) const {
    return QueryRecorded(typeId, false);
}

EntityComponent* SceneEntity::QueryComponentDerivedFrom(TypeId typeId) const {
    return QueryRecorded(typeId, true);
}

// Unlike QueryRecorded, this goes on to the next entry when an object is missing, has the wrong
// class or runs another script. A null script accepts the first component of the class.
EntityComponent* SceneEntity::FindComponentForBinding(TypeId typeId, const BaseObject* script) const {
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (!IsDerivedFrom(components_[i].typeId, typeId))
            continue;
        BaseObject* object = ResolveComponentEntry(components_, i);
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), typeId))
            continue;
        EntityComponent* component = ObjectAs<EntityComponent>(object);
        if (script == nullptr || component->RunsScript(script))
            return component;
    }
    return nullptr;
}

// Counts records without resolving them, so an entry whose object is missing still counts.
int32_t SceneEntity::CountComponentsOfClass(TypeId typeId) const {
    int32_t count = 0;
    for (const ComponentEntry& entry : components_) {
        if (IsDerivedFrom(entry.typeId, typeId))
            ++count;
    }
    return count;
}

TransformComponent* SceneEntity::GetTransform() const {
    return ObjectAs<TransformComponent>(QueryComponent(TransformComponent::kTypeId));
}

// ---------------------------------------------------------------------------------------------
// Entity state.

void SceneEntity::SetName(const char* name) {
    name_ = name != nullptr ? name : "";
    FireEntityChanged(this);
}

void SceneEntity::SetHideFlags(uint32_t hideFlags) {
    // The entity keeps the masked value while its components are handed the full one: 0x12 is
    // stored here as 0x2, but passed on as 0x12.
    ExtendedObject::SetHideFlags(hideFlags & kHideFlagsMask);
    CallScope scope(*this);
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (BaseObject* component = ResolveComponentEntry(components_, i))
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
    // Must follow the assignment, since the list is picked by the new tag. Going from 0 to 5 moves
    // an active entity from the untagged to the tagged list; going from 3 to 5 moves it to the
    // back of the tagged one.
    UpdateActiveListMembership();
    MessageData empty;
    SendMessageToComponents(LayerOrTagChangedMessage, empty);
}

// Sets the fields alone: no LayerOrTagChangedMessage is sent, and the active lists are not
// touched.
void SceneEntity::Reset() {
    layer_ = 0;
    tag_ = 0;
}

void SceneEntity::UpdateEventMask() {
    const uint32_t oldMask = eventMask_;
    // Cleared ahead of the test, so an entity that is being destroyed ends with mask 0 and its
    // components are not told.
    eventMask_ = 0;
    if (isDestroying_ != 0)
        return;
    CallScope scope(*this);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = GetComponentAt(static_cast<int32_t>(i)))
            mask |= component->GetEventMask();
    }
    // Stored before the notices, so a component that reads the entity's mask from its handler sees
    // the new value. Components asking for 0x40 and 0x80 give 0xC0; if the mask was 0xC0 before,
    // nobody is told.
    eventMask_ = mask;
    if (mask == oldMask)
        return;
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = GetComponentAt(static_cast<int32_t>(i)))
            component->OnEntityEventMaskChanged(mask);
    }
}

void SceneEntity::Refresh(int32_t /*mode*/) {
    UpdateEventMask();
    UpdateActiveListMembership();
    FireEntityChanged(this);
}

void SceneEntity::NotifyComponentsBeforeDestroy() {
    // Set before any component is called: from here on SceneEntity's IsActivationBlocked answers
    // true, so a handler that calls SetActive is refused.
    isDestroying_ = 1;
    CallScope scope(*this);
    for (uint32_t i = 0; i < components_.size(); ++i) {
        if (EntityComponent* component = GetComponentAt(static_cast<int32_t>(i)))
            component->OnEntityDestroying();
    }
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

#pragma once
// SceneEntity (TypeId 1): a named object in a scene owning an ordered list of components. Every
// entity carries a TransformComponent (TypeId 4) whose parent and child links form the hierarchy;
// an entity counts as active when its own flag is set, it is neither persistent nor blocked, and the
// entity of its parent transform is active. The answer is cached per entity (255 = to be computed)
// and recomputed by the activation walk, which visits children before their parent and wakes the
// components that became active through the ActivationQueue afterwards.
//
// Component entries record the TypeId a component had when it was added; queries and message sends
// use the recorded TypeId, not the live object's.
//
// Stored form, version 4 (declared first in the schema and tolerant passes), inside the class-top
// field in those two passes:
//   1 components: 32-bit count, then per entry a 32-bit TypeId and the stored reference (file id,
//     path id); schema flags 0x10041; left out in every pass whose transfer flags hold 0x4000
//   2 layer: 32-bit integer
//   3 name: 32-bit count, the characters, then 4-byte alignment
//   4 tag: 16-bit unsigned
//   5 isActive: 1 byte (no alignment after it)
// Every read sets the cached answer back to 255; a tolerant read of a version 3 or older persistent
// entity makes it active.
//
// Main thread only; nothing here locks.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/messages/message_data.h"
#include "core/objects/class_registration.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_ref.h"
#include "services/intrusive_list/intrusive_list.h"

class EntityComponent;
class SceneEntity;
class MessageKind;
class TransformComponent;
struct ActivationSet;

// Reports of the entity code (all mode 1, source file kSceneEntitySourceName).
// Event-mask bits: what the entity's components ask for, ORed into the entity's mask.
// Root motion is left to a component that handles RootMotionScriptMessage: the animation does not
// move the transform itself.
inline constexpr uint32_t kEntityEventRootMotionScript = 0x40;
// A component handles IkPassMessage: the animation sends it before each IK pass of a layer.
inline constexpr uint32_t kEntityEventIkPass = 0x80;

inline constexpr int kEntityLineActivationReentered = 154;
inline constexpr int kEntityLineSetActiveBlocked = 221;
inline constexpr int kEntityLineMissingComponent = 555;
inline constexpr int kEntityLineAdoptedComponent = 589;
inline constexpr int kEntityLineForeignComponent = 594;
inline constexpr int kEntityLineNullComponent = 600;
inline constexpr int kEntityLineMissingTransform = 617;
inline constexpr int kEntityLineLayerOutOfRange = 639;
inline constexpr int kComponentLineNotListed = 1044;
inline constexpr int kEntityLineDestroyWhileCalling = 1110;
inline constexpr int kEntityLineDestroyTransformAlone = 1111;

inline constexpr uint8_t kActiveCacheUnknown = 255;
inline constexpr int32_t kLayerCount = 32;
// Hide flags given to a component that another entity's list claimed but whose back reference
// names a different entity.
inline constexpr uint32_t kForeignComponentHideFlags = 13;
// The mode a component added to an active entity is sent its post-load notification with, and the
// mode the activation queue wakes components with.
inline constexpr int32_t kPostLoadActivated = 8;

// One entry of an entity's component list.
struct ComponentEntry {
    TypeId typeId; // the component's class when it was added
    ObjectRef component;
};
static_assert(sizeof(void*) != 4 || sizeof(ComponentEntry) == 8, "a component entry is two words");

using ComponentList = CoreVector<ComponentEntry>;

// The entity's link in one of the two active-entity lists.
using EntityListNode = IntrusiveListOwnedNode<SceneEntity>;

// Active entities with a non-zero tag, and active entities with tag 0.
struct ActiveEntityListPair {
    IntrusiveList tagged;
    IntrusiveList untagged;
};

using EntityChangedCallback = void (*)(SceneEntity* entity);
using GlobalNotifyCallback = void (*)();

class SceneEntity : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(SceneEntity, ExtendedObject, 1)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    static constexpr int32_t kSerializedVersion = 4;

    SceneEntity(MemCategory category, int32_t creationMode);
    // Unlinks the list node and frees the name and the list; the components are not destroyed, but
    // those it lists that name it forget it (only resolved entries are followed, so destruction
    // never loads), so that no back reference outlives the entity. DestroyEntity destroys the
    // components with it.
    ~SceneEntity() override;

    // The two process-wide active-entity lists, built on first use.
    static ActiveEntityListPair& ActiveEntityLists();

    // Virtual operation of the entity: a blocked entity never counts as active and refuses
    // SetActive. An entity is blocked while it is being destroyed.
    virtual bool IsActivationBlocked() const;

    // --- Component list (every read of an entry resolves its reference in place). Resolving may load
    // the object, and the repair of what is loaded may add to this list or take from it: no entry
    // is held across a resolution, and an index an operation was given is looked up again after
    // one.
    // Appends, shares the hide flags, attaches, sends the post-load notification (8 when the entity
    // is active, else 0), announces ComponentAddedMessage and updates the event mask.
    void AddComponent(EntityComponent* component);
    // Appends and attaches; nothing else.
    void AttachComponent(EntityComponent* component);
    // Removes the entry (order kept), detaches the component and updates the event mask.
    void RemoveComponentAt(int32_t index);
    // Takes out every entry that names the component (by address, or unresolved by its id) without
    // resolving any; the back reference and the event mask are left alone. True when one was there.
    bool RemoveEntriesNaming(const EntityComponent* component);
    int32_t FindComponentIndex(const BaseObject* component) const;
    EntityComponent* GetComponentAt(int32_t index) const;
    TypeId GetComponentTypeIdAt(int32_t index) const;
    int32_t GetComponentCount() const { return static_cast<int32_t>(components_.size()); }
    // Exchanges two entries; each enabled component derived from EnableableComponent among the two
    // is then told it was disabled and enabled again.
    void SwapComponents(int32_t i, int32_t j);
    // Takes the entry out at from and puts it back at to.
    void MoveComponent(int32_t from, int32_t to);
    // Stores (the object's TypeId, the id unresolved) at index; nothing when the id names no object.
    void SetComponentEntryById(ObjectId id, int32_t index);
    // The first component whose recorded TypeId is typeId, or null; null too when that entry's
    // object is not of the class (its record was wrong).
    EntityComponent* QueryComponent(TypeId typeId) const;
    // The first component whose recorded TypeId derives from typeId, or null (null too when its
    // object does not derive from typeId).
    EntityComponent* QueryComponentDerivedFrom(TypeId typeId) const;
    // The first component that derives from typeId and, when a script is given, runs that script
    // (EntityComponent::RunsScript), or null. Animation binds its curves to this component.
    EntityComponent* FindComponentForBinding(TypeId typeId, const BaseObject* script) const;
    // How many recorded TypeIds derive from typeId.
    int32_t CountComponentsOfClass(TypeId typeId) const;
    // The first component recorded with TypeId 4 exactly when it is a transform, or null.
    TransformComponent* GetTransform() const;
    ComponentList& Components() { return components_; }
    const ComponentList& Components() const { return components_; }

    // --- Entity state.
    const char* GetName() const override { return name_.c_str(); }
    // Assigns the name and fires the entity-changed callback.
    void SetName(const char* name) override;
    // Keeps the low 4 bits and passes the value on to every component.
    void SetHideFlags(uint32_t hideFlags) override;
    int32_t GetLayer() const { return layer_; }
    // Layers outside 0..31 are refused with a report; otherwise stored and LayerOrTagChangedMessage
    // is sent to the components.
    void SetLayer(int32_t layer);
    uint16_t GetTag() const { return tag_; }
    // Stores the tag, re-files the entity in the active lists and sends LayerOrTagChangedMessage.
    void SetTag(uint16_t tag);
    // Layer and tag back to 0.
    void Reset();
    uint32_t GetEventMask() const { return eventMask_; }
    // ORs the components' event masks and, when the result changed, tells every component.
    void UpdateEventMask();

    // --- Activation.
    bool GetOwnActiveFlag() const { return isActive_ != 0; }
    uint8_t GetActiveCache() const { return activeCache_; }
    bool IsDestroying() const { return isDestroying_ != 0; }
    // Active in the hierarchy (cached).
    bool IsActive();
    // The own flag and the parents' own flags only: no cache, no persistence or blocking test.
    bool IsActiveInHierarchyUncached() const;
    // Sets the flag of this entity and its whole subtree and runs the activation walk; refused with a
    // report on a blocked entity.
    void SetActive(bool value);
    // Sets the own flag of every entity of the subtree, children before their parent.
    void SetActiveRecursively(bool value);
    void Activate();
    void Deactivate(int32_t mode);
    // Runs the activation walk when the cached answer is known.
    void RefreshActivation();
    // The walk over this entity's subtree with its own queue set, then the queued components are
    // woken.
    void RunActivation(int32_t mode);
    // One step of the walk: children first, then this entity's components are queued (newly active)
    // or deactivated (no longer active) when its answer changed.
    void ActivateRecursively(int32_t mode, ActivationSet& set);
    // Unlinks the entity and links it into the list for its tag kind when it is active.
    void UpdateActiveListMembership();
    const EntityListNode& ActiveListNode() const { return activeListNode_; }

    // Updates the event mask, re-files the entity in the active lists and fires the entity-changed
    // callback. The mode is not used.
    void Refresh(int32_t mode);
    // Marks the entity as going away and tells every component, in order.
    void NotifyComponentsBeforeDestroy();

    // --- Messages.
    // Dispatches to each component whose recorded class supports the kind; the length of the list
    // is re-read on every step, so handlers may change it.
    void SendMessageToComponents(const MessageKind& kind, MessageData& data);
    // True at the first component that would take the kind.
    bool CanAnyComponentHandle(const MessageKind& kind) const;

    // --- Load-time repair: drops missing and foreign entries, mends back references and adds a
    // transform when there is none. Each repair is reported.
    void CheckConsistency();

    // --- Destruction (DestroyEntity, DestroyComponent).
    // True while one of the entity's operations calls into its components (a message send, the
    // activation walk, the event-mask notices, adding a component, the repair, ...): that operation
    // goes on with the entity and its list afterwards, so the destroy path frees neither the entity
    // nor its components under it.
    bool IsCallingComponents() const { return callDepth_ != 0 || inActivationWalk_ != 0; }
    // Marks the entity as calling into its components for the scope's life (nests).
    class CallScope {
    public:
        explicit CallScope(SceneEntity& entity) : entity_(entity) { ++entity_.callDepth_; }
        ~CallScope() { --entity_.callDepth_; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        SceneEntity& entity_;
    };

private:
    template <class Pass> void ReadBinary(Pass& pass);
    template <class Pass> void ReadComponentsBinary(Pass& pass);
    void ReadComponentsTolerant(TolerantReadPass& pass);
    void EraseEntry(uint32_t index);
    EntityComponent* QueryRecorded(TypeId typeId, bool derived) const;
    IntrusiveList& ActiveListForTag() const;

    ComponentList components_;
    int32_t layer_;
    uint16_t tag_;
    uint8_t isActive_;
    uint8_t activeCache_;
    uint8_t isDestroying_;
    uint8_t inActivationWalk_;
    uint32_t eventMask_;
    CoreString name_;
    EntityListNode activeListNode_;
    uint16_t callDepth_;
};

// Fired by SceneEntity::SetName and SceneEntity::Refresh.
void SetEntityChangedCallback(EntityChangedCallback callback);
EntityChangedCallback GetEntityChangedCallback();
void SetGlobalNotifyCallback(GlobalNotifyCallback callback);
void InvokeGlobalNotifyCallback();

// The consistency check of an object just loaded: SceneEntity::CheckConsistency for entities,
// EntityComponent::CheckConsistency for components, nothing for other classes.
void CheckObjectConsistency(BaseObject* object);

// The engine's way to destroy an entity with its components:
//   1. SceneEntity::NotifyComponentsBeforeDestroy;
//   2. the child transforms lose their parent as TransformComponent::SetParent (null) moves them:
//      child entities are not destroyed with their parent, they become roots;
//   3. each component, the last listed first (later ones may rely on earlier ones, every one on the
//      transform), is deactivated when the entity was active, taken off the list, its back reference
//      cleared, and destroyed (DeleteObject); an entry naming a component of another entity is only
//      dropped;
//   4. the entity is destroyed (DeleteObject).
// Refused with a report (mode 1, the entity's id) while SceneEntity::IsCallingComponents; nothing
// happens for null or for an entity already being destroyed (a component that asks again while it
// is told of the destruction).
void DestroyEntity(SceneEntity* entity);
// Destroys one component: deactivated when its entity is active, taken off its entity's list (event
// mask updated), destroyed (DeleteObject). Refused with a report while its entity
// IsCallingComponents, and for the entity's transform, which goes only with its entity.
void DestroyComponent(EntityComponent* component);

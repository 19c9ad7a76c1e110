#pragma once
// RendererComponent (TypeId 25): the base of the components that draw their entity. This part is
// what the rest of the engine watches: the renderer's bounds in its entity's space, whether it is in
// view, and the watchers told when that changes. Drawing itself belongs to the rendering work that
// derives from it.
//
// Visibility: a renderer that is enabled on an active entity is a client of the culling registry,
// which tests its world bounds (local bounds through the entity transform's local-to-world matrix)
// once a frame and sets the flag. Leaving that state (disabled, entity deactivated) makes it
// invisible. SetVisible sets the flag directly; every change is announced, repeats are not.
//
// Watchers: any number of (callback, user) pairs, each registered once. Events:
//   kRendererBecameVisible (0), kRendererBecameInvisible (1), kRendererGoingAway (2, from the
//   destructor; the renderer must not be used once the callback returns).
// A callback may remove itself or any other watcher (a removed watcher is not called again), add
// watchers (called from the next event on), change the visibility, or destroy the renderer (the
// other watchers then get kRendererGoingAway and nothing more of the event in progress).
//
// Materials: references to Material assets, one per slot. Each slot may carry a property block of
// its own, a sheet that starts as a copy of the material's defaults and that animation writes into.
// A block is made on first need and belongs to the renderer; it is freed with the renderer, when
// its slot's material changes (by SetMaterial, or by any other change of the reference) and when
// SetMaterialCount drops its slot.
//
// Stored form: the EnableableComponent fields, then, inside the renderer's class-top field in the
// schema and tolerant passes:
//   materials: vector of references to Material (a 32-bit count, then each (file id, path id)).
// The tolerant read keeps the current references when the field is not stored. Bounds, visibility
// and property blocks are run-time state.
//
// Main thread only. Reports: a null renderer or callback given to RendererAddVisibilityCallback,
// a negative count or slot given to SetMaterialCount or SetMaterial (mode 1).

#include <cstdint>

#include "core/entities/enableable_component.h"
#include "core/math/center_extent_bounds.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_id.h"
#include "core/objects/object_ref.h"
#include "services/render_core/culling_registry.h"

class Material;
class MaterialProperties;
class RendererComponent;

enum RendererVisibilityEvent : int32_t {
    kRendererBecameVisible = 0,
    kRendererBecameInvisible = 1,
    kRendererGoingAway = 2,
};

using RendererVisibilityCallback = void (*)(void* user, RendererComponent* renderer, int32_t event);

struct RendererWatcher {
    RendererVisibilityCallback callback; // null: removed during a walk, dropped after it
    void* user;
};

using RendererWatcherList = CoreVector<RendererWatcher>;

class RendererComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(RendererComponent, EnableableComponent, 25)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    RendererComponent(MemCategory category, int32_t creationMode);
    // Leaves the culling registry, then tells every watcher kRendererGoingAway.
    ~RendererComponent() override;

    const CenterExtentBounds& GetLocalBounds() const { return localBounds_; }
    void SetLocalBounds(const CenterExtentBounds& bounds) { localBounds_ = bounds; }

    bool IsVisible() const { return visible_ != 0; }
    // Stores the flag; a change tells every watcher.
    void SetVisible(bool visible);

    // One entry per pair: a repeated registration is ignored. False for a null callback.
    bool AddVisibilityCallback(RendererVisibilityCallback callback, void* user);
    // False when the pair is not registered.
    bool RemoveVisibilityCallback(RendererVisibilityCallback callback, void* user);
    bool HasVisibilityCallback(RendererVisibilityCallback callback, void* user) const;

    // As a client of the culling registry: the local bounds in world space; the registry's answer
    // sets the flag.
    void GetWorldBounds(CenterExtentBounds& out);
    CullingRegistration& GetCullingRegistration() { return culling_; }

    // --- Materials: references to Material assets, in slot order.
    CoreVector<ObjectRef>& Materials() { return materials_; }
    const CoreVector<ObjectRef>& Materials() const { return materials_; }
    // New slots name no material; the blocks of dropped slots are freed.
    void SetMaterialCount(int32_t count);
    // Stores the reference at the slot (the list grown to hold it); when the slot named another
    // material, its property block is freed.
    void SetMaterial(int32_t index, Material* material);
    // The slot's material, resolved on first use; null for an empty slot, an object of another
    // class, or an index outside the list.
    Material* GetMaterial(int32_t index) const;
    // How many material slots the renderer draws with.
    virtual int32_t GetMaterialCount() const;
    // The slot's property block: with create, made on demand as a copy of the material's defaults
    // (an empty sheet when the slot names no material); without, null until made. Null for an
    // index below 0 or at or beyond the count.
    MaterialProperties* GetMaterialProperties(int32_t index, bool create);

    // In view tests while enabled on an active entity, invisible otherwise.
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    struct WatcherWalk;

    // A slot's property block and the material it was copied from (0 for none): a block whose
    // slot now names another material is stale.
    struct MaterialBlock {
        MaterialProperties* properties;
        ObjectId material;
    };

    int32_t FindWatcher(RendererVisibilityCallback callback, void* user) const;
    void NotifyWatchers(int32_t event);
    void FreeMaterialBlock(size_t index);

    CenterExtentBounds localBounds_;
    uint8_t visible_;
    uint8_t watchersRemoved_; // entries were blanked during a walk
    RendererWatcherList watchers_;
    CoreVector<ObjectRef> materials_;
    CoreVector<MaterialBlock> materialBlocks_; // by slot; shorter than the list when not all are made
    WatcherWalk* walk_;                        // the innermost walk over the watchers in progress, or null
    CullingRegistration culling_;
};

// The renderer's visible flag; false for null.
bool RendererVisibleFlag(const RendererComponent* renderer);
// The free forms of the watcher calls: false (with a report for adds) for a null renderer.
bool RendererAddVisibilityCallback(RendererComponent* renderer, RendererVisibilityCallback callback,
                                   void* user);
bool RendererRemoveVisibilityCallback(RendererComponent* renderer, RendererVisibilityCallback callback,
                                      void* user);

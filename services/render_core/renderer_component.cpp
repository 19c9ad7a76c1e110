/*
 * Gives a scene component its material slots, per-slot property blocks and a visibility state that
 * others can watch. The culling registry asks for the world bounds and passes its answer to
 * SetVisible, which notifies the watchers when the state changes. Property blocks are made on
 * demand and tied to the id of the material they were copied from, so a changed slot drops its
 * block. Watchers may add or remove watchers, or destroy the renderer, from within a callback; the
 * chain of walks starting at walk_ keeps the running loops valid.
 */
#include "services/render_core/renderer_component.h"

#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/math/transform_matrix.h"
#include "core/objects/object_ref_list.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/log/log_service.h"
#include "services/materials/material.h"
#include "services/materials/material_properties.h"

LODESTAR_IMPLEMENT_CLASS(RendererComponent, "RendererComponent", kClassConcrete, nullptr, nullptr)

// A walk over the watchers lives on the stack of NotifyWatchers; the renderer knows the innermost
// one, each knows the one it interrupted. The destructor marks them all, so that walks in progress
// stop without touching the renderer again.
struct RendererComponent::WatcherWalk {
    WatcherWalk* outer;
    bool rendererGone;
};

// The renderer starts out invisible, so a first answer of "not in view" notifies nobody, while a
// first "in view" does.
RendererComponent::RendererComponent(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode), visible_(0), watchersRemoved_(0),
      watchers_(CategoryStlAllocator<RendererWatcher>(kMemCategoryRendererWatchers)),
      materials_(CategoryStlAllocator<ObjectRef>(kMemCategoryGrowArray)),
      materialBlocks_(CategoryStlAllocator<MaterialBlock>(kMemCategoryGrowArray)), walk_(nullptr) {}

// Leaving the registry comes first, so culling can no longer reach a renderer being torn down. The
// watchers are told while the members are still alive.
RendererComponent::~RendererComponent() {
    culling_.Unlink();
    NotifyWatchers(kRendererGoingAway);
    // The walk started just above has already taken itself off the chain; what remains are the
    // outer walks whose callback led to this destruction.
    for (WatcherWalk* walk = walk_; walk != nullptr; walk = walk->outer)
        walk->rendererGone = true;
    for (size_t i = 0; i < materialBlocks_.size(); ++i)
        FreeMaterialBlock(i);
}

// --- Materials ----------------------------------------------------------------------------------

int32_t RendererComponent::GetMaterialCount() const {
    return static_cast<int32_t>(materials_.size());
}

// The renderer owns the block through a raw pointer. Blanking the entry means that freeing it
// again does nothing; index has to lie within materialBlocks_.
void RendererComponent::FreeMaterialBlock(size_t index) {
    delete materialBlocks_[index].properties;
    materialBlocks_[index] = MaterialBlock{nullptr, 0};
}

void RendererComponent::SetMaterialCount(int32_t count) {
    if (count < 0) {
        LogMessageForObject(FormatToString("A renderer cannot have %d material slots", count).c_str(), 0,
                            __FILE__, __LINE__, kLogModeError, GetId());
        return;
    }
    const size_t size = static_cast<size_t>(count);
    // Shrinking the vector would not delete the blocks it points to, so they are freed first.
    // materialBlocks_ may be shorter than materials_: with 5 slots, 3 block entries and a new
    // count of 2, only entry 2 is freed.
    for (size_t i = size; i < materialBlocks_.size(); ++i)
        FreeMaterialBlock(i);
    if (materialBlocks_.size() > size)
        materialBlocks_.resize(size);
    materials_.resize(size);
}

void RendererComponent::SetMaterial(int32_t index, Material* material) {
    if (index < 0) {
        LogMessageForObject(FormatToString("A renderer has no material slot %d", index).c_str(), 0, __FILE__,
                            __LINE__, kLogModeError, GetId());
        return;
    }
    const size_t slot = static_cast<size_t>(index);
    // Setting a slot past the end grows the list, leaving the slots between without a material.
    if (slot >= materials_.size())
        materials_.resize(slot + 1);
    const ObjectId id = material != nullptr ? material->GetId() : 0;
    // Setting the same material again keeps the slot's properties; another one, or null (id 0),
    // drops them.
    if (slot < materialBlocks_.size() && materialBlocks_[slot].material != id)
        FreeMaterialBlock(slot);
    materials_[slot].Set(material);
}

Material* RendererComponent::GetMaterial(int32_t index) const {
    if (index < 0)
        return nullptr;
    // Resolving may load, and a load may change the list: the entry is not held across it.
    return ObjectAs<Material>(ResolveListEntry(materials_, static_cast<size_t>(index)));
}

// The block stays owned by the renderer. The pointer holds until the slot gets another material,
// the slot is cut off or the renderer is destroyed.
MaterialProperties* RendererComponent::GetMaterialProperties(int32_t index, bool create) {
    if (index < 0 || index >= GetMaterialCount())
        return nullptr;
    const size_t slot = static_cast<size_t>(index);
    const ObjectId material = slot < materials_.size() ? materials_[slot].GetId() : 0;
    if (slot < materialBlocks_.size() && materialBlocks_[slot].properties != nullptr) {
        if (materialBlocks_[slot].material == material)
            return materialBlocks_[slot].properties;
        FreeMaterialBlock(slot); // the slot was given another material behind SetMaterial's back
    }
    if (!create)
        return nullptr;
    auto* block = new MaterialProperties();
    // A new block starts as a copy of the material's defaults, or as a plain MaterialProperties
    // when the slot resolves to no material.
    if (const Material* source = GetMaterial(index))
        block->CopyFrom(source->DefaultProperties());
    if (slot >= materialBlocks_.size())
        materialBlocks_.resize(slot + 1, MaterialBlock{nullptr, 0});
    // The id read before GetMaterial is stored with the block. If loading changed the slot
    // meanwhile, the next call sees the mismatch and makes a new block.
    materialBlocks_[slot] = MaterialBlock{block, material};
    return block;
}

void RendererComponent::SetVisible(bool visible) {
    const uint8_t value = visible ? 1 : 0;
    if (value == visible_)
        return;
    // The state is stored before the watchers run, so a callback reading it sees the new value.
    // Nothing follows the notification, as a callback may destroy the renderer.
    visible_ = value;
    NotifyWatchers(visible ? kRendererBecameVisible : kRendererBecameInvisible);
}

// Entries blanked during a walk have a null callback and cannot match, because the callers pass
// only non-null ones.
int32_t RendererComponent::FindWatcher(RendererVisibilityCallback callback, void* user) const {
    for (uint32_t i = 0; i < watchers_.size(); ++i) {
        if (watchers_[i].callback == callback && watchers_[i].user == user)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool RendererComponent::AddVisibilityCallback(RendererVisibilityCallback callback, void* user) {
    if (callback == nullptr) {
        LogMessageForObject("A renderer visibility watcher needs a callback; none was given", 0, __FILE__,
                            __LINE__, kLogModeError, GetId());
        return false;
    }
    // A pair already present is not added twice, yet the answer is still true. A pair removed and
    // added again during a walk gets a new entry at the end.
    if (FindWatcher(callback, user) < 0)
        watchers_.push_back(RendererWatcher{callback, user});
    return true;
}

bool RendererComponent::RemoveVisibilityCallback(RendererVisibilityCallback callback, void* user) {
    const int32_t index = callback != nullptr ? FindWatcher(callback, user) : -1;
    if (index < 0)
        return false;
    if (walk_ != nullptr) {
        // A walk is reading the list by index: blank the entry, drop it when the walk is over.
        watchers_[index].callback = nullptr;
        watchersRemoved_ = 1;
    } else {
        watchers_.erase(watchers_.begin() + index);
    }
    return true;
}

bool RendererComponent::HasVisibilityCallback(RendererVisibilityCallback callback, void* user) const {
    return callback != nullptr && FindWatcher(callback, user) >= 0;
}

// Walks can nest, for example when a callback calls SetVisible. Each puts its record on top of the
// chain and takes it off at the end; only the outermost one compacts the list.
void RendererComponent::NotifyWatchers(int32_t event) {
    WatcherWalk walk{walk_, false};
    walk_ = &walk;
    // Watchers added by the callbacks lie past this count and wait for the next event; entries are
    // only blanked, never moved, while a walk runs.
    const uint32_t count = static_cast<uint32_t>(watchers_.size());
    for (uint32_t i = 0; i < count; ++i) {
        // Copied, because a callback may add watchers and so move the vector's storage.
        const RendererWatcher watcher = watchers_[i];
        if (watcher.callback == nullptr)
            continue;
        watcher.callback(watcher.user, this, event);
        // The renderer's members no longer exist at this point, so the walk returns without
        // restoring walk_; only its own stack record may still be read.
        if (walk.rendererGone)
            return;
    }
    walk_ = walk.outer;
    if (walk_ == nullptr && watchersRemoved_ != 0) {
        watchersRemoved_ = 0;
        // Moves the live entries forward in order and cuts the tail: [A, blank, C] becomes [A, C,
        // C] with kept at 2, then [A, C].
        RendererWatcherList::iterator kept = watchers_.begin();
        for (const RendererWatcher& watcher : watchers_) {
            if (watcher.callback != nullptr)
                *kept++ = watcher;
        }
        watchers_.erase(kept, watchers_.end());
    }
}

void RendererComponent::GetWorldBounds(CenterExtentBounds& out) {
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // Without an entity or a transform the local bounds serve as the world bounds.
    if (transform == nullptr) {
        out = localBounds_;
        return;
    }
    TransformCenterExtentBounds(transform->GetLocalToWorldMatrix(), localBounds_, out);
}

namespace {

// The registry keeps the address of this table, so it has static lifetime. The lambdas capture
// nothing and so convert to plain function pointers; client is the renderer that AddToManager
// passed.
const CullingClientCalls kRendererCullingCalls = {
    [](void* client, CenterExtentBounds& out) {
        static_cast<RendererComponent*>(client)->GetWorldBounds(out);
    },
    [](void* client, bool visible) { static_cast<RendererComponent*>(client)->SetVisible(visible); },
};

} // namespace

void RendererComponent::AddToManager() {
    CullingRegistry::Instance().Add(culling_, this, kRendererCullingCalls);
}

void RendererComponent::RemoveFromManager() {
    // Unlinking first means that no later Update can turn the renderer visible again. It also
    // forgets the last answer, so joining again brings a fresh one.
    culling_.Unlink();
    SetVisible(false);
}

// --- Stored form --------------------------------------------------------------------------------

namespace {

constexpr const char* kFieldNameMaterials = "materials";

const char* MaterialReferenceType() {
    return ReferenceTypeNameOf<Material>();
}

} // namespace

// In each pass the base class's fields come before the materials. Visibility, watchers and
// property blocks are runtime state and are not visited here.
void RendererComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
    });
}

// Reading fills materials_ directly, without SetMaterial, so an existing property block may belong
// to the former material. GetMaterialProperties finds that out by comparing ids.
void RendererComponent::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
}

void RendererComponent::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
}

// Has to visit the same fields in the same order as the native and swapped reads, which take the
// list without a surrounding VisitClassTop as well.
void RendererComponent::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
}

void RendererComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
    });
}

void RendererComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRefList(pass, kFieldNameMaterials, MaterialReferenceType(), materials_);
}

// A null renderer counts as not visible.
bool RendererVisibleFlag(const RendererComponent* renderer) {
    return renderer != nullptr && renderer->IsVisible();
}

// A missing renderer is reported here, whereas removing from one below just answers false.
bool RendererAddVisibilityCallback(RendererComponent* renderer, RendererVisibilityCallback callback,
                                   void* user) {
    if (renderer == nullptr) {
        LogMessage("A renderer visibility watcher was given no renderer", 0, __FILE__, __LINE__,
                   kLogModeError, 0, 0);
        return false;
    }
    return renderer->AddVisibilityCallback(callback, user);
}

bool RendererRemoveVisibilityCallback(RendererComponent* renderer, RendererVisibilityCallback callback,
                                      void* user) {
    return renderer != nullptr && renderer->RemoveVisibilityCallback(callback, user);
}

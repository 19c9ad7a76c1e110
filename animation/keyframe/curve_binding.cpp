/*
 * Connects the curves of keyframe clips to the component values they animate. Distinct binding
 * keys are first numbered in a map; each number is then the position of that key's record and of
 * its slot in a playback's curve map. Binding resolves the keys against the hierarchy under a
 * root, drops those that find no target and renumbers the rest, so playback curve maps must be
 * filled after it, from the same map and records. Marks left on the transforms during binding
 * yield the list of transforms to notify.
 */
#include "animation/keyframe/curve_binding.h"

#include <algorithm>
#include <cstring>

#include "animation/keyframe/binding_attribute.h"
#include "animation/keyframe/clip_playback.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/memory/mem_category.h"
#include "services/render_core/renderer_component.h"

namespace {

constexpr uint8_t kTransformBoundMark = 1;

uint32_t ChangeBitsOfAttribute(const char* attribute) {
    // The match is exact; a transform attribute other than these three adds no change bit,
    // although its curve still binds.
    if (std::strcmp(attribute, kBindingRotationAttribute) == 0)
        return kTransformChangedRotation;
    if (std::strcmp(attribute, kBindingPositionAttribute) == 0)
        return kTransformChangedPosition;
    if (std::strcmp(attribute, kBindingScaleAttribute) == 0)
        return kTransformChangedScale;
    return 0;
}

// Curves that animate the same target of the same renderer share one entry: the second one finds
// the first one's index and adds nothing.
uint32_t MaterialTargetIndex(CoreVector<MaterialTargetEntry>& targets, const MaterialTargetEntry& entry) {
    const auto found = std::find(targets.begin(), targets.end(), entry);
    if (found != targets.end())
        return static_cast<uint32_t>(found - targets.begin());
    targets.push_back(entry);
    return static_cast<uint32_t>(targets.size() - 1);
}

// Keeps the records that bound, in their order, and points the map at their new positions.
void DropUnboundRecords(BindingKeyMap& map, CoreVector<BoundCurveRecord>& records) {
    // With four records of which number 1 did not bind, kept holds the old 0, 2 and 3, and
    // newIndex is {0, 0, 1, 2}; a map entry of 3 becomes 2. The 0 left for the dropped record is
    // not used, as its key has already been erased from the map.
    CoreVector<uint32_t> newIndex(records.size(), 0u,
                                  CategoryStlAllocator<uint32_t>(kMemCategoryKeyframeAnimation));
    CoreVector<BoundCurveRecord> kept{CategoryStlAllocator<BoundCurveRecord>(kMemCategoryKeyframeAnimation)};
    kept.reserve(map.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == kBindingNone)
            continue;
        newIndex[i] = static_cast<uint32_t>(kept.size());
        kept.push_back(records[i]);
    }
    for (auto& entry : map)
        entry.second = newIndex[entry.second];
    records.swap(kept);
}

} // namespace

// The caller carries nextIndex from clip to clip. If one clip has keys A and B and the next has B
// and C, they get 0, 1 and 2: the repeated B fails to insert and uses up no number, so the indices
// stay without gaps.
void CollectBindingKeys(BindingKeyMap& map, KeyframeClip& clip, uint32_t& nextIndex) {
    ForEachClipCurveKey(clip, [&](BindingKey key, uint32_t& cachedHash, const auto& /*curve*/) {
        key.hash = CachedBindingHash(cachedHash, key.path, key.attribute, key.classId);
        if (map.insert(std::make_pair(key, nextIndex)).second)
            ++nextIndex;
    });
}

bool BindOneCurve(TypeTreeCache& cache, const BindingKey& key, BoundCurveRecord& record,
                  TransformComponent& root) {
    // An empty path means the root itself.
    TransformComponent* transform = key.path[0] == '\0' ? &root : root.FindChildByPath(key.path);
    SceneEntity* entity = transform != nullptr ? transform->GetEntity() : nullptr;
    if (entity == nullptr)
        return false;
    // Material curves animate the properties of the renderer's materials.
    const TypeId componentClass =
        key.classId == kBindingMaterialClassId ? RendererComponent::kTypeId : key.classId;
    EntityComponent* component = entity->FindComponentForBinding(componentClass, key.script);
    if (component == nullptr)
        return false;
    uintptr_t target = 0;
    int32_t kind = kBindingNone;
    // Gets the key's own class id, not the renderer's, since that is what still tells a material
    // curve from one on the renderer component.
    if (!ResolveBindingAttribute(cache, key.classId, *component, key.attribute, target, kind))
        return false;
    // Written only once every lookup has succeeded, so a key that fails leaves its record as it
    // was assigned.
    record.target = target;
    record.kind = kind;
    record.owner = component;
    return true;
}

void BindAllCurves(TypeTreeCache& cache, BindingKeyMap& map, TransformComponent& root,
                   CoreVector<BoundCurveRecord>& records, CoreVector<MaterialTargetEntry>& materialTargets,
                   CoreVector<TransformComponent*>& notified, uint32_t& changeMask) {
    // The map's indices must run from 0 to its size less one, as CollectBindingKeys hands them
    // out; they index this array directly.
    records.assign(map.size(), BoundCurveRecord{});
    // The old targets' positions mean nothing to the new records.
    materialTargets.clear();
    notified.clear();
    changeMask = 0;
    ClearTransformMarks(root);

    for (BindingKeyMap::iterator it = map.begin(); it != map.end();) {
        const BindingKey& key = it->first;
        BoundCurveRecord& record = records[it->second];
        if (!BindOneCurve(cache, key, record, root)) {
            // The iterator moves on before its element is erased; key refers into that element and
            // must not be used afterwards.
            map.erase(it++);
            continue;
        }
        if (key.classId == TransformComponent::kTypeId) {
            record.owner->SetExtraByte(kTransformBoundMark);
            changeMask |= ChangeBitsOfAttribute(key.attribute);
        }
        if (IsMaterialBinding(record.kind)) {
            const MaterialTargetEntry entry{static_cast<int32_t>(record.target),
                                            static_cast<RendererComponent*>(record.owner)};
            // From here on the record's target is a position in materialTargets, no longer the
            // value that the attribute lookup gave.
            record.target = MaterialTargetIndex(materialTargets, entry);
        }
        ++it;
    }

    // The records still have the map's size from before the loop, so a difference means that at
    // least one key was erased.
    if (map.size() != records.size()) {
        if (map.empty()) {
            records.clear();
            return;
        }
        DropUnboundRecords(map, records);
    }
    CollectMarkedTransforms(root, notified);
}

void BindPlaybackCurves(const BindingKeyMap& map, KeyframeClip& clip,
                        const CoreVector<BoundCurveRecord>& records, ClipPlayback& playback) {
    void** curveMap = playback.CurveMap();
    if (curveMap == nullptr)
        return;
    ForEachClipCurveKey(clip, [&](BindingKey key, uint32_t& cachedHash, auto& curve) {
        // A single key is a constant pose, not an animation.
        if (curve.GetKeyCount() < 2)
            return;
        key.hash = CachedBindingHash(cachedHash, key.path, key.attribute, key.classId);
        const BindingKeyMap::const_iterator found = map.find(key);
        if (found == map.end())
            return;
        // A curve map slot is set only for a curve that passes all these tests; the others keep
        // what CurveMap() returned in them. The slots point at the clip's own curves, so they must
        // not be used once those are moved or freed.
        const BoundCurveRecord& record = records[found->second];
        if (IsTransformBinding(record.kind) &&
            !playback.AffectsTransform(static_cast<TransformComponent*>(record.owner)))
            return;
        curveMap[found->second] = &curve;
    });
}

// Visits the whole hierarchy, because marks can also lie below a marked transform. A mark left
// from an earlier binding would put its transform on the new notification list.
void ClearTransformMarks(TransformComponent& transform) {
    transform.SetExtraByte(0);
    for (int32_t i = 0; i < transform.GetChildCount(); ++i) {
        if (TransformComponent* child = transform.GetChild(i))
            ClearTransformMarks(*child);
    }
}

// Lists only the topmost marked transforms: if a hip and the knee below it are both marked, the
// hip is added and the search stops there.
void CollectMarkedTransforms(TransformComponent& transform, CoreVector<TransformComponent*>& out) {
    if (transform.GetExtraByte() != 0) {
        out.push_back(&transform);
        return;
    }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i) {
        if (TransformComponent* child = transform.GetChild(i))
            CollectMarkedTransforms(*child, out);
    }
}

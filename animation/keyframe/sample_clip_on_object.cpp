/*
 * Binds and samples a clip's curves one after another against an entity's hierarchy, keeping no
 * bindings between calls. The time is wrapped once, then each curve with enough keys is bound to a
 * fresh record, sampled by the WriteSample overload for its curve type and written straight to the
 * target, after which the owner may be notified.
 */
#include "animation/keyframe/sample_clip_on_object.h"

#include <cstddef>
#include <cstring>

#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/clip_playback.h"
#include "animation/keyframe/curve_binding.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/type_tree_cache.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/math/quaternion.h"
#include "services/render_core/renderer_component.h"

namespace {

// The value's first count components (consecutive floats from x on) into the target.
template <class Value>
void WriteComponents(const BoundCurveRecord& record, const Value& value, size_t count) {
    std::memcpy(reinterpret_cast<void*>(record.target), &value.x, count * sizeof(float));
}

// Each answers whether it wrote a value the owner is told about.
bool WriteSample(const BoundCurveRecord& record, QuatKeyCurve& curve, float t) {
    // Components are interpolated separately, which does not keep a quaternion at unit length, so
    // the sample is normalized before it is written.
    WriteComponents(record, QuaternionNormalizeSafe(curve.SampleClamped(t)), 4);
    return true;
}

bool WriteSample(const BoundCurveRecord& record, Vec3KeyCurve& curve, float t) {
    WriteComponents(record, curve.SampleClamped(t), 3);
    return true;
}

bool WriteSample(const BoundCurveRecord& record, FloatKeyCurve& curve, float t) {
    // A bound material record's target is its material index and its owner the renderer.
    MaterialTargetEntry material{-1, nullptr};
    if (IsMaterialBinding(record.kind))
        material = {static_cast<int32_t>(record.target), static_cast<RendererComponent*>(record.owner)};
    return WriteScalarRecord(record, curve.SampleClamped(t), material);
}

} // namespace

void SampleClipOnObject(SceneEntity& entity, KeyframeClip& clip, float time, int32_t wrapMode) {
    const float t = WrapPlaybackTime(time, clip.GetTimeRange(), wrapMode);
    TypeTreeCache& cache = TypeTreeCache::Instance();
    TransformComponent* root = entity.GetTransform();
    if (root == nullptr)
        return;
    ForEachClipCurveKey(clip, [&](const BindingKey& key, uint32_t& /*cachedHash*/, auto& curve) {
        // Returning here skips only this curve; the walk goes on with the next.
        if (curve.GetKeyCount() < 2)
            return;
        BoundCurveRecord record;
        if (!BindOneCurve(cache, key, record, *root))
            return;
        // The hook runs right after each write, so an owner driven by two curves is called twice,
        // and the first call comes before the second value is written.
        if (WriteSample(record, curve, t))
            record.owner->PostLoad(0);
    });
}

// The blend step (see clip_player_blend.h) and the two player members around it: the active
// playbacks and record masks, and the notification of the bound transforms after an apply.

#include "animation/keyframe/clip_player_blend.h"

#include <algorithm>

#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/clip_layer_weights.h"
#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/clip_player_temporary.h"
#include "animation/keyframe/keyframe_curve.h"
#include "core/entities/transform_component.h"
#include "core/math/quaternion.h"
#include "core/objects/base_object.h"

namespace {

// Samples flipped below this dot product with the running sum join its hemisphere.
constexpr float kBlendHemisphereThreshold = 0.0f;

// Owners of float and boolean fields hear once per run of records they own.
class AnimatedFieldOwners {
public:
    AnimatedFieldOwners() = default;
    // A copy would carry the same pending owner and tell it a second time.
    AnimatedFieldOwners(const AnimatedFieldOwners&) = delete;
    AnimatedFieldOwners& operator=(const AnimatedFieldOwners&) = delete;
    // The last run has no following owner to end it, so it is closed here. The blend functions
    // declare the object outside their record loop, which puts this call after the final write.
    ~AnimatedFieldOwners() {
        if (last_ != nullptr)
            last_->PostLoad(kPostLoadAnimatedFields);
    }

    // Ends the previous owner's run when another owner is written. Writes for owners A, A, B, A
    // give three calls, in the order A, B, A: the second write is silent, the third tells A, the
    // fourth tells B, and the destructor tells A again. Records of one owner should therefore lie
    // next to each other to keep the calls few.
    void Wrote(BaseObject* owner) {
        if (owner == last_)
            return;
        if (last_ != nullptr)
            last_->PostLoad(kPostLoadAnimatedFields);
        last_ = owner;
    }

private:
    // The owner written last and not yet told; null before the first write.
    BaseObject* last_ = nullptr;
};

// The rotation of a blended sum: one division, then multiplies.
inline Float4 UnitOrIdentity(const Float4& q) {
    // The sum need not have unit length, nor its weights add up to one: a sum of (0, 0, 0, 2) has
    // length 2, is scaled by 0.5 and gives (0, 0, 0, 1).
    const float length = QuaternionLength(q);
    // Samples that cancel out leave no direction to keep, and dividing by a length near zero would
    // give huge or non-finite components.
    if (length < kQuaternionNormalizeEpsilon)
        return Float4::IdentityRotation();
    return Float4Scale(q, 1.0f / length);
}

// For a rotation record the target is the address of four consecutive floats in the order x, y, z,
// w, the same order WriteRotation stores.
Float4 ReadRotation(uintptr_t target) {
    const float* q = reinterpret_cast<const float*>(target);
    return Float4(q[0], q[1], q[2], q[3]);
}

void WriteRotation(uintptr_t target, const Float4& q) {
    float* out = reinterpret_cast<float*>(target);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

Vector3 ReadVector(uintptr_t target) {
    const float* v = reinterpret_cast<const float*>(target);
    return Vector3(v[0], v[1], v[2]);
}

void WriteVector(const BoundCurveRecord& record, const Vector3& v) {
    float* out = reinterpret_cast<float*>(record.target);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    // Position writes are announced with the player's change mask after the apply; scale writes
    // announce themselves, as setting a scale does.
    if (record.kind == kBindingScale && record.owner != nullptr)
        static_cast<TransformComponent*>(record.owner)->NotifyChanged();
}

void WriteScalar(ClipPlayerComponent& player, const BoundCurveRecord& record, float value,
                 AnimatedFieldOwners& owners) {
    MaterialTargetEntry material{-1, nullptr}; // resolves to nothing
    const CoreVector<MaterialTargetEntry>& targets = player.MaterialTargets();
    // For the material kinds record.target is an index into the player's material targets, while
    // ReadVector and its neighbours use it as an address, so the kind must be tested before the
    // index. An index past the end leaves the empty entry in place.
    if (IsMaterialBinding(record.kind) && record.target < targets.size())
        material = targets[record.target];
    // Just the writes that report success count towards an owner's run.
    if (WriteScalarRecord(record, value, material))
        owners.Wrote(record.owner);
}

// Blends one record from the contributions that visit hands its callback (weight, curve, local
// time) and writes the target when there was at least one.
template <class Visit>
void BlendRecord(ClipPlayerComponent& player, const BoundCurveRecord& record, Visit visit,
                 AnimatedFieldOwners& owners) {
    // Stays false when visit hands over nothing; the target then keeps its value instead of being
    // overwritten with the zero sum.
    bool contributed = false;
    if (record.kind == kBindingRotation) {
        Float4 sum(0.0f, 0.0f, 0.0f, 0.0f);
        visit([&](float weight, void* curve, float time) {
            // Curve maps hold untyped pointers, so the record's kind is all that says which curve
            // class the cast is right for. The same holds for the two branches below.
            Float4 sample = static_cast<QuatKeyCurve*>(curve)->SampleClamped(time);
            // Against the zero sum the first sample has a dot product of 0, which is not below the
            // threshold, so it keeps its sign and sets the hemisphere. With (0, 0, 0, 1) and (0,
            // 0, 0, -1) at weight 0.5 each, the second gives -0.5 and is flipped, and the sum is
            // (0, 0, 0, 1) rather than zero, though both mean the same rotation.
            if (Float4Dot(sum, sample) < kBlendHemisphereThreshold)
                sample = -sample;
            sum = sum + Float4Scale(sample, weight);
            contributed = true;
        });
        if (contributed)
            WriteRotation(record.target, UnitOrIdentity(sum));
    } else if (record.kind == kBindingPosition || record.kind == kBindingScale) {
        Vector3 sum(0.0f, 0.0f, 0.0f);
        visit([&](float weight, void* curve, float time) {
            // Nothing divides this sum by the total weight, unlike the rotation's, so the result
            // is right only with weights that the callers have normalised. A lone sample of 10 at
            // weight 0.25 would be written as 2.5.
            sum = sum + static_cast<Vec3KeyCurve*>(curve)->SampleClamped(time) * weight;
            contributed = true;
        });
        if (contributed)
            WriteVector(record, sum);
    } else if (record.kind > kBindingNone) {
        // The remaining kinds share float curves; what the number means for the field is settled
        // in the write.
        float sum = 0.0f;
        visit([&](float weight, void* curve, float time) {
            sum += static_cast<FloatKeyCurve*>(curve)->SampleClamped(time) * weight;
            contributed = true;
        });
        if (contributed)
            WriteScalar(player, record, sum, owners);
    }
}

// The playback's curve for record k, or null; a curve without keys has no first key to add
// against.
template <class Curve> Curve* AdditiveCurve(const ClipPlayback& playback, uint32_t k) {
    // The index k is not checked against the map, so it must be an index into the records the map
    // was built for.
    void* const* map = playback.CurveMap();
    auto* curve = map != nullptr ? static_cast<Curve*>(map[k]) : nullptr;
    return curve != nullptr && curve->GetKeyCount() != 0 ? curve : nullptr;
}

// Additive playbacks are not normalised against each other; each adds by its own weight, held to
// the range 0 to 1. A weight of 1.5 counts as 1 and one of -0.2 as 0.
float AdditiveWeight(const ClipPlayback& playback) {
    return std::min(std::max(playback.GetWeight(), 0.0f), 1.0f);
}

} // namespace

// Collects the layer-blended playbacks in list order and, when they differ from those of the last
// call, rebuilds the record masks, where bit m stands for activePlaybacks_[m]. The masks are kept
// between calls, so whoever replaces the curve maps or records must also reset activeCount_, as
// RebuildBindings does.
bool ClipPlayerComponent::BuildActiveMask() {
    uint32_t found = 0;
    bool changed = false;
    uint32_t j = 0;
    // The loop ends at the end of the list or once every slot is taken. If it stops early, j is
    // below the list's size, which the test after the loop reads as too many; a list that fills
    // the last slot with its last playback still uses masks.
    for (; j < playbacks_.size() && found < kMaxActivePlaybacks; ++j) {
        ClipPlayback* playback = playbacks_[j];
        if (!PlaybackBlendsByLayer(*playback))
            continue;
        if (activePlaybacks_[found] != playback) {
            activePlaybacks_[found] = playback;
            changed = true;
        }
        ++found;
    }
    // Too many for one mask: the caller weighs record by record.
    if (j < playbacks_.size())
        return false;
    // The count is compared as well because losing the last playback changes no slot: going from
    // A, B to A leaves slot 0 as it was, but found is 1 where activeCount_ is 2.
    if (!changed && found == activeCount_)
        return true;
    activeCount_ = found;
    const uint32_t recordCount = static_cast<uint32_t>(boundRecords_.size());
    // The bits are only ever added below, so those of playbacks that dropped out must be cleared
    // first.
    for (uint32_t k = 0; k < recordCount; ++k)
        boundRecords_[k].mask = 0;
    for (uint32_t m = 0; m < found; ++m) {
        void* const* map = activePlaybacks_[m]->CurveMap();
        if (map == nullptr)
            continue;
        for (uint32_t k = 0; k < recordCount; ++k) {
            // A record with curves from the playbacks in slots 0 and 2 ends up with 1 | 4 = 5.
            if (map[k] != nullptr)
                boundRecords_[k].mask |= 1u << m;
        }
    }
    return true;
}

void ClipPlayerComponent::NotifyBoundTransforms() {
    // The kinds of change found at binding time, plus a flag when the player is in the second
    // list.
    const uint32_t mask = transformChangeMask_ | (secondList_ != 0 ? kTransformChangedInSecondPhase : 0u);
    for (TransformComponent* transform : notifiedTransforms_)
        transform->NotifyChangedMask(mask);
}

void BlendBoundCurves(ClipPlayerComponent& player) {
    // The active list and the record masks belong together, so BuildActiveMask must have returned
    // true just before; after false the two may not match.
    const uint32_t activeCount = player.GetActiveCount();
    CoreVector<BoundCurveRecord>& records = player.BoundRecords();
    if (activeCount == 0 || records.empty())
        return;
    ClipPlayback* const* active = player.ActivePlaybacks();
    PlayerTemporary<float> weights(activeCount, kClipPlayerLineBlendWeights);
    // Without the temporary memory the step is skipped and the targets keep their values.
    if (weights.data() == nullptr)
        return;
    // Seeding with the first record's mask lets the loop recompute weights only where the mask
    // changes from one record to the next. Masks 3, 3, 1, 3 cost three normalisations for four
    // records; sorted by mask they would cost two.
    uint32_t currentMask = records[0].mask;
    NormalizeLayerWeights(active, activeCount, weights.data(), currentMask);
    // Read once for every record: each playback's curve map and local time.
    void* const* maps[kMaxActivePlaybacks];
    // The fixed size is enough because BuildActiveMask stops at kMaxActivePlaybacks.
    float times[kMaxActivePlaybacks];
    for (uint32_t m = 0; m < activeCount; ++m) {
        maps[m] = active[m]->CurveMap();
        times[m] = active[m]->GetLocalTime();
    }

    // An owner's post-load hook may release the bindings: the walk ends with the records.
    AnimatedFieldOwners owners;
    for (uint32_t k = 0; k < records.size(); ++k) {
        const BoundCurveRecord& record = records[k];
        // No active playback has a curve here; skipping before the mask comparison also keeps the
        // current weights for the next record.
        if (record.mask == 0)
            continue;
        if (record.mask != currentMask) {
            currentMask = record.mask;
            NormalizeLayerWeights(active, activeCount, weights.data(), currentMask);
        }
        BlendRecord(
            player, record,
            [&](auto&& contribute) {
                // Visits the set bits from the lowest up, clearing one per pass: 5 (binary 101)
                // gives slot 0, then 5 & 4 = 4 gives slot 2, then 4 & 3 = 0 ends the loop.
                for (uint32_t bits = record.mask; bits != 0; bits &= bits - 1) {
                    const uint32_t m = static_cast<uint32_t>(__builtin_ctz(bits));
                    // A mask names only playbacks with a curve here, unless something changed
                    // the maps behind the masks' back.
                    void* const* map = maps[m];
                    if (map != nullptr && map[k] != nullptr)
                        contribute(weights[m], map[k], times[m]);
                }
            },
            owners);
    }
}

void BlendBoundCurvesUnmasked(ClipPlayerComponent& player) {
    const CoreVector<ClipPlayback*>& playbacks = player.Playbacks();
    const uint32_t count = static_cast<uint32_t>(playbacks.size());
    CoreVector<BoundCurveRecord>& records = player.BoundRecords();
    if (count == 0 || records.empty())
        return;
    PlayerTemporary<float> weights(count, kClipPlayerLineUnmaskedWeights);
    if (weights.data() == nullptr)
        return;

    // An owner's post-load hook may release the bindings: the walk ends with the records.
    AnimatedFieldOwners owners;
    for (uint32_t k = 0; k < records.size(); ++k) {
        // Which playbacks share the weight depends on who has a curve in slot k, so with no mask
        // to compare the weights are worked out anew for each record.
        NormalizeCurveWeights(playbacks.data(), count, k, weights.data());
        BlendRecord(
            player, records[k],
            [&](auto&& contribute) {
                for (uint32_t i = 0; i < count; ++i) {
                    const ClipPlayback* playback = playbacks[i];
                    // Map and time are fetched from the playback each time, since this list may be
                    // longer than the fixed arrays of the masked method.
                    void* const* map = playback->CurveMap();
                    // Playbacks of negligible weight are left out; if that leaves none, the target
                    // is not written at all.
                    if (map != nullptr && map[k] != nullptr && weights[i] > kPlaybackWeightEpsilon)
                        contribute(weights[i], map[k], playback->GetLocalTime());
                }
            },
            owners);
    }
}

void ApplyAdditiveCurves(ClipPlayerComponent& player) {
    const CoreVector<ClipPlayback*>& playbacks = player.Playbacks();
    CoreVector<BoundCurveRecord>& records = player.BoundRecords();
    if (playbacks.empty() || records.empty())
        return;
    // Sized for the whole list, as the number of additive playbacks is known only after the loop
    // below.
    PlayerTemporary<const ClipPlayback*> additive(static_cast<uint32_t>(playbacks.size()),
                                                  kClipPlayerLineAdditivePlaybacks);
    if (additive.data() == nullptr)
        return;
    uint32_t additiveCount = 0;
    for (const ClipPlayback* playback : playbacks) {
        if (PlaybackIsAdditive(*playback))
            additive[additiveCount++] = playback;
    }
    if (additiveCount == 0)
        return;

    const uint32_t recordCount = static_cast<uint32_t>(records.size());
    for (uint32_t k = 0; k < recordCount; ++k) {
        const BoundCurveRecord& record = records[k];
        bool contributed = false;
        if (record.kind == kBindingRotation) {
            // The value in the target is the base for the additive playbacks, which are applied to
            // it in list order. That is why this step has to come after the blend, whose write
            // would otherwise replace their motion.
            Float4 value = ReadRotation(record.target);
            for (uint32_t a = 0; a < additiveCount; ++a) {
                QuatKeyCurve* curve = AdditiveCurve<QuatKeyCurve>(*additive[a], k);
                if (curve == nullptr)
                    continue;
                const QuatKeyValue& first = curve->GetKey(0).value;
                // The conjugate undoes the first key's rotation, which holds for unit quaternions,
                // and leaves just the motion since that key. With a first key of 10 degrees and a
                // sample of 25 degrees about the same axis the difference is 15 degrees; at the
                // first key itself it is the identity and adds nothing.
                const Float4 difference =
                    QuaternionMultiply(QuaternionConjugate(Float4(first.x, first.y, first.z, first.w)),
                                       curve->SampleClamped(additive[a]->GetLocalTime()));
                QuaternionMultiplyInPlace(value, QuaternionNlerp(Float4::IdentityRotation(), difference,
                                                                 AdditiveWeight(*additive[a])));
                contributed = true;
            }
            // Repeated multiplication lets the length drift from one, so the result is normalised
            // once before the write.
            if (contributed)
                WriteRotation(record.target, QuaternionNormalizeSafe(value));
        } else if (record.kind == kBindingPosition || record.kind == kBindingScale) {
            Vector3 value = ReadVector(record.target);
            for (uint32_t a = 0; a < additiveCount; ++a) {
                Vec3KeyCurve* curve = AdditiveCurve<Vec3KeyCurve>(*additive[a], k);
                if (curve == nullptr)
                    continue;
                const Vector3 sample = curve->SampleClamped(additive[a]->GetLocalTime());
                // With a first key of 2, a sample of 5 and a weight of 0.5 this adds 1.5.
                value = value + (sample - curve->GetKey(0).value) * AdditiveWeight(*additive[a]);
                contributed = true;
            }
            // Skipping the write also spares a scale record's transform a change notice when
            // nothing was added.
            if (contributed)
                WriteVector(record, value);
        }
    }
}

/*
 * Moves keyframe curves through the serialization passes: the schema description, native and
 * byte-swapped binary reads, the native write and the tolerant read that matches fields by name.
 * Binary data is the key array as one block followed by the two wrap modes, so the schema, the
 * writer and the readers must agree on field order and on the in-memory layout of a key. All three
 * reads end by checking the key times, dropping the keys if the pass has failed and resetting the
 * curve's cache.
 */
#include "animation/keyframe/keyframe_curve_serialization.h"

#include "animation/keyframe/stored_time_check.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "services/serialization/serialization.h"

namespace {

// Declared without a general body, so a key type lacking a specialization below fails to build
// instead of being stored under a wrong name. The schema and the tolerant read both take the
// element name from here, which keeps the two in step.
template <class Key> const char* KeyTypeName();
template <> const char* KeyTypeName<FloatKey>() {
    return kTypeNameFloatKey;
}
template <> const char* KeyTypeName<Vec3Key>() {
    return kTypeNameVec3Key;
}
template <> const char* KeyTypeName<QuatKey>() {
    return kTypeNameQuatKey;
}

// Every key is a packed run of 32-bit floats.
template <class Key> constexpr uint32_t kFloatsPerKey = sizeof(Key) / 4;

constexpr const char* kNonFiniteKeyTime = "a key time is not finite";

// Stops at the first bad time, since one is enough to reject the curve. It removes nothing itself:
// callers test pass.Failed() afterwards and drop the keys there.
template <class Pass, class Key> void CheckKeyTimes(Pass& pass, const GrowArray<Key>& keys) {
    for (const Key& key : keys) {
        if (!CheckStoredTime(pass, key.time, kNonFiniteKeyTime)) {
            return;
        }
    }
}

// --- Schema -------------------------------------------------------------------------------------

void SchemaSlopeOrValue(SchemaPass& pass, const char* name, const float& value) {
    VisitSchemaLeaf(pass, name, kTypeNameFloat, &value, 4);
}

// The overloads for float, vector and quaternion share one name, so a single walk over time,
// value, in slope and out slope serves every key type.
void SchemaSlopeOrValue(SchemaPass& pass, const char* name, const Vector3& value) {
    pass.BeginField(name, kTypeNameVector3, &value, 0);
    VisitVector3(pass, value);
    pass.EndField();
}

void SchemaSlopeOrValue(SchemaPass& pass, const char* name, const QuatKeyValue& value) {
    pass.BeginField(name, kTypeNameQuaternion, &value, 0);
    pass.AddNodeFlags(kTypeNodeVector);
    // The components are described one by one in the order x, y, z, w. The binary passes copy
    // whole keys, so this order has to match the order in memory.
    VisitSchemaLeaf(pass, kComponentNameX, kTypeNameFloat, &value.x, 4);
    VisitSchemaLeaf(pass, kComponentNameY, kTypeNameFloat, &value.y, 4);
    VisitSchemaLeaf(pass, kComponentNameZ, kTypeNameFloat, &value.z, 4);
    VisitSchemaLeaf(pass, kComponentNameW, kTypeNameFloat, &value.w, 4);
    pass.EndField();
}

// --- Tolerant read ------------------------------------------------------------------------------

void TolerantSlopeOrValue(TolerantReadPass& pass, const char* name, float& value) {
    VisitFloatField(pass, name, value);
}

void TolerantSlopeOrValue(TolerantReadPass& pass, const char* name, Vector3& value) {
    VisitVector3Field(pass, name, value);
}

void TolerantSlopeOrValue(TolerantReadPass& pass, const char* name, QuatKeyValue& value) {
    VisitTolerantField(pass, name, kTypeNameQuaternion, &value,
                       [&] { pass.VisitQuaternion(Components(value), kTypeNameFloat); });
}

// Used when the stored layout differs from the current one. Each member is looked up by its name,
// so the names must equal those the schema writes.
template <class Key> void TolerantKeyFields(TolerantReadPass& pass, Key& key) {
    VisitFloatField(pass, kFieldNameKeyTime, key.time);
    TolerantSlopeOrValue(pass, kFieldNameKeyValue, key.value);
    TolerantSlopeOrValue(pass, kFieldNameKeyInSlope, key.inSlope);
    TolerantSlopeOrValue(pass, kFieldNameKeyOutSlope, key.outSlope);
}

template <class Key> void TolerantKeys(TolerantReadPass& pass, GrowArray<Key>& keys) {
    VisitTolerantField(pass, kFieldNameCurveKeys, kTypeNameVector, &keys, [&] {
        uint32_t count = 0;
        if (!pass.BeginArray(kContainerName, &count)) {
            return;
        }
        // If the storage cannot be had, the elements are not read, but control still reaches
        // EndArray so that the pass leaves the array it entered.
        if (keys.Resize(count) && count != 0) {
            // Opens the first element only to learn how the stored layout compares. An answer of 0
            // means no field was opened, so there is nothing to close; for other answers EndField
            // must balance this call.
            int probe = pass.BeginField(kElementName, KeyTypeName<Key>(), nullptr);
            if (probe == 2) {
                // Stored with the layout of today's keys: one block.
                pass.ReadElementsInPlace(keys.data(), count, sizeof(Key));
                pass.EndField();
            } else {
                if (probe != 0) {
                    pass.EndField();
                }
                // The probe was closed before this loop because every element, the first included,
                // opens its own field here.
                for (uint32_t i = 0; i < count; ++i) {
                    VisitTolerantField(pass, kElementName, KeyTypeName<Key>(), &keys[i],
                                       [&] { TolerantKeyFields(pass, keys[i]); });
                }
            }
        }
        pass.EndArray();
    });
}

// --- Binary reads -------------------------------------------------------------------------------

template <class Pass, class Key> void ReadKeysBinary(Pass& pass, GrowArray<Key>& keys) {
    uint32_t count = 0;
    if (pass.OutOfLine()) {
        const void* stored = pass.ReadOutOfLineArray(count, sizeof(Key));
        if (stored == nullptr) {
            keys.Destroy();
            return;
        }
        // Borrowing needs no copy but works only when the stored bytes already have this machine's
        // order. Later writers must take ownership first, as the tolerant read does.
        if (!Pass::kSwapsBytes) {
            // Used in place: the stream's owner keeps the region alive while objects borrow it.
            keys.BorrowStorage(static_cast<Key*>(const_cast<void*>(stored)), count);
            return;
        }
        // The stored bytes are in the other byte order: copy, then reverse every value.
        keys.Destroy();
        if (!keys.Resize(count)) {
            return;
        }
        std::memcpy(static_cast<void*>(keys.data()), stored, count * sizeof(Key));
        // Swapping works on 4-byte values, not on whole keys, because a key is a run of floats.
        // Three keys of four floats each would be 12 values to reverse.
        SwapBytesArray(keys.data(), count * kFloatsPerKey<Key>, 4);
        return;
    }
    if (!pass.ReadArrayCount(count, sizeof(Key))) {
        keys.Destroy();
        return;
    }
    if (keys.IsBorrowed()) {
        keys.Destroy(); // never write over storage the curve does not own
    }
    if (!keys.Resize(count)) {
        // The key bytes are still in the stream although there is nowhere to put them. Skipping
        // count * sizeof(Key) bytes puts the reader at the wrap modes, which are read next.
        pass.Reader().Skip(count * static_cast<uint32_t>(sizeof(Key)));
        keys.Destroy();
        return;
    }
    if (count == 0) {
        return;
    }
    if constexpr (Pass::kSwapsBytes) {
        pass.ReadSwappedArray(keys.data(), count * kFloatsPerKey<Key>, 4);
    } else {
        pass.ReadBlock(keys.data(), count * static_cast<uint32_t>(sizeof(Key)));
    }
}

// The order of keys, pre-wrap mode, post-wrap mode is the stored order and must match the write
// pass.
template <class Pass, class Key>
void ReadCurveBinary(Pass& pass, GrowArray<Key>& keys, int32_t& preWrapMode, int32_t& postWrapMode) {
    ReadKeysBinary(pass, keys);
    pass.Read(preWrapMode);
    pass.Read(postWrapMode);
    // The times are examined only after a successful read. The check can itself fail the pass,
    // which is why the state is tested a second time below.
    if (!pass.Failed()) {
        CheckKeyTimes(pass, keys);
    }
    if (pass.Failed()) {
        keys.Destroy(); // a curve read from bad data keeps no keys
    }
}

} // namespace

template <class Key> void KeyCurve<Key>::VisitFields(SchemaPass& pass) {
    // The tolerant read sets the same version constant, so a change to the stored fields has to be
    // reflected in both functions.
    pass.SetVersion(kKeyframeCurveVersion);
    pass.BeginField(kFieldNameCurveKeys, kTypeNameVector, &keys_, kCurveFieldFlags);
    pass.BeginArray(kContainerName, &keys_, kCurveFieldFlags);
    // A temporary key supplies member addresses for describing the element, so an empty curve
    // yields the same schema as a full one.
    Key key;
    pass.BeginField(kElementName, KeyTypeName<Key>(), nullptr, 0);
    VisitSchemaLeaf(pass, kFieldNameKeyTime, kTypeNameFloat, &key.time, 4);
    SchemaSlopeOrValue(pass, kFieldNameKeyValue, key.value);
    SchemaSlopeOrValue(pass, kFieldNameKeyInSlope, key.inSlope);
    SchemaSlopeOrValue(pass, kFieldNameKeyOutSlope, key.outSlope);
    pass.EndField();
    pass.EndArray();
    pass.EndField();
    VisitSchemaLeaf(pass, kFieldNamePreWrapMode, kTypeNameIntA, &preWrapMode_, 4, kCurveFieldFlags);
    VisitSchemaLeaf(pass, kFieldNamePostWrapMode, kTypeNameIntA, &postWrapMode_, 4, kCurveFieldFlags);
}

template <class Key> void KeyCurve<Key>::VisitFields(NativeReadPass& pass) {
    ReadCurveBinary(pass, keys_, preWrapMode_, postWrapMode_);
    // The cache may describe the keys held before the read, so it is dropped whether or not the
    // read succeeded.
    InvalidateCache();
}

template <class Key> void KeyCurve<Key>::VisitFields(SwappedReadPass& pass) {
    ReadCurveBinary(pass, keys_, preWrapMode_, postWrapMode_);
    InvalidateCache();
}

// Writes the count, the keys as one block and then the wrap modes, which is the sequence the
// in-line binary read expects. An empty curve writes a count of 0 and no block.
template <class Key> void KeyCurve<Key>::VisitFields(NativeWritePass& pass) {
    uint32_t count = keys_.size();
    pass.Write(count);
    // The keys' memory layout is their stored layout, field by field.
    if (count != 0) {
        pass.WriteBlock(keys_.data(), count * static_cast<uint32_t>(sizeof(Key)));
    }
    pass.Write(preWrapMode_);
    pass.Write(postWrapMode_);
}

template <class Key> void KeyCurve<Key>::VisitFields(TolerantReadPass& pass) {
    pass.SetVersion(kKeyframeCurveVersion);
    if (keys_.IsBorrowed()) {
        // Elements are read in place below: take the keys into storage of our own first.
        GrowArray<Key> owned(keys_.category());
        owned = keys_;
        // After the swap the borrowed storage belongs to the temporary, which goes out of scope
        // before any element is read.
        keys_.Swap(owned);
    }
    TolerantKeys(pass, keys_);
    VisitIntFieldA(pass, kFieldNamePreWrapMode, preWrapMode_);
    VisitIntFieldA(pass, kFieldNamePostWrapMode, postWrapMode_);
    if (!pass.Failed()) {
        CheckKeyTimes(pass, keys_);
    }
    // Catches both a failed read and a bad key time. The keys are dropped, but the wrap modes keep
    // whatever was read.
    if (pass.Failed()) {
        keys_.Destroy();
    }
    InvalidateCache();
}

template <class Key> void KeyCurve<Key>::VisitFields(ReferenceRemapPass& /*pass*/) {
    // A curve holds no object references.
}

// The visit functions are defined in this source file, so each key type needs its full set
// instantiated here. A new pass must be added to this list as well, or its callers will not link.
#define LODESTAR_INSTANTIATE_CURVE_VISITS(KeyType)                                                           \
    template void KeyCurve<KeyType>::VisitFields(SchemaPass& pass);                                          \
    template void KeyCurve<KeyType>::VisitFields(NativeReadPass& pass);                                      \
    template void KeyCurve<KeyType>::VisitFields(SwappedReadPass& pass);                                     \
    template void KeyCurve<KeyType>::VisitFields(NativeWritePass& pass);                                     \
    template void KeyCurve<KeyType>::VisitFields(TolerantReadPass& pass);                                    \
    template void KeyCurve<KeyType>::VisitFields(ReferenceRemapPass& pass);

LODESTAR_INSTANTIATE_CURVE_VISITS(FloatKey)
LODESTAR_INSTANTIATE_CURVE_VISITS(Vec3Key)
LODESTAR_INSTANTIATE_CURVE_VISITS(QuatKey)

#undef LODESTAR_INSTANTIATE_CURVE_VISITS

void VisitCurveField(SchemaPass& pass, const FloatKeyCurve& curve, const char* name, uint32_t flags) {
    pass.BeginField(name, kTypeNameKeyframeCurve, &curve, flags);
    // The schema pass reads nothing of the curve; its member is not const only by convention.
    const_cast<FloatKeyCurve&>(curve).VisitFields(pass);
    pass.EndField();
}

// The binary form stores no field names, so the name and flags are unused and position alone
// identifies the curve. Callers have to write their fields in the same order as they read them.
void VisitCurveField(NativeWritePass& pass, FloatKeyCurve& curve, const char* /*name*/, uint32_t /*flags*/) {
    curve.VisitFields(pass);
}

// Wraps the curve's own visit in a named field, so the lookup by name applies to the curve as a
// whole before it applies to its keys and wrap modes.
void VisitCurveField(TolerantReadPass& pass, FloatKeyCurve& curve, const char* name, uint32_t /*flags*/) {
    VisitTolerantField(pass, name, kTypeNameKeyframeCurve, &curve, [&] { curve.VisitFields(pass); });
}

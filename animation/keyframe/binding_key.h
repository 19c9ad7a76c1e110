#pragma once
// What one clip curve animates, as curve binding compares it: the object path below the player's
// entity ("" for the entity itself), the class of the animated component, the attribute and, for
// script fields, the script object. Every distinct key gets one bound-curve record, however many
// clips animate it.
//
// The hash is ElfHash (path) ^ ElfHash (attribute) ^ class id, raised to 2 when below it: hashes 0
// and 1 mark the key map's empty and deleted buckets. Clip curve entries cache it (0: not yet
// computed). Keys point at the texts of the clip entries they were made from and live no longer
// than one rebuild.

#include <cstddef>
#include <cstdint>

#include "animation/keyframe/keyframe_clip.h"
#include "core/objects/object_id.h"

class BaseObject;

// The attributes transform curves bind under: the current property names.
inline constexpr const char* kBindingRotationAttribute = kRotationPropertyNames[1];
inline constexpr const char* kBindingPositionAttribute = kPositionPropertyNames[1];
inline constexpr const char* kBindingScaleAttribute = kScalePropertyNames[1];

inline constexpr uint32_t kBindingHashNotComputed = 0;
inline constexpr uint32_t kBindingHashEmpty = 0;
inline constexpr uint32_t kBindingHashDeleted = 1;
inline constexpr uint32_t kBindingHashLowest = 2;

struct BindingKey {
    const char* path;
    TypeId classId;
    const char* attribute;
    const BaseObject* script;
    uint32_t hash;
};

uint32_t BindingKeyHash(const char* path, const char* attribute, TypeId classId);
// The entry's cached hash, computed and stored first when it is still 0.
uint32_t CachedBindingHash(uint32_t& cached, const char* path, const char* attribute, TypeId classId);

// Hash first; then class, path and attribute (byte-wise) and script.
bool operator==(const BindingKey& a, const BindingKey& b);
inline bool operator!=(const BindingKey& a, const BindingKey& b) {
    return !(a == b);
}

struct BindingKeyHasher {
    size_t operator()(const BindingKey& key) const { return key.hash; }
};

// The key map's two reserved keys: an empty path and attribute, class -1, no script.
BindingKey EmptyBindingKey();
BindingKey DeletedBindingKey();

// Calls visit (key, cached hash, curve) for every curve entry of the clip, in the order rotation
// list, position list, scale list, float list. The key's hash is left 0; curve is the entry's
// QuatKeyCurve, Vec3KeyCurve or FloatKeyCurve.
template <class Visit> void ForEachClipCurveKey(KeyframeClip& clip, Visit&& visit) {
    const auto transformKey = [](const CoreString& path, const char* attribute) {
        return BindingKey{path.c_str(), kTransformTypeId, attribute, nullptr, kBindingHashNotComputed};
    };
    for (RotationCurveEntry& entry : clip.RotationCurves())
        visit(transformKey(entry.path, kBindingRotationAttribute), entry.bindingHash, entry.curve);
    for (VectorCurveEntry& entry : clip.PositionCurves())
        visit(transformKey(entry.path, kBindingPositionAttribute), entry.bindingHash, entry.curve);
    for (VectorCurveEntry& entry : clip.ScaleCurves())
        visit(transformKey(entry.path, kBindingScaleAttribute), entry.bindingHash, entry.curve);
    for (FloatCurveEntry& entry : clip.FloatCurves()) {
        const BindingKey key{entry.path.c_str(), entry.classId, entry.attribute.c_str(), entry.script.Get(),
                             kBindingHashNotComputed};
        visit(key, entry.bindingHash, entry.curve);
    }
}

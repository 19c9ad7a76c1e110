#pragma once
// The curve entries of a keyframe clip: what a curve animates (the path of the animated object
// below the animated root, and for generic float curves the class, property and script that own
// the value) and the curve itself.
//
// Stored forms (each an element of its list's array; strings are a uint32 byte count and the
// bytes, then alignment to 4; a reference is (file id, path id)):
//   RotationCurveEntry, VectorCurveEntry: curve (the curve's stored form), path.
//   FloatCurveEntry: curve, attribute, path, class type id (int32), script reference.
// The binding hash is a run-time cache of the curve binding (0: not computed yet); it is copied
// with the entry and never stored.

#include <cstdint>

#include "animation/keyframe/keyframe_curve.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_ref.h"
#include "core/scripting/script_code.h"
#include "services/serialization/record_visit_fields.h"

// Texts shared by every entry kind.
inline constexpr const char* kFieldNameEntryCurve = "curve";
inline constexpr const char* kFieldNameEntryPath = "path";
inline constexpr const char* kFieldNameEntryAttribute = "attribute";
inline constexpr const char* kFieldNameEntryClassId = "classId";
inline constexpr const char* kFieldNameEntryScript = "script";
inline constexpr const char* kTypeNameRotationCurveEntry = "RotationCurveEntry";
inline constexpr const char* kTypeNameVectorCurveEntry = "VectorCurveEntry";
inline constexpr const char* kTypeNameFloatCurveEntry = "FloatCurveEntry";
// The registered name of the script class whose objects declare scripted properties.
inline constexpr const char* kScriptClassName = kScriptCodeClassName;

// The type name of references to the script class.
const char* ScriptReferenceTypeName();

// Two references name the same object when their ids agree, whether a word is still the tagged
// id or already the resolved object.
inline bool SameObject(const ObjectRef& a, const ObjectRef& b) {
    return a.GetId() == b.GetId();
}

// The curve and path visits shared by the rotation and vector entries.
template <class Curve> struct PathCurveEntry {
    CoreString path;
    Curve curve;
    uint32_t bindingHash = 0;

    // An empty curve (4-byte count and two wrap modes) and an empty path.
    static constexpr uint32_t kMinStoredSize = 16;

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()
};

using RotationCurveEntry = PathCurveEntry<QuatKeyCurve>;
using VectorCurveEntry = PathCurveEntry<Vec3KeyCurve>;

struct FloatCurveEntry {
    CoreString path;
    CoreString attribute;
    // Every creator sets it; 0 only keeps a fresh entry from holding an indeterminate value.
    TypeId classId = 0;
    ObjectRef script;
    FloatKeyCurve curve;
    uint32_t bindingHash = 0;

    // Curve 12, attribute 4, path 4, class id 4, reference 8.
    static constexpr uint32_t kMinStoredSize = 32;

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()
};

extern template struct PathCurveEntry<QuatKeyCurve>;
extern template struct PathCurveEntry<Vec3KeyCurve>;

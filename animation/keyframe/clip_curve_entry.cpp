/*
 * Visits the fields of a clip's curve entries, with one overload per serialization pass. The
 * schema and tolerant passes wrap the curve in a named, typed field, while the binary passes visit
 * its contents directly and depend on call order. The native read, swapped read and native write
 * must therefore go through the same members in the same order, with the same alignment. Reference
 * remapping touches only the script reference of float entries.
 */
#include "animation/keyframe/clip_curve_entry.h"

#include "animation/keyframe/keyframe_curve_serialization.h"
#include "core/objects/object_ref_visitors.h"
#include "core/scripting/script_code.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

namespace {

// The curve's own fields nest inside this field, so its visit has to stay between BeginField and
// EndField.
template <class Curve> void SchemaCurve(SchemaPass& pass, Curve& curve) {
    pass.BeginField(kFieldNameEntryCurve, kTypeNameKeyframeCurve, &curve, 0);
    curve.VisitFields(pass);
    pass.EndField();
}

template <class Curve> void TolerantCurve(TolerantReadPass& pass, Curve& curve) {
    VisitTolerantField(pass, kFieldNameEntryCurve, kTypeNameKeyframeCurve, &curve,
                       [&] { curve.VisitFields(pass); });
}

// A string can end at any byte, so the next field needs padding before it: 5 characters after the
// 4-byte count end at offset 9, and aligning to 4 moves on to 12.
template <class Pass> void StringThenAlign(Pass& pass, const char* name, CoreString& value) {
    VisitString(pass, name, value);
    pass.Align();
}

} // namespace

const char* ScriptReferenceTypeName() {
    return ReferenceTypeNameOf<ScriptCode>();
}

// --- Rotation and vector entries ----------------------------------------------------------------

template <class Curve> void PathCurveEntry<Curve>::VisitFields(SchemaPass& pass) {
    SchemaCurve(pass, curve);
    VisitString(pass, kFieldNameEntryPath, path);
}

template <class Curve> void PathCurveEntry<Curve>::VisitFields(NativeReadPass& pass) {
    curve.VisitFields(pass);
    StringThenAlign(pass, kFieldNameEntryPath, path);
}

template <class Curve> void PathCurveEntry<Curve>::VisitFields(SwappedReadPass& pass) {
    curve.VisitFields(pass);
    StringThenAlign(pass, kFieldNameEntryPath, path);
}

// Must mirror the two binary reads above, including the alignment after the path, or the next
// entry in the array would be read from the wrong offset.
template <class Curve> void PathCurveEntry<Curve>::VisitFields(NativeWritePass& pass) {
    curve.VisitFields(pass);
    VisitString(pass, kFieldNameEntryPath, path);
    pass.Align();
}

template <class Curve> void PathCurveEntry<Curve>::VisitFields(TolerantReadPass& pass) {
    TolerantCurve(pass, curve);
    VisitString(pass, kFieldNameEntryPath, path);
}

template <class Curve> void PathCurveEntry<Curve>::VisitFields(ReferenceRemapPass&) {
    // No references.
}

// The visits are defined in this source file and the header declares these instantiations extern,
// so another curve type needs a line in both places.
template struct PathCurveEntry<QuatKeyCurve>;
template struct PathCurveEntry<Vec3KeyCurve>;

// --- Float entries ------------------------------------------------------------------------------

void FloatCurveEntry::VisitFields(SchemaPass& pass) {
    SchemaCurve(pass, curve);
    VisitString(pass, kFieldNameEntryAttribute, attribute);
    VisitString(pass, kFieldNameEntryPath, path);
    VisitSchemaLeaf(pass, kFieldNameEntryClassId, TypeNameIntB(), &classId, 4);
    VisitObjectRef(pass, kFieldNameEntryScript, ScriptReferenceTypeName(), script);
}

namespace {

// Both binary read passes share this order, so a field added here must also be added at the same
// place in the native write.
template <class Pass> void ReadFloatEntryBinary(Pass& pass, FloatCurveEntry& entry) {
    entry.curve.VisitFields(pass);
    StringThenAlign(pass, kFieldNameEntryAttribute, entry.attribute);
    StringThenAlign(pass, kFieldNameEntryPath, entry.path);
    // The class id takes exactly 4 bytes and starts aligned after the path, so the reference can
    // follow without another Align.
    pass.Read(entry.classId);
    VisitObjectRef(pass, kFieldNameEntryScript, ScriptReferenceTypeName(), entry.script);
}

} // namespace

void FloatCurveEntry::VisitFields(NativeReadPass& pass) {
    ReadFloatEntryBinary(pass, *this);
}

void FloatCurveEntry::VisitFields(SwappedReadPass& pass) {
    ReadFloatEntryBinary(pass, *this);
}

void FloatCurveEntry::VisitFields(NativeWritePass& pass) {
    curve.VisitFields(pass);
    VisitString(pass, kFieldNameEntryAttribute, attribute);
    pass.Align();
    VisitString(pass, kFieldNameEntryPath, path);
    pass.Align();
    pass.Write(classId);
    VisitObjectRef(pass, kFieldNameEntryScript, ScriptReferenceTypeName(), script);
}

void FloatCurveEntry::VisitFields(TolerantReadPass& pass) {
    TolerantCurve(pass, curve);
    VisitString(pass, kFieldNameEntryAttribute, attribute);
    VisitString(pass, kFieldNameEntryPath, path);
    VisitIntFieldB(pass, kFieldNameEntryClassId, classId);
    VisitObjectRef(pass, kFieldNameEntryScript, ScriptReferenceTypeName(), script);
}

// The script is the entry's only object reference. A new reference member must be visited here
// too, or remapping would pass it by.
void FloatCurveEntry::VisitFields(ReferenceRemapPass& pass) {
    VisitObjectRef(pass, kFieldNameEntryScript, ScriptReferenceTypeName(), script);
}

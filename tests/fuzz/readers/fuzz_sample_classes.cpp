/*
 * Gives two sample records their stored form through one VisitFields overload per pass: schema,
 * binary read in either byte order, binary write, and read by field names. The binary passes carry
 * no names, so the order of the calls is the format, and a field added or moved in one overload
 * has to change in the others too. A static flag takes weight out of the asset's schema, binary
 * and by-name walks alike.
 */
#include "tests/fuzz/readers/fuzz_sample_classes.h"

#include "core/blob/relative_array_visitors.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

LODESTAR_IMPLEMENT_CLASS(FuzzSampleAsset, "FuzzSampleAsset", kClassConcrete, nullptr, nullptr)

bool FuzzSampleAsset::olderLayout_ = false;

namespace {
// The schema records these names and the by-name read asks for them, so both use one constant.
constexpr const char* kPoseName = "pose";
constexpr const char* kColorName = "color";
} // namespace

void FuzzSampleAsset::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(2);
        VisitSchemaLeaf(pass, "count", kTypeNameIntA, &count, 4);
        // Whoever reads in binary must have the flag as it was at the write: with it set the data
        // is one float shorter, and a mismatch would shift every later field.
        if (!olderLayout_)
            VisitSchemaLeaf(pass, "weight", kTypeNameFloat, &weight, 4);
        VisitSchemaLeaf(pass, "enabled", kTypeNameBool, &enabled, 1);
        // The binary passes align at this same point, after the one-byte enabled, so the schema
        // has to say so as well.
        pass.Align();
        VisitStringArray(pass, "tags", tags);
        VisitFloat4Field(pass, kColorName, color);
        pass.BeginField(kPoseName, kTypeNameTransformTRS, &pose, 0);
        VisitTransformTRS(pass, pose);
        pass.EndField();
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<FuzzSampleAsset>(), next);
        pass.VisitObjectRefTyped("source", ReferenceTypeNameOf<FuzzSampleAsset>(), &source);
    });
}

// One body serves the native and the swapped read, so the two cannot drift apart in field order.
template <class Pass> void FuzzSampleAsset::VisitBinary(Pass& pass) {
    pass.Read(count);
    if (!olderLayout_)
        pass.Read(weight);
    pass.Read(enabled);
    pass.Align();
    VisitStringArray(pass, "tags", tags);
    VisitFloat4(pass, color);
    VisitTransformTRS(pass, pose);
    VisitObjectRef(pass, "next", ReferenceTypeNameOf<FuzzSampleAsset>(), next);
    pass.VisitObjectRefTyped(source);
}

void FuzzSampleAsset::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinary(pass);
}

void FuzzSampleAsset::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinary(pass);
}

// Has to match VisitBinary step for step, the Align after enabled included.
void FuzzSampleAsset::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    pass.Write(count);
    if (!olderLayout_)
        pass.Write(weight);
    pass.Write(enabled);
    pass.Align();
    VisitStringArray(pass, "tags", tags);
    VisitFloat4(pass, color);
    VisitTransformTRS(pass, pose);
    VisitObjectRef(pass, "next", ReferenceTypeNameOf<FuzzSampleAsset>(), next);
    WriteObjectRef(source, pass);
}

// Field and type names have to agree with those the schema pass records, because this read goes by
// them.
void FuzzSampleAsset::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(2);
        VisitIntFieldA(pass, "count", count);
        if (!olderLayout_)
            VisitFloatField(pass, "weight", weight);
        pass.VisitFlag(&enabled, "enabled", kTypeNameBool, 0);
        VisitStringArray(pass, "tags", tags);
        VisitFloat4Field(pass, kColorName, color);
        VisitTolerantField(pass, kPoseName, kTypeNameTransformTRS, &pose,
                           [&] { VisitTransformTRS(pass, pose); });
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<FuzzSampleAsset>(), next);
        pass.VisitObjectRefTyped("source", ReferenceTypeNameOf<FuzzSampleAsset>(), source);
    });
}

// Just next and source hold references; a new reference field has to be added here too, or a remap
// would pass it by.
void FuzzSampleAsset::VisitFields(ReferenceRemapPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitObjectRef(pass, "next", ReferenceTypeNameOf<FuzzSampleAsset>(), next);
    pass.VisitObjectRefTyped(source);
}

template <class Pass> void FuzzSampleBlob::VisitArrays(Pass& pass) {
    // Both arrays take their length from sharedCount: with 3 there are three ids and three
    // weights. The offsets array brings its own count.
    VisitRelativeIntArray(pass, "ids", kTypeNameIntC, ids, sharedCount);
    VisitRelativeFloatArray(pass, "weights", weights, sharedCount);
    VisitRelativeIntArray(pass, "offsets", TypeNameIntB(), offsets.data, offsets.count);
}

void FuzzSampleBlob::VisitFields(SchemaPass& pass) {
    VisitArrays(pass);
    VisitSchemaLeaf(pass, "trailer", TypeNameIntB(), &trailer, 4);
}

void FuzzSampleBlob::VisitFields(NativeReadPass& pass) {
    VisitArrays(pass);
    pass.Read(trailer);
}

void FuzzSampleBlob::VisitFields(SwappedReadPass& pass) {
    VisitArrays(pass);
    pass.Read(trailer);
}

void FuzzSampleBlob::VisitFields(NativeWritePass& pass) {
    VisitArrays(pass);
    pass.Write(trailer);
}

void FuzzSampleBlob::VisitFields(TolerantReadPass& pass) {
    VisitArrays(pass);
    VisitIntFieldB(pass, "trailer", trailer);
}

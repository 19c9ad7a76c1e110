/*
 * Carries the demo asset's two values and two references through the serialization passes. Each
 * field-storing overload handles the named-asset part first and then visits count, weight, next
 * and source in that order. The native and swapped passes share one template without field names,
 * while the schema and tolerant passes name each field inside the class-top field.
 */
#include "app/demo_asset.h"

#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"

LODESTAR_IMPLEMENT_CLASS(DemoAsset, "DemoAsset", kClassConcrete, nullptr, nullptr)

namespace {
constexpr const char* kCountName = "count";
constexpr const char* kWeightName = "weight";
constexpr const char* kNextName = "next";
constexpr const char* kSourceName = "source";
} // namespace

// No name goes with a value here, so position alone identifies a field; a change of order or type
// has to be made in the schema overload too.
template <class Pass> void DemoAsset::VisitBinary(Pass& pass) {
    pass.Transfer(count);
    pass.Transfer(weight);
    VisitObjectRef(pass, kNextName, ReferenceTypeNameOf<DemoAsset>(), next);
    // A bare id is written and read through different calls. The choice is made at compile time,
    // so a pass needs only the call for its own direction.
    if constexpr (Pass::kIsWriting)
        pass.WriteObjectRef(source);
    else
        pass.VisitObjectRefTyped(source);
}

void DemoAsset::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, kCountName, kTypeNameIntA, &count, 4);
        VisitSchemaLeaf(pass, kWeightName, kTypeNameFloat, &weight, 4);
        VisitObjectRef(pass, kNextName, ReferenceTypeNameOf<DemoAsset>(), next);
        pass.VisitObjectRefTyped(kSourceName, ReferenceTypeNameOf<ExtendedObject>(), &source);
    });
}

void DemoAsset::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinary(pass);
}

void DemoAsset::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinary(pass);
}

void DemoAsset::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    VisitBinary(pass);
}

void DemoAsset::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitIntFieldA(pass, kCountName, count);
        VisitFloatField(pass, kWeightName, weight);
        VisitObjectRef(pass, kNextName, ReferenceTypeNameOf<DemoAsset>(), next);
        pass.VisitObjectRefTyped(kSourceName, ReferenceTypeNameOf<ExtendedObject>(), source);
    });
}

// Only references matter to this pass, so count and weight are left out; a new reference field has
// to be added here as well.
void DemoAsset::VisitFields(ReferenceRemapPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitObjectRef(pass, kNextName, ReferenceTypeNameOf<DemoAsset>(), next);
    pass.VisitObjectRefTyped(source);
}

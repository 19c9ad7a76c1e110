/*
 * Carries one string through the serialization passes. Every overload visits the base class first,
 * so base data precedes the name, and the write and read overloads must keep the same order.
 */
#include "core/objects/named_asset.h"

#include <cstring>

#include "core/serialization/field_visitors.h"

LODESTAR_IMPLEMENT_CLASS(NamedAsset, "NamedAsset", kClassAbstract, nullptr, nullptr)

namespace {
constexpr const char* kNameFieldName = "name";
constexpr uint32_t kNameFieldFlags = 1;
} // namespace

NamedAsset::~NamedAsset() {
    // The name goes first; the base destructors run after.
    CoreString().swap(name_);
}

void NamedAsset::SetName(const char* name) {
    if (name == nullptr)
        name = "";
    // The null check above is needed because strcmp cannot take null. Passing the object's own
    // GetName() pointer also ends here, before the string is assigned from itself.
    if (std::strcmp(name_.c_str(), name) == 0)
        return;
    name_ = name;
}

void NamedAsset::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this,
                  [&] { VisitString(pass, kNameFieldName, name_, kNameFieldFlags); });
}

void NamedAsset::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitString(pass, kNameFieldName, name_, kNameFieldFlags);
    // Pads for whatever a derived class visits next: "clip1" takes 4 + 5 = 9 bytes, so 3 more
    // bring it to 12.
    pass.Align();
}

void NamedAsset::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitString(pass, kNameFieldName, name_, kNameFieldFlags);
    pass.Align();
}

void NamedAsset::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitString(pass, kNameFieldName, name_, kNameFieldFlags);
    pass.Align();
}

void NamedAsset::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this,
                  [&] { VisitString(pass, kNameFieldName, name_, kNameFieldFlags); });
}

// A name holds no object references, so only the base is visited.
void NamedAsset::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
}

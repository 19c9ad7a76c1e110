/*
 * Keeps the namespace and class name that identify one script class and carries both strings
 * through the serialization passes. Each pass visits the base part first. The schema and tolerant
 * passes then wrap the names in the class-top field, while the binary passes read or write them
 * bare.
 */
#include "core/scripting/script_code.h"

#include "core/serialization/field_visitors.h"

LODESTAR_IMPLEMENT_CLASS(ScriptCode, kScriptCodeClassName, kClassConcrete, nullptr, nullptr)

namespace {

constexpr const char* kClassNameFieldName = "className";
constexpr const char* kNamespaceFieldName = "namespace";

// The schema and tolerant passes open a field per string; the binary passes align after each.
template <class Pass> void VisitNames(Pass& pass, CoreString& className, CoreString& nameSpace) {
    VisitString(pass, kClassNameFieldName, className);
    VisitString(pass, kNamespaceFieldName, nameSpace);
}

// Reading and writing share this body, so order and padding stay the same. From an aligned start,
// a five-byte class name takes 4 + 5 = 9 bytes and is padded to 12 before the namespace's count.
template <class Pass> void ReadOrWriteNames(Pass& pass, CoreString& className, CoreString& nameSpace) {
    VisitString(pass, kClassNameFieldName, className);
    pass.Align();
    VisitString(pass, kNamespaceFieldName, nameSpace);
    pass.Align();
}

} // namespace

ScriptCode::~ScriptCode() {
    CoreString().swap(nameSpace_);
    CoreString().swap(className_);
}

// Null becomes an empty string. The namespace is the first argument here, although the class name
// is stored first.
void ScriptCode::SetClass(const char* nameSpace, const char* className) {
    nameSpace_ = nameSpace != nullptr ? nameSpace : "";
    className_ = className != nullptr ? className : "";
}

void ScriptCode::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitNames(pass, className_, nameSpace_); });
}

void ScriptCode::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    ReadOrWriteNames(pass, className_, nameSpace_);
}

void ScriptCode::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    ReadOrWriteNames(pass, className_, nameSpace_);
}

void ScriptCode::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    ReadOrWriteNames(pass, className_, nameSpace_);
}

void ScriptCode::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { VisitNames(pass, className_, nameSpace_); });
}

// The two strings hold no object references, so nothing is added to the base part's work.
void ScriptCode::VisitFields(ReferenceRemapPass& pass) {
    NamedAsset::VisitFields(pass);
}

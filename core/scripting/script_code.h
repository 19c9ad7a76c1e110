#pragma once
// ScriptCode (TypeId 115): the asset that names one script class, by namespace and class name.
// Script components run the class their ScriptCode names, and clip float curves that animate
// script fields name the ScriptCode declaring the field.
//
// Stored form (no version), after the NamedAsset part, inside the class-top field in the schema
// and tolerant passes:
//   class name: string (a 32-bit byte count, then the bytes), then 4-byte alignment;
//   namespace: string, then 4-byte alignment.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"

// The registered class name; references to the class are typed by it.
inline constexpr const char* kScriptCodeClassName = "ScriptCode";

class ScriptCode : public NamedAsset {
    LODESTAR_DECLARE_CLASS(ScriptCode, NamedAsset, 115)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ScriptCode(MemCategory category, int32_t creationMode) : NamedAsset(category, creationMode) {}
    ~ScriptCode() override;

    const CoreString& GetClassName() const { return className_; }
    const CoreString& GetNamespace() const { return nameSpace_; }
    void SetClass(const char* nameSpace, const char* className);

private:
    CoreString className_;
    CoreString nameSpace_;
};

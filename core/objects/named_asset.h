#pragma once
// NamedAsset (TypeId 130): the abstract base of the asset classes (clips, rigs, controllers, sound
// clips). It adds the asset's serialized name.
//
// Stored form (no version), inside the class-top field in the schema and tolerant passes:
//   name: string, field flags 1 (a 32-bit character count, then the characters), then 4-byte
//   alignment.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/extended_object.h"

class NamedAsset : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(NamedAsset, ExtendedObject, 130)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    NamedAsset(MemCategory category, int32_t creationMode) : ExtendedObject(category, creationMode) {}
    ~NamedAsset() override;

    const char* GetName() const override { return name_.c_str(); }
    // Assigns only when the text differs from the current name.
    void SetName(const char* name) override;
    const CoreString& Name() const { return name_; }

private:
    CoreString name_;
};

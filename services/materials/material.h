#pragma once
// Material (TypeId 21): a named asset holding the default values of a material's shader
// properties. A renderer's per-slot property block starts as a copy of this sheet; animation then
// writes into the block, never into the material, which many renderers share.
//
// Stored form (no version), after NamedAsset's, inside the class-top field in the schema and
// tolerant passes. Four lists, each a vector of records {name, value}; the name is a string (a
// 32-bit character count, the characters, 4-byte alignment), the value follows it:
//   floats             value: float
//   vectors            value: Float4 {x, y, z, w}
//   suffixedFloats     value: float
//   textureTransforms  value: TextureTransform {scaleX, scaleY, offsetX, offsetY}
// Properties are stored by name, because property-name ids are handed out per process; a read
// enters the names into the process's table.
//
// Reads take the whole stored sheet or nothing: counts and string lengths are checked against the
// bytes there (a bad one fails the read, which the reader reports) and the sheet is replaced only
// when the read went through. Of a read that went through, a record with an empty name, a name the table
// can no longer take, or a name its list already holds is skipped, with one report for the read.
// The tolerant read keeps the current entries of a list that is not stored.
//
// Main thread, as every pass.

#include <cstdint>

#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "services/materials/material_properties.h"

class Material : public NamedAsset {
    LODESTAR_DECLARE_CLASS(Material, NamedAsset, 21)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    Material(MemCategory category, int32_t creationMode) : NamedAsset(category, creationMode) {}

    MaterialProperties& DefaultProperties() { return defaults_; }
    const MaterialProperties& DefaultProperties() const { return defaults_; }

private:
    struct StoredSheet;

    // The four lists in any pass.
    template <class Pass> static void VisitStoredSheet(Pass& pass, StoredSheet& stored);
    // Binary and tolerant reads: the stored sheet over the current one, committed when sound.
    template <class Pass> void ReadStoredSheet(Pass& pass);
    // The sheet as stored, by name.
    void ToStored(StoredSheet& stored) const;
    // Replaces the sheet with what was read, skipping (and reporting) records it cannot take.
    void CommitStored(const StoredSheet& stored);

    MaterialProperties defaults_;
};

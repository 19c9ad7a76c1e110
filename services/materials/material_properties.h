#pragma once
// MaterialProperties: a sheet of shader property values keyed by interned property-name id
// (InternPropertyName). Four kinds of value, each in its own list:
//   floats;
//   four-float vectors, which serve as colours (r, g, b, a) and as vectors (x, y, z, w);
//   texture transforms (scale x, scale y, offset x, offset y; one made by a component write starts
//   at 1, 1, 0, 0);
//   suffixed floats: the one float a property name followed by a suffix addresses.
// A new entry starts at zero (texture transforms excepted). Each list is kept in name-id order in
// a small array, so that once a property exists a write allocates nothing. Every write counts one
// change, so that whoever uploads the values can tell whether they moved.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

struct MaterialVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct MaterialTextureTransform {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

class MaterialProperties {
public:
    MaterialProperties();

    // The writes that animation makes. Components are 0 to 3 (x, y, z, w; for texture transforms
    // scale x, scale y, offset x, offset y); another component writes nothing.
    void SetFloat(int32_t nameId, float value);
    void SetVectorComponent(int32_t nameId, int32_t component, float value);
    void SetSuffixedFloat(int32_t nameId, float value);
    void SetTextureTransformComponent(int32_t nameId, int32_t component, float value);
    // Whole values.
    void SetVector(int32_t nameId, const MaterialVector& value);
    void SetTextureTransform(int32_t nameId, const MaterialTextureTransform& value);

    // False (out untouched) when the sheet has no such entry.
    bool GetFloat(int32_t nameId, float& out) const;
    bool GetVector(int32_t nameId, MaterialVector& out) const;
    bool GetSuffixedFloat(int32_t nameId, float& out) const;
    bool GetTextureTransform(int32_t nameId, MaterialTextureTransform& out) const;

    // Counts every write since the sheet was made.
    uint32_t GetChangeCount() const { return changeCount_; }
    // Every entry of the other sheet copied into this one (replacing equal ids).
    void CopyFrom(const MaterialProperties& other);
    void Clear();

    template <class Value> struct Entry {
        int32_t nameId;
        Value value;
    };
    const CoreVector<Entry<float>>& Floats() const { return floats_; }
    const CoreVector<Entry<MaterialVector>>& Vectors() const { return vectors_; }
    const CoreVector<Entry<float>>& SuffixedFloats() const { return suffixedFloats_; }
    const CoreVector<Entry<MaterialTextureTransform>>& TextureTransforms() const {
        return textureTransforms_;
    }

private:
    CoreVector<Entry<float>> floats_;
    CoreVector<Entry<MaterialVector>> vectors_;
    CoreVector<Entry<float>> suffixedFloats_;
    CoreVector<Entry<MaterialTextureTransform>> textureTransforms_;
    uint32_t changeCount_;
};

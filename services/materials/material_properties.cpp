/*
 * Keeps four lists of property values, each sorted by name id with one entry per id. The setters
 * go through EntryFor, which finds or inserts an entry and so upholds that order; the getters use
 * FindEntry, which never inserts. A write that is accepted raises the change count even if the
 * value is the same as before, and Clear and copying from another sheet raise it too.
 */
#include "services/materials/material_properties.h"

#include <algorithm>

namespace {

// The entry of the name in a list kept in name-id order, inserted with the fresh value when missing.
template <class Value>
Value& EntryFor(CoreVector<MaterialProperties::Entry<Value>>& list, int32_t nameId, const Value& fresh) {
    // The search stops at the first id not below nameId, which is also the place to insert. With
    // ids 3 and 9, asking for 5 stops at 9 and inserts before it, giving 3, 5, 9.
    auto at =
        std::lower_bound(list.begin(), list.end(), nameId,
                         [](const MaterialProperties::Entry<Value>& e, int32_t id) { return e.nameId < id; });
    if (at == list.end() || at->nameId != nameId)
        at = list.insert(at, MaterialProperties::Entry<Value>{nameId, fresh});
    // The reference points into the list's own storage and holds only until the next insertion, so
    // callers write through it at once.
    return at->value;
}

template <class Value>
const Value* FindEntry(const CoreVector<MaterialProperties::Entry<Value>>& list, int32_t nameId) {
    auto at =
        std::lower_bound(list.begin(), list.end(), nameId,
                         [](const MaterialProperties::Entry<Value>& e, int32_t id) { return e.nameId < id; });
    // The search may stop at a larger id or at the end, so the id is compared before the value is
    // handed out.
    return at != list.end() && at->nameId == nameId ? &at->value : nullptr;
}

template <class Value>
void CopyEntries(CoreVector<MaterialProperties::Entry<Value>>& to,
                 const CoreVector<MaterialProperties::Entry<Value>>& from) {
    // This merges rather than replaces: copying ids 4 and 6 into a list with 1 and 4 gives 1, 4
    // and 6, where 4 takes the new value and 1 keeps its own.
    for (const MaterialProperties::Entry<Value>& entry : from)
        EntryFor(to, entry.nameId, entry.value) = entry.value;
}

float* Component(MaterialVector& v, int32_t component) {
    switch (component) {
    case 0:
        return &v.x;
    case 1:
        return &v.y;
    case 2:
        return &v.z;
    case 3:
        return &v.w;
    default:
        return nullptr;
    }
}

float* Component(MaterialTextureTransform& t, int32_t component) {
    switch (component) {
    case 0:
        return &t.scaleX;
    case 1:
        return &t.scaleY;
    case 2:
        return &t.offsetX;
    case 3:
        return &t.offsetY;
    default:
        return nullptr;
    }
}

} // namespace

MaterialProperties::MaterialProperties()
    : floats_(CategoryStlAllocator<Entry<float>>(kMemCategoryGrowArray)),
      vectors_(CategoryStlAllocator<Entry<MaterialVector>>(kMemCategoryGrowArray)),
      suffixedFloats_(CategoryStlAllocator<Entry<float>>(kMemCategoryGrowArray)),
      textureTransforms_(CategoryStlAllocator<Entry<MaterialTextureTransform>>(kMemCategoryGrowArray)),
      changeCount_(0) {}

void MaterialProperties::SetFloat(int32_t nameId, float value) {
    EntryFor(floats_, nameId, 0.0f) = value;
    ++changeCount_;
}

void MaterialProperties::SetVectorComponent(int32_t nameId, int32_t component, float value) {
    // Checked before EntryFor, so a bad component neither adds an entry nor counts a change, and
    // Component cannot answer null below. Writing 0.5 to component 1 of a new id gives 0, 0.5, 0,
    // 0.
    if (component < 0 || component > 3)
        return;
    *Component(EntryFor(vectors_, nameId, MaterialVector()), component) = value;
    ++changeCount_;
}

void MaterialProperties::SetSuffixedFloat(int32_t nameId, float value) {
    EntryFor(suffixedFloats_, nameId, 0.0f) = value;
    ++changeCount_;
}

void MaterialProperties::SetTextureTransformComponent(int32_t nameId, int32_t component, float value) {
    // The same guard as for vectors, but a new entry starts from the transform's defaults: writing
    // 0.25 to component 2 gives 1, 1, 0.25, 0.
    if (component < 0 || component > 3)
        return;
    *Component(EntryFor(textureTransforms_, nameId, MaterialTextureTransform()), component) = value;
    ++changeCount_;
}

void MaterialProperties::SetVector(int32_t nameId, const MaterialVector& value) {
    EntryFor(vectors_, nameId, value) = value;
    ++changeCount_;
}

void MaterialProperties::SetTextureTransform(int32_t nameId, const MaterialTextureTransform& value) {
    EntryFor(textureTransforms_, nameId, value) = value;
    ++changeCount_;
}

bool MaterialProperties::GetFloat(int32_t nameId, float& out) const {
    const float* found = FindEntry(floats_, nameId);
    if (found != nullptr)
        out = *found;
    return found != nullptr;
}

bool MaterialProperties::GetVector(int32_t nameId, MaterialVector& out) const {
    const MaterialVector* found = FindEntry(vectors_, nameId);
    if (found != nullptr)
        out = *found;
    return found != nullptr;
}

bool MaterialProperties::GetSuffixedFloat(int32_t nameId, float& out) const {
    const float* found = FindEntry(suffixedFloats_, nameId);
    if (found != nullptr)
        out = *found;
    return found != nullptr;
}

bool MaterialProperties::GetTextureTransform(int32_t nameId, MaterialTextureTransform& out) const {
    const MaterialTextureTransform* found = FindEntry(textureTransforms_, nameId);
    if (found != nullptr)
        out = *found;
    return found != nullptr;
}

void MaterialProperties::CopyFrom(const MaterialProperties& other) {
    // Copying a sheet onto itself would alter no value, so it is not counted as a change.
    if (&other == this)
        return;
    CopyEntries(floats_, other.floats_);
    CopyEntries(vectors_, other.vectors_);
    CopyEntries(suffixedFloats_, other.suffixedFloats_);
    CopyEntries(textureTransforms_, other.textureTransforms_);
    ++changeCount_;
}

// The count goes on rising instead of returning to zero, so a reader that remembers the last count
// sees the clearing as a change.
void MaterialProperties::Clear() {
    floats_.clear();
    vectors_.clear();
    suffixedFloats_.clear();
    textureTransforms_.clear();
    ++changeCount_;
}

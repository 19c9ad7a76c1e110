/*
 * Saves and loads a material's default property sheet. In memory the values are keyed by name id;
 * the read and write passes work on a temporary set of four lists of named records instead. A
 * write fills the lists with ToStored and visits them. A read also starts from ToStored, visits
 * the lists, and lets CommitStored turn names back into ids and replace the sheet, provided the
 * pass has not failed. The schema pass visits empty lists. In each pass the NamedAsset part comes
 * first.
 */
#include "services/materials/material.h"

#include <algorithm>
#include <array>

#include "core/serialization/field_visitors.h"
#include "core/serialization/record_list_visitors.h"
#include "services/log/log_service.h"
#include "services/property_names/property_name_table.h"
#include "services/serialization/serialization.h"

LODESTAR_IMPLEMENT_CLASS(Material, "Material", kClassConcrete, nullptr, nullptr)

namespace {

constexpr const char* kFieldNameFloats = "floats";
constexpr const char* kFieldNameVectors = "vectors";
constexpr const char* kFieldNameSuffixedFloats = "suffixedFloats";
constexpr const char* kFieldNameTextureTransforms = "textureTransforms";
constexpr const char* kFieldNamePropertyName = "name";
constexpr const char* kFieldNamePropertyValue = "value";
constexpr const char* kTypeNameTextureTransform = "TextureTransform";

// How each kind of value is stored: one float leaf, or a record of four float leaves.
template <class Value> struct ValueForm;

// The one component is itself named "value", so a float is stored as a plain leaf with no record
// around it.
template <> struct ValueForm<float> {
    static constexpr const char* kElementTypeName = "FloatProperty";
    static constexpr const char* kTypeName = kTypeNameFloat;
    static constexpr std::array<const char*, 1> kNames = {kFieldNamePropertyValue};
    // The pointers lead into the caller's value, so a read fills it in place, and the value must
    // outlive them.
    static std::array<float*, 1> Components(float& v) { return {&v}; }
};

template <> struct ValueForm<MaterialVector> {
    static constexpr const char* kElementTypeName = "VectorProperty";
    static constexpr const char* kTypeName = kTypeNameFloat4;
    static constexpr std::array<const char*, 4> kNames = {kComponentNameX, kComponentNameY, kComponentNameZ,
                                                          kComponentNameW};
    static std::array<float*, 4> Components(MaterialVector& v) { return {&v.x, &v.y, &v.z, &v.w}; }
};

template <> struct ValueForm<MaterialTextureTransform> {
    static constexpr const char* kElementTypeName = "TextureTransformProperty";
    static constexpr const char* kTypeName = kTypeNameTextureTransform;
    // These names are paired by index with the pointers from Components, while the binary passes
    // follow the pointer order alone. Changing one order without the other swaps values in named
    // data; changing the pointer order also changes the binary layout.
    static constexpr std::array<const char*, 4> kNames = {"scaleX", "scaleY", "offsetX", "offsetY"};
    static std::array<float*, 4> Components(MaterialTextureTransform& v) {
        return {&v.scaleX, &v.scaleY, &v.offsetX, &v.offsetY};
    }
};

// One stored property: its name, then its value.
template <class Value> struct StoredProperty {
    using Form = ValueForm<Value>;
    static constexpr bool kIsRecord = Form::kNames.size() > 1;
    // An empty name (its count) and the value's floats.
    static constexpr uint32_t kMinStoredSize = 4 + 4 * static_cast<uint32_t>(Form::kNames.size());

    CoreString name;
    Value value{};

    // For a vector this describes a "value" field holding the leaves x, y, z and w; for a float, a
    // single "value" leaf next to the name.
    void VisitFields(SchemaPass& pass) {
        VisitString(pass, kFieldNamePropertyName, name);
        const auto components = Form::Components(value);
        if (kIsRecord)
            pass.BeginField(kFieldNamePropertyValue, Form::kTypeName, &value, 0);
        for (size_t i = 0; i < components.size(); ++i)
            VisitSchemaLeaf(pass, Form::kNames[i], kTypeNameFloat, components[i], 4);
        if (kIsRecord)
            pass.EndField();
    }
    template <class Pass> void ReadBinary(Pass& pass) {
        VisitString(pass, kFieldNamePropertyName, name);
        // A name can end at any byte, so the floats start at the next aligned position. The write
        // pass aligns at the same point, and the two must stay in step. A 5-character name takes 4
        // + 5 = 9 bytes, which puts the value 12 bytes after the start of the record.
        pass.Align();
        for (float* component : Form::Components(value))
            pass.Read(*component);
    }
    void VisitFields(NativeReadPass& pass) { ReadBinary(pass); }
    void VisitFields(SwappedReadPass& pass) { ReadBinary(pass); }
    void VisitFields(NativeWritePass& pass) {
        VisitString(pass, kFieldNamePropertyName, name);
        pass.Align();
        for (float* component : Form::Components(value))
            pass.Write(*component);
    }
    void VisitFields(TolerantReadPass& pass) {
        VisitString(pass, kFieldNamePropertyName, name);
        const auto components = Form::Components(value);
        // Shared by both branches below: a record's components are read inside its "value" field,
        // a lone float directly beside the name.
        const auto readComponents = [&] {
            for (size_t i = 0; i < components.size(); ++i)
                VisitFloatField(pass, Form::kNames[i], *components[i]);
        };
        if (kIsRecord)
            VisitTolerantField(pass, kFieldNamePropertyValue, Form::kTypeName, &value, readComponents);
        else
            readComponents();
    }
    // A record holds text and floats but no object references, so there is nothing to remap.
    void VisitFields(ReferenceRemapPass&) {}
};

template <class Value> using StoredList = CoreVector<StoredProperty<Value>>;

template <class Value> StoredList<Value> MakeStoredList() {
    return StoredList<Value>(CategoryStlAllocator<StoredProperty<Value>>(kMemCategoryGrowArray));
}

template <class Value>
void AppendStored(const CoreVector<MaterialProperties::Entry<Value>>& entries, StoredList<Value>& out) {
    out.clear();
    for (const MaterialProperties::Entry<Value>& entry : entries) {
        // An id without text is stored under an empty name, which TakeStored skips when the data
        // is read back.
        const char* text = PropertyNameText(entry.nameId);
        out.push_back(StoredProperty<Value>{CoreString(text != nullptr ? text : ""), entry.value});
    }
}

template <class Value>
bool HoldsName(const CoreVector<MaterialProperties::Entry<Value>>& entries, int32_t id) {
    // The binary search relies on the sheet's lists being sorted by name id, the order their
    // insertions keep.
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), id,
        [](const MaterialProperties::Entry<Value>& e, int32_t nameId) { return e.nameId < nameId; });
    return at != entries.end() && at->nameId == id;
}

// Enters every record the sheet can take through set, entries being the sheet's list of that kind;
// answers how many were skipped.
template <class Value, class Set>
uint32_t TakeStored(const StoredList<Value>& list,
                    const CoreVector<MaterialProperties::Entry<Value>>& entries, Set set) {
    uint32_t skipped = 0;
    for (const StoredProperty<Value>& record : list) {
        // An empty name is turned away before interning, so it never reaches the name table.
        const int32_t id = record.name.empty() ? kNoPropertyName : InternPropertyName(record.name.c_str());
        // The caller passes as entries the same list that set inserts into, so a repeated name is
        // found the second time and the first value stands: records a = 1 and a = 2 leave a at 1
        // and count one skipped.
        if (id == kNoPropertyName || HoldsName(entries, id)) {
            ++skipped;
            continue;
        }
        set(id, record.value);
    }
    return skipped;
}

} // namespace

// The sheet in its stored shape, alive for one pass. Repeats are judged within a list, so one name
// may hold both a float and a vector.
struct Material::StoredSheet {
    StoredList<float> floats = MakeStoredList<float>();
    StoredList<MaterialVector> vectors = MakeStoredList<MaterialVector>();
    StoredList<float> suffixedFloats = MakeStoredList<float>();
    StoredList<MaterialTextureTransform> textureTransforms = MakeStoredList<MaterialTextureTransform>();
};

// Reads, writes and the schema share this one function, which keeps the lists in the same order
// for all of them. Reordering the calls changes the binary layout.
template <class Pass> void Material::VisitStoredSheet(Pass& pass, StoredSheet& stored) {
    VisitRecordList(pass, kFieldNameFloats, ValueForm<float>::kElementTypeName, stored.floats, 0);
    VisitRecordList(pass, kFieldNameVectors, ValueForm<MaterialVector>::kElementTypeName, stored.vectors, 0);
    VisitRecordList(pass, kFieldNameSuffixedFloats, ValueForm<float>::kElementTypeName, stored.suffixedFloats,
                    0);
    VisitRecordList(pass, kFieldNameTextureTransforms, ValueForm<MaterialTextureTransform>::kElementTypeName,
                    stored.textureTransforms, 0);
}

// Records come out in name-id order, not alphabetically. Ids are handed out per process, so the
// same sheet may be written in a different order by another process.
void Material::ToStored(StoredSheet& stored) const {
    AppendStored(defaults_.Floats(), stored.floats);
    AppendStored(defaults_.Vectors(), stored.vectors);
    AppendStored(defaults_.SuffixedFloats(), stored.suffixedFloats);
    AppendStored(defaults_.TextureTransforms(), stored.textureTransforms);
}

void Material::CommitStored(const StoredSheet& stored) {
    // Collecting into a separate sheet means repeats are judged among the records just read, not
    // against the entries still in defaults_.
    MaterialProperties read;
    uint32_t skipped = 0;
    skipped += TakeStored(stored.floats, read.Floats(), [&](int32_t id, float v) { read.SetFloat(id, v); });
    skipped += TakeStored(stored.vectors, read.Vectors(),
                          [&](int32_t id, const MaterialVector& v) { read.SetVector(id, v); });
    skipped += TakeStored(stored.suffixedFloats, read.SuffixedFloats(),
                          [&](int32_t id, float v) { read.SetSuffixedFloat(id, v); });
    skipped +=
        TakeStored(stored.textureTransforms, read.TextureTransforms(),
                   [&](int32_t id, const MaterialTextureTransform& v) { read.SetTextureTransform(id, v); });
    // Cleared and refilled rather than assigned: the change count only ever grows.
    defaults_.Clear();
    // With the sheet just cleared, the copy becomes its whole content. Both calls count a change,
    // so a count of 7 becomes 9; assigning would have brought in the count of the temporary sheet,
    // which started at zero.
    defaults_.CopyFrom(read);
    if (skipped != 0) {
        LogMessageForObject(
            FormatToString("The material '%s' stores %u properties that were skipped: an empty "
                           "name, a repeated one, or one the property-name table cannot take",
                           GetName(), skipped)
                .c_str(),
            0, __FILE__, __LINE__, kLogModeWarning, GetId());
    }
}

template <class Pass> void Material::ReadStoredSheet(Pass& pass) {
    // The pass may already have failed in the NamedAsset fields, and then the sheet is left alone.
    if (pass.Failed())
        return;
    StoredSheet stored;
    // Starting from the current entries is what lets a list the tolerant pass does not find keep
    // its values: they travel out as names and are interned again on commit.
    ToStored(stored);
    VisitStoredSheet(pass, stored);
    // A failure part way leaves only the temporary lists half filled, since defaults_ has not been
    // touched yet.
    if (!pass.Failed())
        CommitStored(stored);
}

void Material::VisitFields(SchemaPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        StoredSheet stored;
        VisitStoredSheet(pass, stored);
    });
}

void Material::VisitFields(NativeReadPass& pass) {
    NamedAsset::VisitFields(pass);
    ReadStoredSheet(pass);
}

void Material::VisitFields(SwappedReadPass& pass) {
    NamedAsset::VisitFields(pass);
    ReadStoredSheet(pass);
}

// Must match the two binary reads step for step: the NamedAsset part, then the four lists, with no
// class-top field around them.
void Material::VisitFields(NativeWritePass& pass) {
    NamedAsset::VisitFields(pass);
    StoredSheet stored;
    ToStored(stored);
    VisitStoredSheet(pass, stored);
}

void Material::VisitFields(TolerantReadPass& pass) {
    NamedAsset::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { ReadStoredSheet(pass); });
}

// The sheet holds name ids and floats, not references, so only the base class is visited.
void Material::VisitFields(ReferenceRemapPass& pass) {
    NamedAsset::VisitFields(pass);
}

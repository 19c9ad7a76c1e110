#pragma once
// TagLayerRegistry (TypeId 78): the names of entity tags and layers, a global manager held in
// manager slot 2. The name tables are process-wide (every registry object shares them); loading a
// registry rebuilds them from the built-in content and the stored user tags and layers.
//
// Tags: the built-in ids 0, 1, 2, 3, 5, 7, 6 (4 is free) and user tags from 20000. Layers: 32
// names, 0..7 built in (0, 1, 2 and 4 named), 8..31 the user's; an empty name is an unnamed layer.
//
// Stored form (no version), inside the class-top field in the schema and tolerant passes, after
// the GlobalManagerBase part:
//   tags: vector of strings (field flags 0x800): the names of the tags with ids 20000..30000 in id
//         order, then one empty name unless the list already ends with one. Loading numbers them
//         densely from 20000 in list order.
//   32 layer strings, each followed by 4-byte alignment: "Builtin Layer <i>" (flags 16) for 0..7,
//         "User Layer <i>" (flags 0) for 8..31. Stored names of layers 0..7 are read and dropped.

#include <cstdint>
#include <set>

#include "core/managers/global_manager_base.h"
#include "core/memory/category_stl_allocator.h"
#include "core/memory/mem_category.h"
#include "core/objects/class_registration.h"

class TagLayerRegistry : public GlobalManagerBase {
    LODESTAR_DECLARE_CLASS(TagLayerRegistry, GlobalManagerBase, 78)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    static constexpr int32_t kLayerCount = 32;
    static constexpr int32_t kBuiltinLayerCount = 8;
    static constexpr int32_t kFirstUserTag = 20000;
    static constexpr int32_t kLastStoredUserTag = 30000;

    TagLayerRegistry(MemCategory category, int32_t creationMode)
        : GlobalManagerBase(category, creationMode) {}
    ~TagLayerRegistry() override = default;

    // Enters name -> id unless the name is present (a present non-empty name is reported), and
    // id -> name unless the id is present (reported). The first entry of a name or an id stays.
    static void RegisterTag(const CoreString& name, int32_t id);
    // Enters name -> index unless the name is present (reported when non-empty), then names the
    // layer when it is unnamed, else reports and keeps the old name. An index outside 0..31 is
    // reported and ignored.
    static void RegisterLayer(int32_t index, const CoreString& name);

    // The tag's name, or an empty string for an unregistered id.
    static const CoreString& TagName(int32_t id);
    // Exact match; -1 when not present.
    static int32_t TagIdByName(const CoreString& name);
    static int32_t LayerIndexByName(const CoreString& name);
    // The layer's name for 0..31; any other index (negative ones included) is reported and answers
    // an empty string.
    static const CoreString& LayerName(int32_t index);

    // Clears the tables, then registers the built-in tags and layers.
    static void ResetToDefaults();

    // The tag and layer names of the stored form, in stored order.
    static const char* LayerFieldName(int32_t index);
    static constexpr const char* kTagsFieldName = "tags";

private:
    template <class Pass> void ReadBinary(Pass& pass);
    // Replaces the tables by the built-in content plus the loaded user tags and layers 8..31.
    static void ApplyLoaded(const CoreVector<CoreString>& tags, const CoreString* layers);
    // The user tags the stored form keeps.
    static CoreVector<CoreString> StoredTagList();

    // Kept for the stored form's owners; nothing here reads it.
    std::set<int32_t> reservedIds_;
};

// Source file and lines of the registry's reports.
inline constexpr const char* kTagLayerRegistrySourceName = "tag_layer_registry.cpp";
inline constexpr int kTagLayerRegistryLineTagNamePresent = 55;
inline constexpr int kTagLayerRegistryLineTagIdPresent = 58;
inline constexpr int kTagLayerRegistryLineLayerIndexOutOfRange = 138;
inline constexpr int kTagLayerRegistryLineLayerNamePresent = 157;
inline constexpr int kTagLayerRegistryLineLayerAlreadyNamed = 162;
inline constexpr int kTagLayerRegistryLineFactory = 189;

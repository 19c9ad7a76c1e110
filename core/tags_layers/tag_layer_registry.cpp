/*
 * Keeps the process-wide lookup tables for entity tags and layers, and moves their user-defined
 * part to and from serialized data. Registration fills a name table and an id or index table, and
 * the first entry wins in each, so built-in content has to go in before loaded content. Reads
 * collect into local copies and hand them to ApplyLoaded, which resets the tables to the built-ins
 * and then registers the loaded names. Writing stores tag names without their ids, so list
 * position decides the id on the next load.
 */
#include "core/tags_layers/tag_layer_registry.h"

#include <cstdio>
#include <map>

#include "core/managers/manager_base.h"
#include "core/managers/manager_table.h"
#include "core/serialization/field_visitors.h"
#include "services/log/log_service.h"

LODESTAR_IMPLEMENT_CLASS_AT(TagLayerRegistry, kManagerSlotClassNames[kManagerSlotTagLayers], kClassConcrete,
                            nullptr, nullptr, kTagLayerRegistrySourceName, kTagLayerRegistryLineFactory)

namespace {

struct BuiltinTag {
    int32_t id;
    const char* name;
};

// In registration order; id 4 stays free.
const BuiltinTag kBuiltinTags[] = {
    {0, "Untagged"},   {1, "Spawn"},      {2, "Goal"},   {3, "EditorOnly"},
    {5, "MainCamera"}, {7, "Controller"}, {6, "Player"},
};

struct BuiltinLayer {
    int32_t index;
    const char* name;
};

// Indices 3, 5, 6 and 7 have no entry, so they are unnamed after a reset, and a load does not name
// them either.
const BuiltinLayer kBuiltinLayers[] = {
    {0, "Default"},
    {1, "Transparent"},
    {2, "No Picking"},
    {4, "Water"},
};

// Only the schema pass hands these flags on; the read and write passes visit the same fields
// without them.
constexpr uint32_t kTagsFieldFlags = 0x800;
constexpr uint32_t kBuiltinLayerFieldFlags = 16;
constexpr uint32_t kUserLayerFieldFlags = 0;

// The process-wide tables, shared by every registry object. Built on first use so that they exist
// whenever a static initialiser or a late destructor asks.
struct TagLayerTables {
    // The two tag maps are filled independently and need not mirror each other: after
    // RegisterTag("Player", 20000) on the default tables the name still maps to 6, while 20000
    // also maps to "Player".
    std::map<CoreString, int32_t> tagIdsByName;
    std::map<int32_t, CoreString> tagNamesById;
    std::map<CoreString, int32_t> layerIndicesByName;
    CoreString layerNames[TagLayerRegistry::kLayerCount];
};

TagLayerTables& Tables() {
    static TagLayerTables* tables = new TagLayerTables();
    return *tables;
}

// Lookups return references, so a miss needs a string that outlives the call; this one is never
// destroyed.
const CoreString& EmptyName() {
    static const CoreString* empty = new CoreString();
    return *empty;
}

// Reports about the registry carry the id of the registry object in its manager slot.
ObjectId RegistryObjectId() {
    const ManagerBase* registry = GetManagerFromSlot(kManagerSlotTagLayers);
    return registry != nullptr ? registry->GetId() : 0;
}

void Report(const CoreString& text, int line) {
    LogMessageForObject(text.c_str(), 0, kTagLayerRegistrySourceName, line, kLogModeWarning,
                        RegistryObjectId());
}

CoreString Format(const char* format, const char* name, int32_t number) {
    return CoreString(FormatToString(format, name, static_cast<int>(number)).c_str());
}

bool IsLayerIndex(int32_t index) {
    // Unsigned, so negative indices are refused with the ones of 32 and above.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(TagLayerRegistry::kLayerCount);
}

} // namespace

void TagLayerRegistry::RegisterTag(const CoreString& name, int32_t id) {
    TagLayerTables& tables = Tables();
    if (tables.tagIdsByName.find(name) == tables.tagIdsByName.end()) {
        tables.tagIdsByName.emplace(name, id);
    } else if (!name.empty()) {
        Report(Format("Tag '%s' is already registered; it keeps its id and is not registered again as %d",
                      name.c_str(), id),
               kTagLayerRegistryLineTagNamePresent);
    }
    // Runs even when the name was a duplicate: a free id still gets its entry, so a repeated name
    // in a loaded list holds its position and is written back there.
    auto byId = tables.tagNamesById.find(id);
    if (byId == tables.tagNamesById.end()) {
        tables.tagNamesById.emplace(id, name);
    } else {
        Report(Format("Tag '%s' cannot take id %d: the id already belongs to another tag", name.c_str(), id),
               kTagLayerRegistryLineTagIdPresent);
    }
}

void TagLayerRegistry::RegisterLayer(int32_t index, const CoreString& name) {
    // Refusing here, before any table is touched, also keeps the layerNames subscript below within
    // its 32 entries.
    if (!IsLayerIndex(index)) {
        LogMessageForObject(Format("Layer '%s' cannot be registered at index %d: layers are numbered 0 to 31",
                                   name.c_str(), index)
                                .c_str(),
                            0, kTagLayerRegistrySourceName, kTagLayerRegistryLineLayerIndexOutOfRange,
                            kLogModeError, RegistryObjectId());
        return;
    }
    TagLayerTables& tables = Tables();
    // Unnamed layers arrive here too, with an empty name: the first one enters the map and later
    // ones pass without a report.
    if (tables.layerIndicesByName.find(name) == tables.layerIndicesByName.end()) {
        tables.layerIndicesByName.emplace(name, index);
    } else if (!name.empty()) {
        Report(
            Format("Layer '%s' is already registered; it keeps its index and is not registered again as %d",
                   name.c_str(), index),
            kTagLayerRegistryLineLayerNamePresent);
    }
    CoreString& slot = tables.layerNames[index];
    if (slot.empty()) {
        slot = name;
    } else {
        Report(Format("Layer '%s' cannot be registered at index %d: the layer already has a name",
                      name.c_str(), index),
               kTagLayerRegistryLineLayerAlreadyNamed);
    }
}

// For a registered id the reference points into the map: later registrations leave it valid, but
// ResetToDefaults, and so a completed load, destroys the string behind it.
const CoreString& TagLayerRegistry::TagName(int32_t id) {
    const TagLayerTables& tables = Tables();
    auto found = tables.tagNamesById.find(id);
    return found != tables.tagNamesById.end() ? found->second : EmptyName();
}

int32_t TagLayerRegistry::TagIdByName(const CoreString& name) {
    const TagLayerTables& tables = Tables();
    auto found = tables.tagIdsByName.find(name);
    return found != tables.tagIdsByName.end() ? found->second : -1;
}

// When two layers share a name, the first registered answers: with user layer 9 also called
// "Water" the result is still 4, though LayerName(9) gives "Water".
int32_t TagLayerRegistry::LayerIndexByName(const CoreString& name) {
    const TagLayerTables& tables = Tables();
    auto found = tables.layerIndicesByName.find(name);
    return found != tables.layerIndicesByName.end() ? found->second : -1;
}

const CoreString& TagLayerRegistry::LayerName(int32_t index) {
    if (!IsLayerIndex(index)) {
        LogMessage(
            FormatToString("Layer %d does not exist: layers are numbered 0 to 31", static_cast<int>(index))
                .c_str(),
            0, kTagLayerRegistrySourceName, kTagLayerRegistryLineLayerIndexOutOfRange, kLogModeError, 0, 0);
        return EmptyName();
    }
    return Tables().layerNames[index];
}

void TagLayerRegistry::ResetToDefaults() {
    TagLayerTables& tables = Tables();
    tables.tagIdsByName.clear();
    tables.tagNamesById.clear();
    tables.layerIndicesByName.clear();
    // Slots must be emptied as well, since RegisterLayer refuses to rename a layer that has a
    // name.
    for (CoreString& name : tables.layerNames)
        name.clear();
    for (const BuiltinTag& tag : kBuiltinTags)
        RegisterTag(CoreString(tag.name), tag.id);
    for (const BuiltinLayer& layer : kBuiltinLayers)
        RegisterLayer(layer.index, CoreString(layer.name));
}

namespace {

struct LayerFieldNames {
    // The longest text, "Builtin Layer 7", takes 16 bytes with its terminator, so it fits in 24.
    char text[TagLayerRegistry::kLayerCount][24];
    LayerFieldNames() {
        for (int32_t i = 0; i < TagLayerRegistry::kLayerCount; ++i)
            std::snprintf(text[i], sizeof(text[i]),
                          i < TagLayerRegistry::kBuiltinLayerCount ? "Builtin Layer %d" : "User Layer %d",
                          static_cast<int>(i));
    }
};

} // namespace

const char* TagLayerRegistry::LayerFieldName(int32_t index) {
    // The tolerant pass remembers field names by address: every index keeps one text for the life
    // of the process.
    static const LayerFieldNames* names = new LayerFieldNames();
    return IsLayerIndex(index) ? names->text[index] : "";
}

// Ids are not stored, so gaps close on the next load: tags 20000 "A" and 20005 "B" are written as
// "A", "B" and an empty name, and come back as 20000, 20001 and 20002.
CoreVector<CoreString> TagLayerRegistry::StoredTagList() {
    CoreVector<CoreString> tags;
    const TagLayerTables& tables = Tables();
    for (auto it = tables.tagNamesById.lower_bound(kFirstUserTag);
         it != tables.tagNamesById.end() && it->first <= kLastStoredUserTag; ++it)
        tags.push_back(it->second);
    if (tags.empty() || !tags.back().empty())
        tags.emplace_back();
    return tags;
}

// The layers pointer must lead to 32 entries, of which 8 to 31 are read. Neither argument may
// refer to the tables themselves, because the reset empties them before the names are registered.
void TagLayerRegistry::ApplyLoaded(const CoreVector<CoreString>& tags, const CoreString* layers) {
    ResetToDefaults();
    for (size_t j = 0; j < tags.size(); ++j)
        RegisterTag(tags[j], kFirstUserTag + static_cast<int32_t>(j));
    for (int32_t j = kBuiltinLayerCount; j < kLayerCount; ++j)
        RegisterLayer(j, layers[j]);
}

void TagLayerRegistry::VisitFields(SchemaPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        const CoreVector<CoreString> tags;
        VisitStringArray(pass, kTagsFieldName, tags, kTagsFieldFlags);
        for (int32_t i = 0; i < kLayerCount; ++i)
            VisitString(pass, LayerFieldName(i), Tables().layerNames[i],
                        i < kBuiltinLayerCount ? kBuiltinLayerFieldFlags : kUserLayerFieldFlags);
    });
}

template <class Pass> void TagLayerRegistry::ReadBinary(Pass& pass) {
    CoreVector<CoreString> tags;
    CoreString layers[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i)
        layers[i] = Tables().layerNames[i];
    // Field order and the alignment after each layer string must match the NativeWritePass visit,
    // since position alone tells the fields apart here.
    VisitStringArray(pass, kTagsFieldName, tags);
    for (int32_t i = 0; i < kLayerCount; ++i) {
        VisitString(pass, LayerFieldName(i), layers[i]);
        pass.Align();
    }
    // Data that does not fit the stream (already reported by the reader) leaves the tables as
    // they were rather than replacing them by a half-read list.
    if (pass.Failed())
        return;
    ApplyLoaded(tags, layers);
}

void TagLayerRegistry::VisitFields(NativeReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    ReadBinary(pass);
}

void TagLayerRegistry::VisitFields(SwappedReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    ReadBinary(pass);
}

void TagLayerRegistry::VisitFields(NativeWritePass& pass) {
    GlobalManagerBase::VisitFields(pass);
    const CoreVector<CoreString> tags = StoredTagList();
    VisitStringArray(pass, kTagsFieldName, tags);
    // All 32 names are written, built-in ones included, because ReadBinary expects 32 strings;
    // ApplyLoaded then ignores the first eight.
    for (int32_t i = 0; i < kLayerCount; ++i) {
        VisitString(pass, LayerFieldName(i), Tables().layerNames[i]);
        pass.Align();
    }
}

void TagLayerRegistry::VisitFields(TolerantReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    // Starts empty rather than from the tables: the loaded list replaces the user tags as a whole
    // instead of merging with them.
    CoreVector<CoreString> tags;
    // A layer field the stored data lacks keeps its current name.
    CoreString layers[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i)
        layers[i] = Tables().layerNames[i];
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitStringArray(pass, kTagsFieldName, tags);
        for (int32_t i = 0; i < kLayerCount; ++i)
            VisitString(pass, LayerFieldName(i), layers[i]);
    });
    if (pass.Failed())
        return;
    ApplyLoaded(tags, layers);
}

// Tags and layers are strings and numbers without object references, so only the base part is
// visited.
void TagLayerRegistry::VisitFields(ReferenceRemapPass& pass) {
    GlobalManagerBase::VisitFields(pass);
}

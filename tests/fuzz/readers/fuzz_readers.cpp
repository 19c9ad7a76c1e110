/*
 * Feeds raw bytes to the engine's readers and makes valid starting inputs for them, all through
 * one table of named entries. StartFuzzReaders registers the classes, starts the object runtime
 * and fills the table, so it has to run before a lookup finds anything. Class, blob and record
 * readers come in three forms: native byte order, swapped byte order, and a tolerant form whose
 * input carries its own type tree. Their seeds start as a sample written in native order, which
 * the matching type tree then converts or frames for the reader at hand. The table, the cached
 * trees, the scratch path and the current object store are shared by the whole process.
 */
#include "tests/fuzz/readers/fuzz_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "animation/keyframe/clip_motion_blob_serialization.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/keyframe_curve.h"
#include "animation/keyframe/keyframe_curve_serialization.h"
#include "animation/keyframe/value_layout_table_serialization.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "core/blob/blob_arena.h"
#include "core/blob/resize_relative_array.h"
#include "core/entities/add_component_of_type.h"
#include "core/entities/enableable_component.h"
#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/objects/base_object.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/audio/ogg_vorbis_decoder.h"
#include "services/audio/wav_reader.h"
#include "services/log/log_service.h"
#include "services/materials/material.h"
#include "services/os/os_shims.h"
#include "services/render_core/renderer_component.h"
#include "services/serialization/byte_swap.h"
#include "services/serialization/serialization.h"
#include "tests/fuzz/readers/fuzz_corpus.h"
#include "tests/fuzz/readers/fuzz_engine_samples.h"
#include "tests/fuzz/readers/fuzz_sample_classes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

constexpr const char* kStreamName = "fuzz input";
// The four bytes differ, so the mark read in the wrong order gives 0x04030201 and cannot be
// confused with the right one.
constexpr uint32_t kByteOrderMark = 0x01020304;

// ---------------------------------------------------------------------------------------------
// The class table: one line per registered class with a stored form. Add a class by listing its
// init hook (null for the engine's built-in classes, which its start-up registers), its TypeId and
// a function that fills a new object with sample content for the seeds (null: the seeds hold a
// default-constructed object). Abstract classes are read through a
// concrete class derived from them (NamedAsset through FuzzSampleAsset, ClipAssetBase through
// KeyframeClip). Components are read alone, as the store reads every object of a file: their
// entity reference is only followed afterwards.

using InitHook = TypeId (*)();
using FillSample = void (*)(BaseObject* object, int variant);

struct FuzzClass {
    // StartFuzzReaders calls the hooks of all rows before it starts the runtime and ignores the
    // returned id; the row's own typeId is used from then on.
    InitHook init;
    TypeId typeId;
    // A null here also cuts the seeds to the single variant 0, because ClassSeeds has nothing to
    // tell further variants apart.
    FillSample fill;
};

// Declared ahead of its body because the table below needs its address.
void FillFuzzSampleAsset(BaseObject* object, int variant);

// The order of the rows is the order of the class readers in the final table. A row whose class is
// not registered or is abstract when StartFuzzReaders reaches it gives no readers and no message.
const FuzzClass kFuzzClasses[] = {
    {nullptr, NamedAsset::kTypeId, nullptr},
    {&FuzzSampleAsset::InitFuzzSampleAssetClass, FuzzSampleAsset::kTypeId, &FillFuzzSampleAsset},
    {nullptr, SceneEntity::kTypeId, &FillSceneEntitySample},
    {nullptr, EntityComponent::kTypeId, &FillEntityComponentSample},
    {nullptr, EnableableComponent::kTypeId, &FillEnableableComponentSample},
    {nullptr, TransformComponent::kTypeId, &FillTransformComponentSample},
    {nullptr, TagLayerRegistry::kTypeId, &FillTagLayerRegistrySample},
    {nullptr, KeyframeClip::kTypeId, &FillKeyframeClipSample},
    {&RegisterRigAssetClass, RigAsset::kTypeId, &FillRigAssetSample},
    {nullptr, Material::kTypeId, &FillMaterialSample},
    {nullptr, ControllerAsset::kTypeId, &FillControllerAssetSample},
    {nullptr, RendererComponent::kTypeId, &FillRendererComponentSample},
    {nullptr, AnimationStateComponent::kTypeId, &FillAnimationStateComponentSample},
};

// Seeds per class: variant 0 is the empty object, 1 and 2 carry content.
constexpr int kSampleVariants = 3;

// The cast is unchecked, so the object has to be a FuzzSampleAsset; the class table and StoreSeeds
// both pass one. Variant 0 returns at once and keeps what the constructor set.
void FillFuzzSampleAsset(BaseObject* object, int variant) {
    FuzzSampleAsset* asset = static_cast<FuzzSampleAsset*>(object);
    if (variant == 0)
        return;
    asset->SetName(variant == 1 ? "sample" : "a longer sample name");
    // -70000 lies outside the 16-bit range, so variant 2 also exercises the upper half of the
    // number, which the 3 of variant 1 leaves at zero.
    asset->count = variant == 1 ? 3 : -70000;
    asset->weight = variant == 1 ? 0.5f : -1e30f;
    asset->enabled = 1;
    asset->tags.push_back(CoreString("red"));
    if (variant == 2) {
        asset->tags.push_back(CoreString(""));
        asset->tags.push_back(CoreString("a tag of some length"));
    }
    asset->color = Float4(0.25f, 0.5f, 0.75f, 1.0f);
    asset->pose.translation = Float4(1.0f, 2.0f, 3.0f, 0.0f);
    asset->pose.rotation = Float4(0.0f, 0.0f, 0.0f, 1.0f);
    asset->pose.scale = Float4(1.0f, 1.0f, 1.0f, 0.0f);
    // A bare id, with no object behind it in the class seeds. StoreSeeds overwrites it with a link
    // to a real object before it writes a file.
    asset->next = ObjectRef::FromId(variant == 1 ? 6 : 0);
    asset->source = variant == 1 ? 4 : 8;
}

// ---------------------------------------------------------------------------------------------
// Helpers.

// Rejections of the readers' own framing, reported once like the passes do.
void ReportBadInput(const char* what) {
    LogMessage(FormatToString("Reading '%s' failed: %s", kStreamName, what).c_str(), 0, __FILE__, __LINE__,
               kLogModeError, 0, 0);
}

// The caller owns the result and has to pass it to DestroyObject; the readers and seed writers
// below do so on success and on failure alike.
BaseObject* NewObject(TypeId typeId) {
    return CreateObjectOfClass(typeId, 0, kMemCategoryLoadedObjects, kCreateRegisterLocked);
}

// An object about to be read, as the store's factory creates it.
BaseObject* NewLoadedObject(TypeId typeId) {
    BaseObject* object = NewObject(typeId);
    // Set before the fields are visited, so that the visit and PostLoad see the object as a loaded
    // one. Objects made only to be written or to describe their class skip this step.
    object->SetPersistent(true);
    return object;
}

// Copies the value as it lies in memory, so without swap the output is in this machine's order,
// not in a fixed one. On a little-endian machine 1 becomes 01 00 00 00, and 00 00 00 01 with swap.
void AppendU32(std::vector<uint8_t>& out, uint32_t v, bool swap) {
    if (swap)
        v = SwapBytes32(v);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
}

// A type tree's stored form in either byte order (all 32-bit words but the text bytes).
void AppendTree(std::vector<uint8_t>& out, const TypeTree& tree, bool swap) {
    // The sequence from here on has to match what TypeTree::Read takes, since SplitTolerantInput
    // hands these bytes to it. A field added on one side only would shift everything after it.
    AppendU32(out, tree.NodeCount(), swap);
    // Nodes go out in tree order with their depth; no child counts or parent links are written, so
    // the nesting has to be recovered from order and depth.
    for (const TypeNode& node : tree.Nodes()) {
        AppendU32(out, node.depth, swap);
        AppendU32(out, node.flags, swap);
        AppendU32(out, static_cast<uint32_t>(node.byteSize), swap);
        AppendU32(out, static_cast<uint32_t>(node.version), swap);
        AppendU32(out, node.isArray ? 1u : 0u, swap);
        for (const std::string* text : {&node.name, &node.typeName}) {
            AppendU32(out, static_cast<uint32_t>(text->size()), swap);
            out.insert(out.end(), text->begin(), text->end());
            // Pads to a multiple of four counted from the start of the whole output, not of the
            // text. The two agree because the four-byte mark comes first and everything else
            // before the text is whole words or already padded. A text of 5 bytes gets 3 zeros,
            // one of 8 bytes none.
            while (out.size() % 4 != 0)
                out.push_back(0);
        }
    }
}

// The tolerant readers' input: mark, tree, data.
std::vector<uint8_t> TolerantInput(const TypeTree& tree, std::vector<uint8_t> data, bool swap) {
    std::vector<uint8_t> out;
    // The mark is swapped along with the rest, and that is how the reading side learns the order.
    AppendU32(out, kByteOrderMark, swap);
    AppendTree(out, tree, swap);
    // The data cannot be swapped blindly in words, since texts and narrower fields lie among them;
    // the tree tells the width of each item. The conversion works in place on the by-value copy,
    // so the caller's bytes stay in native order for its next seed. Data that does not fit the
    // tree gives an empty result, which is too short to hold a mark.
    if (swap && !tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false))
        return {};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Splits a tolerant input; false (reported) when the mark or the tree is bad.
bool SplitTolerantInput(const uint8_t* data, size_t size, TypeTree& stored, bool& swapped,
                        uint32_t& dataStart) {
    // Checked before the casts to 32 bits below. Without it an input of 0x100000004 bytes would be
    // opened as one of 4 bytes.
    if (size > 0xFFFFFFFFu) {
        ReportBadInput("the input is 4 GiB or larger");
        return false;
    }
    BufferedReader reader;
    reader.OpenMemory(data, static_cast<uint32_t>(size), kStreamName);
    // Read as raw bytes, because the order is not known until the mark has been looked at.
    uint32_t mark = 0;
    if (!reader.Read(&mark, 4))
        return false;
    // The result is relative to this machine. On a little-endian one the bytes 04 03 02 01 read as
    // 0x01020304 and mean native order, while 01 02 03 04 read as 0x04030201 and mean swapped.
    if (mark == kByteOrderMark)
        swapped = false;
    else if (mark == SwapBytes32(kByteOrderMark))
        swapped = true;
    else {
        ReportBadInput("no byte-order mark");
        return false;
    }
    if (!stored.Read(reader, swapped))
        return false;
    // The tree has no fixed length, so the start of the data is known only once the tree has been
    // read. Callers read from data + dataStart and take the remaining size - dataStart bytes as
    // the object's data.
    dataStart = reader.Position();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Class readers.

TypeTree* CurrentTreeOf(TypeId typeId) {
    // One tree per class, built on first use and kept until the process ends. The vector holds
    // pointers, so its growth does not move a tree that a caller still refers to. The tree keeps
    // the layout in force at the first call, so that call must not happen while FuzzSampleAsset is
    // switched to its older layout.
    static std::vector<std::pair<TypeId, TypeTree*>>* trees = new std::vector<std::pair<TypeId, TypeTree*>>();
    for (auto& entry : *trees)
        if (entry.first == typeId)
            return entry.second;
    TypeTree* tree = new TypeTree();
    // The fields are listed by VisitFields, which needs an object to run on. A default one will
    // do, since the tree describes the fields and not their values.
    BaseObject* object = NewObject(typeId);
    SchemaPass schema(*tree, GetClassName(typeId).c_str());
    object->VisitFields(schema);
    schema.Finish();
    DestroyObject(object);
    trees->push_back({typeId, tree});
    return tree;
}

// One body for both byte orders; Pass alone decides whether values are swapped. No tree is
// involved, so the bytes have to follow the class's present field order exactly. Bytes left over
// after the last field are not checked here.
template <class Pass> bool ReadClassBinary(const FuzzReader& r, const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        ReportBadInput("the input is 4 GiB or larger");
        return false;
    }
    BaseObject* object = NewLoadedObject(r.typeId);
    BufferedReader reader;
    reader.OpenMemory(data, static_cast<uint32_t>(size), kStreamName);
    Pass pass(reader);
    object->VisitFields(pass);
    // Judged by the reader's state after the whole visit, since VisitFields returns nothing. The
    // object may be only partly filled when this is false.
    const bool ok = !reader.Failed();
    // PostLoad is kept for complete reads, because it may rely on fields that a broken input never
    // reached.
    if (ok)
        object->PostLoad(0);
    DestroyObject(object);
    return ok;
}

// This and the next function exist so that each byte order has an address of its own: the table
// stores a plain function, and ClassSeeds compares it to choose the form of the seeds.
bool ReadClassNative(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadClassBinary<NativeReadPass>(r, data, size);
}
bool ReadClassSwapped(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadClassBinary<SwappedReadPass>(r, data, size);
}

// Reads by the field names in the input's own tree, so the stored layout may differ from that of
// the class. A bad mark or tree is refused before an object is made.
bool ReadClassTolerant(const FuzzReader& r, const uint8_t* data, size_t size) {
    TypeTree stored;
    bool swapped = false;
    uint32_t start = 0;
    if (!SplitTolerantInput(data, size, stored, swapped, start))
        return false;
    BaseObject* object = NewLoadedObject(r.typeId);
    // The pass gets both trees: the stored one describes the bytes, the current one the object
    // being filled. The flag comes from the mark, so the same reader takes either byte order.
    TolerantReadPass pass(stored, CurrentTreeOf(r.typeId), data + start, static_cast<uint32_t>(size - start),
                          swapped ? kTransferOtherByteOrder : 0u, kStreamName);
    object->VisitFields(pass);
    const bool ok = !pass.Failed();
    if (ok)
        object->PostLoad(0);
    DestroyObject(object);
    return ok;
}

struct ClassSample {
    std::vector<uint8_t> data;
};

// Writes native order whatever reader the seed is for; ClassSeeds does the conversion. A null fill
// writes the object as constructed.
std::vector<uint8_t> WriteClassSample(TypeId typeId, FillSample fill, int variant) {
    BaseObject* object = NewObject(typeId);
    if (fill != nullptr)
        fill(object, variant);
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    object->VisitFields(pass);
    DestroyObject(object);
    return writer.TakeData();
}

// Null means either a row without a fill function or a class not in the table; ClassSeeds treats
// both as a default object with one variant.
FillSample FillOf(TypeId typeId) {
    for (const FuzzClass& c : kFuzzClasses)
        if (c.typeId == typeId)
            return c.fill;
    return nullptr;
}

// The seeds have to match the form the reader expects, or it would turn them down at the first
// bytes. With a fill function the native and swapped readers get 3 seeds each, and the tolerant
// one 3 * 2 = 6, a pair of byte orders per variant.
std::vector<FuzzSeed> ClassSeeds(const FuzzReader& r) {
    std::vector<FuzzSeed> seeds;
    const FillSample fill = FillOf(r.typeId);
    const TypeTree& tree = *CurrentTreeOf(r.typeId);
    const int variants = fill != nullptr ? kSampleVariants : 1;
    const bool tolerant = r.read == &ReadClassTolerant;
    const bool swappedReader = r.read == &ReadClassSwapped;
    for (int v = 0; v < variants; ++v) {
        std::vector<uint8_t> data = WriteClassSample(r.typeId, fill, v);
        const std::string name = "sample" + std::to_string(v);
        if (tolerant) {
            seeds.push_back({name + "-native-order", TolerantInput(tree, data, false)});
            seeds.push_back({name + "-other-order", TolerantInput(tree, data, true)});
        } else if (swappedReader) {
            // SwappedReadPass expects bare data in the other order, without mark or tree, so the
            // sample is converted in place and added as it is.
            tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false);
            seeds.push_back({name, data});
        } else {
            seeds.push_back({name, data});
        }
    }
    return seeds;
}

// ---------------------------------------------------------------------------------------------
// The object store's file reader.

std::string& ScratchPath() {
    // Empty until SetFuzzScratchPath sets it or FuzzScratchPath works out a default. Both go
    // through this one string.
    static std::string* path = new std::string();
    return *path;
}

// Replaces a file already there. An input of zero bytes counts as written and leaves an empty
// file.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // The file is closed first and the write result looked at second; the other way round, a short
    // write would skip fclose and leave the file open. A failed close counts as a failed write,
    // since buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Follows every reference of a loaded entity the way the engine reads a scene: its components and
// their entity references, its transform's parent and children, their entities and the world
// position up the parent chain.
void WalkLoadedEntity(SceneEntity* entity) {
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        // Entries can be null, since a stored reference may name an object that is not there. The
        // returned entity is dropped: asking for it is what resolves the reference.
        if (EntityComponent* component = entity->GetComponentAt(i))
            component->GetEntity();
    }
    entity->IsActive();
    TransformComponent* transform = entity->GetTransform();
    // An entity without a transform is possible in a damaged file, and then there is no hierarchy
    // to follow.
    if (transform == nullptr)
        return;
    transform->GetEntity();
    if (TransformComponent* parent = transform->GetParent())
        parent->GetEntity();
    for (int32_t i = 0; i < transform->GetChildCount(); ++i) {
        if (TransformComponent* child = transform->GetChild(i))
            child->GetEntity();
    }
    transform->GetWorldPosition();
}

bool ReadStoreFile(const FuzzReader&, const uint8_t* data, size_t size) {
    const std::string& path = FuzzScratchPath();
    // The store opens files by path, so the input has to go through the disk. Failing to write it
    // says nothing about the input, so the run ends here instead of counting it as rejected.
    if (!WriteWholeFile(path, data, size)) {
        std::fprintf(stderr, "fuzz: cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
    bool ok = false;
    {
        // The inner block makes the store die before the function returns, and only after it has
        // stopped being the current store.
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        SetCurrentObjectStore(&store);
        // A result of 0 means the file was refused as a whole; ok stays false and the loops below
        // find an empty list.
        const int32_t file = store.OpenFile(path.c_str());
        std::vector<BaseObject*> loaded;
        if (file != 0) {
            ok = true;
            // Opening hands out ids 2, 4, 6, ... to the file's records, in record order; references
            // read later may add ids of objects that are not there, which resolve to null.
            std::vector<ObjectId> records;
            int32_t number = 0, pathId = 0;
            // The walk ends at the first id without a record: a file of three records gives 2, 4
            // and 6 and stops at 8. It has to finish before an object is loaded, as loading could
            // add ids and make this loop take them for records.
            for (ObjectId id = 2; store.StoredObjectForId(id, &number, &pathId); id += 2)
                records.push_back(id);
            for (ObjectId id : records) {
                BaseObject* object = store.GetObjectById(id);
                // One unreadable object makes the whole file count as rejected, yet the others are
                // still loaded, followed and destroyed.
                if (object == nullptr)
                    ok = false;
                else
                    loaded.push_back(object);
            }
            // References resolve on use: resolve every one that was read.
            for (BaseObject* object : loaded) {
                // Entities and sample assets are matched by exact class, components by descent, so
                // that transforms and the enableable kinds are covered by the last branch. Other
                // classes have no references followed here.
                if (object->GetTypeId() == FuzzSampleAsset::kTypeId)
                    static_cast<FuzzSampleAsset*>(object)->next.Get();
                else if (object->GetTypeId() == SceneEntity::kTypeId)
                    WalkLoadedEntity(static_cast<SceneEntity*>(object));
                else if (IsDerivedFrom(object->GetTypeId(), EntityComponent::kTypeId))
                    static_cast<EntityComponent*>(object)->GetEntity();
            }
        }
        // Components first, then entities, then the rest, as a scene is torn down: a transform
        // unlinks itself from its parent and children while they are still there.
        for (int pass = 0; pass < 3; ++pass) {
            // Taken by reference so that the null set after DestroyObject stays in the list.
            // Without it the next pass would ask a destroyed object for its type.
            for (BaseObject*& object : loaded) {
                if (object == nullptr)
                    continue;
                const TypeId typeId = object->GetTypeId();
                const bool component = IsDerivedFrom(typeId, EntityComponent::kTypeId);
                const bool entity = typeId == SceneEntity::kTypeId;
                if ((pass == 0 && component) || (pass == 1 && entity) ||
                    (pass == 2 && !component && !entity)) {
                    DestroyObject(object);
                    object = nullptr;
                }
            }
        }
        SetCurrentObjectStore(nullptr);
    }
    return ok;
}

// A whole scene as the engine writes one: the tag and layer table, a transform hierarchy of
// entities (World > Lamp > Lantern, World > Cellar > Crane > Hook, the cellar inactive) with their
// components, and a keyframe clip. The lamp's enableable component is disabled, the others are
// enabled; the crane and the hook list enableable components ahead of their transforms, so that a
// component's post-load asks whether its entity is active while the entity's list is still being
// resolved, and single-bit flips of the stored references make entries name other entities and
// components of other classes than their entries say.
bool WriteSceneFile(const std::string& path, bool swap) {
    // Twenty objects go into the file in this order: the registry, 6 entities, their 12 components
    // and the clip. The store is made current before the first of them is created.
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    std::vector<BaseObject*> objects;
    std::vector<BaseObject*> components;
    BaseObject* registry = NewObject(TagLayerRegistry::kTypeId);
    FillTagLayerRegistrySample(registry, 1);
    objects.push_back(registry);
    // Components in list order; 0 ends the list, 4 is the transform.
    struct EntitySpec {
        const char* name;
        // Index of an earlier row, -1 for the root. Parents have to come before their children,
        // because the parent's transform is looked up while the child is built.
        int parent;
        // Unused slots are zero and end the list; a row that fills all four needs no end mark.
        TypeId components[4];
        bool active;
        bool enabled; // the entity's enableable components
    };
    const TypeId kTransform = TransformComponent::kTypeId;
    const TypeId kEnableable = EnableableComponent::kTypeId;
    const TypeId kPlain = EntityComponent::kTypeId;
    const EntitySpec specs[] = {
        {"World", -1, {kTransform}, true, true},
        {"Lamp", 0, {kTransform, kEnableable}, true, false},
        {"Lantern", 1, {kTransform, kPlain}, true, true},
        {"Cellar", 0, {kTransform}, false, true},
        {"Crane", 3, {kEnableable, kTransform, kEnableable}, true, true},
        {"Hook", 4, {kEnableable, kPlain, kTransform}, true, true},
    };
    std::vector<SceneEntity*> entities;
    // Gathers failures instead of returning at the first one, so that the teardown below still
    // destroys what was built. A scene with a failure is not written.
    bool ok = true;
    for (const EntitySpec& spec : specs) {
        auto* entity = static_cast<SceneEntity*>(NewObject(SceneEntity::kTypeId));
        entities.push_back(entity);
        objects.push_back(entity);
        entity->SetName(spec.name);
        entity->SetLayer(spec.parent < 0 ? 0 : 8);
        for (TypeId typeId : spec.components) {
            if (typeId == 0)
                break;
            EntityComponent* component = AddComponentOfType(entity, typeId, 0, kCreateRegisterLocked);
            ok = ok && component != nullptr;
            if (component == nullptr)
                continue;
            // Kept apart from the entities so that the components follow all of them in the file;
            // the list order inside an entity comes from the order of the AddComponentOfType
            // calls.
            components.push_back(component);
            if (typeId == kTransform) {
                auto* transform = static_cast<TransformComponent*>(component);
                // The entity is already in the list, so the height is its position counted from 1:
                // World gets 1, Hook 6.
                transform->SetLocalPosition(Vector3(1.0f, static_cast<float>(entities.size()), -2.0f));
                // The parent's row is finished by now, so its transform exists even where it is
                // not first in the list, as with the crane.
                if (spec.parent >= 0)
                    ok = ok &&
                         transform->SetParent(entities[static_cast<size_t>(spec.parent)]->GetTransform());
            } else if (typeId == kEnableable && !spec.enabled) {
                // Reached only for the lamp, the one row that has an enableable component and
                // enabled set to false.
                static_cast<EnableableComponent*>(component)->SetEnabled(false);
            }
        }
    }
    // Own flags only: each parent's call sets its subtree, then its descendants set their own.
    for (size_t i = 0; i < entities.size(); ++i)
        entities[i]->SetActiveRecursively(specs[i].active);
    objects.insert(objects.end(), components.begin(), components.end());
    BaseObject* clip = NewObject(KeyframeClip::kTypeId);
    FillKeyframeClipSample(clip, 1);
    objects.push_back(clip);
    // Writes while the store is still current, and only a scene that was built completely.
    ok = ok && store.WriteFile(path.c_str(), objects, swap);
    SetCurrentObjectStore(nullptr);
    // The same order as in ReadStoreFile: components, entities, the rest, with destroyed entries
    // set to null.
    for (int pass = 0; pass < 3; ++pass) {
        for (BaseObject*& object : objects) {
            if (object == nullptr)
                continue;
            const TypeId typeId = object->GetTypeId();
            const bool component = IsDerivedFrom(typeId, EntityComponent::kTypeId);
            const bool entity = typeId == SceneEntity::kTypeId;
            if ((pass == 0 && component) || (pass == 1 && entity) || (pass == 2 && !component && !entity)) {
                DestroyObject(object);
                object = nullptr;
            }
        }
    }
    // The sample filled process-wide tables, which outlive the registry object destroyed above.
    // Without the reset, code that runs later would see the sample's tags and layers.
    TagLayerRegistry::ResetToDefaults();
    return ok;
}

// The store's seeds: three linked samples, written by the store in both byte orders, and the same
// written under an older layout of the class (which the store then reads by field names), and the
// scene above in both byte orders.
std::vector<FuzzSeed> StoreSeeds(const FuzzReader&) {
    std::vector<FuzzSeed> seeds;
    // A path of its own, so that making seeds does not overwrite the file ReadStoreFile works on.
    // Each seed reuses it and is read back before the next is written.
    const std::string path = FuzzScratchPath() + ".seed";
    for (int older = 0; older < 2; ++older) {
        for (int swap = 0; swap < 2; ++swap) {
            // A switch for the whole class, so it has to be set before the samples are created and
            // written.
            FuzzSampleAsset::SetOlderLayout(older != 0);
            SerializedFileStore store;
            InstallObjectStoreGlue(store);
            SetCurrentObjectStore(&store);
            std::vector<BaseObject*> objects;
            for (int v = 0; v < kSampleVariants; ++v) {
                BaseObject* object = NewObject(FuzzSampleAsset::kTypeId);
                FillFuzzSampleAsset(object, v);
                objects.push_back(object);
            }
            // Closes a ring 0 > 1 > 2 > 0 in place of the bare ids from the fill function. The
            // file thus holds references to later records and one back to the first.
            static_cast<FuzzSampleAsset*>(objects[0])->next.Set(objects[1]);
            static_cast<FuzzSampleAsset*>(objects[1])->next.Set(objects[2]);
            static_cast<FuzzSampleAsset*>(objects[2])->next.Set(objects[0]);
            const bool written = store.WriteFile(path.c_str(), objects, swap != 0);
            SetCurrentObjectStore(nullptr);
            for (BaseObject* object : objects)
                DestroyObject(object);
            // Put back before the result is tested, so that a failed write cannot leave the older
            // layout on for the rest of the process.
            FuzzSampleAsset::SetOlderLayout(false);
            if (!written)
                continue;
            seeds.push_back({std::string(older ? "older-layout" : "current-layout") +
                                 (swap ? "-other-order" : "-native-order"),
                             ReadFileBytes(path)});
        }
    }
    // Adds up to two scenes to the up to four sample files above; a failed write just leaves its
    // seed out.
    for (int swap = 0; swap < 2; ++swap) {
        if (WriteSceneFile(path, swap != 0))
            seeds.push_back(
                {std::string("scene") + (swap ? "-other-order" : "-native-order"), ReadFileBytes(path)});
    }
    std::remove(path.c_str());
    return seeds;
}

// ---------------------------------------------------------------------------------------------
// Relocatable-blob readers: the root record is taken from the arena after reserving the input's
// size, as an owner reserves the blob's stored size.

template <class Pass> bool ReadBlobBinary(const FuzzReader&, const uint8_t* data, size_t size) {
    // Guards the 32-bit casts used for the arena and the reader below.
    if (size > 0xFFFFFFFFu) {
        ReportBadInput("the input is 4 GiB or larger");
        return false;
    }
    BlobArena arena;
    // Comes before the root is taken, and covers the root plus as many bytes as the input has.
    arena.Reserve(static_cast<uint32_t>(size) + sizeof(FuzzSampleBlob));
    void* memory = arena.Allocate(sizeof(FuzzSampleBlob), 4);
    if (memory == nullptr)
        return false;
    // Built in arena memory, so it must not be deleted; ReleaseAll gives the memory back.
    FuzzSampleBlob* blob = new (memory) FuzzSampleBlob();
    BufferedReader reader;
    reader.OpenMemory(data, static_cast<uint32_t>(size), kStreamName);
    Pass pass(reader);
    // Has to be set before the visit: the arrays' counts turn up while reading, and their storage
    // is then taken from this arena.
    pass.SetBlobAllocator(&arena);
    blob->VisitFields(pass);
    const bool ok = !reader.Failed();
    arena.ReleaseAll();
    return ok;
}

bool ReadBlobNative(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadBlobBinary<NativeReadPass>(r, data, size);
}
bool ReadBlobSwapped(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadBlobBinary<SwappedReadPass>(r, data, size);
}

// Built once and kept, like the class trees, but from a plain struct that has no entry in the
// class table. No allocator is set on the pass, since an empty blob is enough to describe the
// fields.
const TypeTree& BlobTree() {
    static TypeTree* tree = [] {
        TypeTree* t = new TypeTree();
        SchemaPass schema(*t, "FuzzSampleBlob");
        FuzzSampleBlob blob{};
        blob.VisitFields(schema);
        schema.Finish();
        return t;
    }();
    return *tree;
}

bool ReadBlobTolerant(const FuzzReader&, const uint8_t* data, size_t size) {
    TypeTree stored;
    bool swapped = false;
    uint32_t start = 0;
    if (!SplitTolerantInput(data, size, stored, swapped, start))
        return false;
    BlobArena arena;
    // Only the bytes after mark and tree count toward the reserve; the framing never becomes part
    // of the blob.
    arena.Reserve(static_cast<uint32_t>(size - start) + sizeof(FuzzSampleBlob));
    void* memory = arena.Allocate(sizeof(FuzzSampleBlob), 4);
    if (memory == nullptr)
        return false;
    FuzzSampleBlob* blob = new (memory) FuzzSampleBlob();
    TolerantReadPass pass(stored, &BlobTree(), data + start, static_cast<uint32_t>(size - start),
                          swapped ? kTransferOtherByteOrder : 0u, kStreamName);
    // As in the binary reader, the arena has to be in place before the visit starts.
    pass.SetBlobAllocator(&arena);
    blob->VisitFields(pass);
    const bool ok = !pass.Failed();
    arena.ReleaseAll();
    return ok;
}

// Variant 0 leaves the three arrays empty, variant 1 fills them. The trailer is set in both.
std::vector<uint8_t> WriteBlobSample(int variant) {
    BlobArena arena;
    FuzzSampleBlob* blob = new (arena.Allocate(sizeof(FuzzSampleBlob), 4)) FuzzSampleBlob();
    if (variant == 1) {
        // ids and weights have one count between them, so both have to be resized to the same
        // length; a different second size would leave the count wrong for the first array. offsets
        // carries its own count.
        uint32_t* ids = ResizeRelativeArray(blob->ids, blob->sharedCount, arena, false, 3);
        float* weights = ResizeRelativeArray(blob->weights, blob->sharedCount, arena, false, 3);
        int32_t* offsets = ResizeRelativeArray(blob->offsets.data, blob->offsets.count, arena, false, 2);
        // Gives ids 7, 8, 9 and weights 0, 0.25, 0.5. The pointers are used after all three
        // resizes, which relies on a later allocation not moving an earlier block.
        for (uint32_t i = 0; i < 3; ++i) {
            ids[i] = 7 + i;
            weights[i] = 0.25f * static_cast<float>(i);
        }
        offsets[0] = -4;
        offsets[1] = 123456;
    }
    blob->trailer = 0x5A5A;
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    pass.SetBlobAllocator(&arena);
    blob->VisitFields(pass);
    return writer.TakeData();
}

// Two variants, so 2 seeds for the native and swapped readers and 4 for the tolerant one.
std::vector<FuzzSeed> BlobSeeds(const FuzzReader& r) {
    std::vector<FuzzSeed> seeds;
    for (int v = 0; v < 2; ++v) {
        std::vector<uint8_t> data = WriteBlobSample(v);
        const std::string name = v == 0 ? "empty" : "arrays";
        if (r.read == &ReadBlobTolerant) {
            seeds.push_back({name + "-native-order", TolerantInput(BlobTree(), data, false)});
            seeds.push_back({name + "-other-order", TolerantInput(BlobTree(), data, true)});
        } else {
            // Only the swapped reader needs converted data; the native one takes the sample as
            // written.
            if (r.read == &ReadBlobSwapped)
                BlobTree().ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false);
            seeds.push_back({name, data});
        }
    }
    return seeds;
}

// ---------------------------------------------------------------------------------------------
// Record readers: records read at the root of a stream, on their own (the keyframe curves) or in a
// blob arena (the clip's motion blob, a value-layout table behind its relative pointer). The arena
// reserves the input's size first, as an owner reserves the blob's stored size. A Kind supplies
//   Holder                      what is read
//   New(arena), Delete(holder)  a default holder (null when the arena has no room)
//   Visit(pass, holder)         the record's fields in one pass
//   Fill(holder, arena, v)      sample content of variant v, for the seeds

template <class Curve, void (*FillCurve)(Curve&, int)> struct CurveRecordKind {
    using Holder = Curve;
    // Curves live on the heap and ignore the arena, so this Kind is the one whose Delete has work
    // to do.
    static Holder* New(BlobArena&) { return new Curve(); }
    static void Delete(Holder* holder) { delete holder; }
    template <class Pass> static void Visit(Pass& pass, Holder& holder) { holder.VisitFields(pass); }
    // The fill function is a template argument, which lets one struct serve the three curve types.
    static void Fill(Holder& holder, BlobArena&, int variant) { FillCurve(holder, variant); }
};

struct MotionBlobRecordKind {
    using Holder = ClipMotionBlob;
    static Holder* New(BlobArena& arena) {
        // Size and alignment come from the blob's own constants, and Construct turns the raw
        // storage into a default blob. The storage stays the arena's, hence the empty Delete.
        void* storage = arena.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment);
        return storage != nullptr ? ClipMotionBlob::Construct(storage) : nullptr;
    }
    static void Delete(Holder*) {} // the arena holds it
    template <class Pass> static void Visit(Pass& pass, Holder& holder) { VisitClipMotionBlob(pass, holder); }
    static void Fill(Holder& holder, BlobArena& arena, int variant) {
        FillMotionBlobSample(holder, arena, variant);
    }
};

// A table is reached through a relative pointer field of the record that owns it.
struct LayoutTableRoot {
    // The root sits in the same arena as the table it leads to, as it would in an owning record.
    RelativePointer<ValueLayoutTable> table;
};

struct LayoutTableRecordKind {
    using Holder = LayoutTableRoot;
    static Holder* New(BlobArena& arena) {
        void* storage = arena.Allocate(sizeof(LayoutTableRoot), 4);
        if (storage == nullptr)
            return nullptr;
        LayoutTableRoot* root = new (storage) LayoutTableRoot();
        // Starts without a table, so the schema pass and an empty sample see a definite null.
        root->table.Set(nullptr);
        return root;
    }
    static void Delete(Holder*) {}
    template <class Pass> static void Visit(Pass& pass, Holder& holder) {
        VisitValueLayoutTable(pass, holder.table);
    }
    static void Fill(Holder& holder, BlobArena& arena, int variant) {
        FillValueLayoutTableSample(holder.table, arena, variant);
    }
};

// Each Kind gets its own static tree, built at the first call and kept from then on.
template <class Kind> const TypeTree& RecordTree() {
    static TypeTree* tree = [] {
        TypeTree* t = new TypeTree();
        BlobArena arena;
        typename Kind::Holder* holder = Kind::New(arena);
        SchemaPass schema(*t, "FuzzRecord");
        Kind::Visit(schema, *holder);
        schema.Finish();
        // The holder goes before the arena, because for some Kinds it lies in the arena's memory.
        // The tree does not need either afterwards.
        Kind::Delete(holder);
        arena.ReleaseAll();
        return t;
    }();
    return *tree;
}

template <class Kind, class Pass> bool ReadRecordBinary(const FuzzReader&, const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        ReportBadInput("the input is 4 GiB or larger");
        return false;
    }
    BlobArena arena;
    // The extra room is the motion blob's holder size and is used for all Kinds. Curves take no
    // holder from the arena, so for them it is spare; a new Kind with a bigger root would need
    // more.
    arena.Reserve(static_cast<uint32_t>(size) + kClipMotionBlobSize);
    typename Kind::Holder* holder = Kind::New(arena);
    // Happens only for Kinds whose holder comes from the arena.
    if (holder == nullptr)
        return false;
    BufferedReader reader;
    reader.OpenMemory(data, static_cast<uint32_t>(size), kStreamName);
    Pass pass(reader);
    pass.SetBlobAllocator(&arena);
    Kind::Visit(pass, *holder);
    // Taken before the holder and the arena go away; as with the classes, the reader's state is
    // the only verdict.
    const bool ok = !reader.Failed();
    Kind::Delete(holder);
    arena.ReleaseAll();
    return ok;
}

template <class Kind> bool ReadRecordNative(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadRecordBinary<Kind, NativeReadPass>(r, data, size);
}
template <class Kind> bool ReadRecordSwapped(const FuzzReader& r, const uint8_t* data, size_t size) {
    return ReadRecordBinary<Kind, SwappedReadPass>(r, data, size);
}

// The same steps as ReadBlobTolerant, with the Kind supplying holder and visit. Nothing is
// allocated until mark and tree have been accepted.
template <class Kind> bool ReadRecordTolerant(const FuzzReader&, const uint8_t* data, size_t size) {
    TypeTree stored;
    bool swapped = false;
    uint32_t start = 0;
    if (!SplitTolerantInput(data, size, stored, swapped, start))
        return false;
    BlobArena arena;
    arena.Reserve(static_cast<uint32_t>(size - start) + kClipMotionBlobSize);
    typename Kind::Holder* holder = Kind::New(arena);
    if (holder == nullptr)
        return false;
    TolerantReadPass pass(stored, &RecordTree<Kind>(), data + start, static_cast<uint32_t>(size - start),
                          swapped ? kTransferOtherByteOrder : 0u, kStreamName);
    pass.SetBlobAllocator(&arena);
    Kind::Visit(pass, *holder);
    const bool ok = !pass.Failed();
    Kind::Delete(holder);
    arena.ReleaseAll();
    return ok;
}

// The holder and the arena can be released before the bytes are taken, because the visit has
// already put them into the writer.
template <class Kind> std::vector<uint8_t> WriteRecordSample(int variant) {
    BlobArena arena;
    typename Kind::Holder* holder = Kind::New(arena);
    Kind::Fill(*holder, arena, variant);
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    pass.SetBlobAllocator(&arena);
    Kind::Visit(pass, *holder);
    Kind::Delete(holder);
    arena.ReleaseAll();
    return writer.TakeData();
}

// The comparison works only if r.read was made for the same Kind; AddRecordReaders sees to that by
// pairing the two. Three variants give 3 seeds, or 6 for the tolerant reader.
template <class Kind> std::vector<FuzzSeed> RecordSeeds(const FuzzReader& r) {
    std::vector<FuzzSeed> seeds;
    const TypeTree& tree = RecordTree<Kind>();
    for (int v = 0; v < kSampleVariants; ++v) {
        std::vector<uint8_t> data = WriteRecordSample<Kind>(v);
        const std::string name = "sample" + std::to_string(v);
        if (r.read == &ReadRecordTolerant<Kind>) {
            seeds.push_back({name + "-native-order", TolerantInput(tree, data, false)});
            seeds.push_back({name + "-other-order", TolerantInput(tree, data, true)});
        } else {
            if (r.read == &ReadRecordSwapped<Kind>)
                tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false);
            seeds.push_back({name, data});
        }
    }
    return seeds;
}

// Adds three entries per Kind, such as FloatKeyCurve-native, FloatKeyCurve-swapped and
// FloatKeyCurve-tolerant. The type id is 0 because these records are not looked up by class.
template <class Kind> void AddRecordReaders(std::vector<FuzzReader>& readers, const std::string& name) {
    readers.push_back({name + "-native", &ReadRecordNative<Kind>, &RecordSeeds<Kind>, 0});
    readers.push_back({name + "-swapped", &ReadRecordSwapped<Kind>, &RecordSeeds<Kind>, 0});
    readers.push_back({name + "-tolerant", &ReadRecordTolerant<Kind>, &RecordSeeds<Kind>, 0});
}

// ---------------------------------------------------------------------------------------------
// The WAV reader: the layout, then every frame converted, as the mixer opens a sound from memory.

// A layout that points outside the bytes is the reader's fault, not the input's: it ends the run.
void RequireWav(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "WAV reader fault: %s\n", what);
        std::abort();
    }
}

bool ReadWavFile(const FuzzReader&, const uint8_t* data, size_t size) {
    WavInfo info;
    const WavReadStatus status = ReadWavInfo(data, size, info);
    // A refused header is an ordinary rejection. Only a layout the reader has accepted is held to
    // the checks below.
    if (status != kWavOk) {
        ReportBadInput(WavReadStatusText(status));
        return false;
    }
    // Added in 64 bits, since in 32 bits an offset of 44 plus 0xFFFFFFF0 bytes would wrap round to
    // 28 and pass.
    RequireWav(static_cast<uint64_t>(info.dataOffset) + info.dataBytes <= size, "data past the bytes");
    // Six stereo frames of 24-bit samples, for example, have to come to 6 * 6 = 36 bytes.
    RequireWav(static_cast<uint64_t>(info.frameCount) * WavFrameBytes(info) == info.dataBytes,
               "data bytes that are not whole frames");
    constexpr uint32_t kBlockFrames = 256;
    // Sized for the largest channel count, so one block serves whatever layout the input has.
    std::vector<float> block(kBlockFrames * kWavMaxChannels);
    for (uint32_t frame = 0; frame < info.frameCount; frame += kBlockFrames) {
        // Each call asks for a full block and leaves it to the converter to stop at the end. For
        // 600 frames the expected counts are 256, 256 and 88.
        const uint32_t wanted =
            info.frameCount - frame < kBlockFrames ? info.frameCount - frame : kBlockFrames;
        RequireWav(ConvertWavFramesToFloat(info, data, size, frame, kBlockFrames, block.data()) == wanted,
                   "frames of the layout not converted");
    }
    return true;
}

// Ogg Vorbis opening: the decoder opens the bytes and decodes them whole in both sample types,
// in blocks, the second time after a seek back to the start. Its seeds are the audio fixtures.

constexpr uint32_t kOggBlockSamples = 512 * 16; // 512 frames of the most channels the decoder takes

// The decode method is passed in as a member pointer, so one loop serves both sample types. The
// decoder has to be open and at the position to start from.
template <class Sample>
bool DecodeOggVorbisToEnd(OggVorbisDecoder& decoder,
                          OggVorbisResult (OggVorbisDecoder::*decode)(Sample*, uint32_t, uint32_t*)) {
    // 8192 samples, kept off the stack. There is one block per sample type, shared by all calls;
    // its contents are overwritten and not looked at.
    static Sample block[kOggBlockSamples];
    // The room is in samples but the decoder counts frames: stereo gets 4096 per call, 16 channels
    // 512. The division needs an opened stream with at least one channel.
    const uint32_t blockFrames = kOggBlockSamples / static_cast<uint32_t>(decoder.Info().channels);
    uint32_t frames = 0;
    do {
        // An error and the end are told apart here: the end is a good result with zero frames.
        if ((decoder.*decode)(block, blockFrames, &frames) != OggVorbisResult::kOk)
            return false;
    } while (frames != 0);
    return true;
}

bool ReadOggVorbis(const FuzzReader&, const uint8_t* data, size_t size) {
    OggVorbisDecoder decoder;
    if (decoder.Open(data, size) != OggVorbisResult::kOk) {
        ReportBadInput("not an Ogg Vorbis stream");
        return false;
    }
    // The steps run left to right and stop at the first failure. The first decode leaves the
    // decoder at the end, so without the seek the 16-bit pass would find no frames and finish at
    // once.
    if (!DecodeOggVorbisToEnd(decoder, &OggVorbisDecoder::DecodeFloat) ||
        decoder.Seek(0) != OggVorbisResult::kOk ||
        !DecodeOggVorbisToEnd(decoder, &OggVorbisDecoder::DecodePcm16)) {
        ReportBadInput("damaged Ogg Vorbis data");
        return false;
    }
    return true;
}

// Sixteen frames of every byte value in turn behind the canonical header.
std::vector<uint8_t> CanonicalWavSeed(int32_t format, int32_t channels, int32_t rate) {
    // For the integer formats the format value itself serves as the bytes per sample; float is the
    // exception and takes 4. Stereo float thus gives 16 * 2 * 4 = 128 data bytes.
    const uint32_t sampleBytes = format == kWavSampleFloat ? 4u : static_cast<uint32_t>(format);
    const uint32_t dataBytes = 16 * static_cast<uint32_t>(channels) * sampleBytes;
    std::vector<uint8_t> out(kWavCanonicalHeaderSize + dataBytes);
    WriteWavHeader(format, channels, rate, dataBytes, out.data());
    // Keeps the low byte of the product: i = 7 gives 259, stored as 3. As 37 is odd, no value
    // repeats within 256 bytes, so misplaced or swapped bytes show up.
    for (uint32_t i = 0; i < dataBytes; ++i)
        out[kWavCanonicalHeaderSize + i] = static_cast<uint8_t>(i * 37);
    return out;
}

std::vector<FuzzSeed> WavSeeds(const FuzzReader&) {
    // Six frames of 2 channels at 3 bytes each, 36 bytes, to agree with the 2 channels and 24 bits
    // given to Extensible below.
    std::vector<uint8_t> samples(6 * 2 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i * 53);
    // The last entry puts a LIST chunk of three bytes ahead of the format. RIFF chunks start at
    // even offsets, so a reader has to allow for a pad byte to find the next one.
    return {
        {"pcm8-mono", CanonicalWavSeed(kWavSamplePcm8, 1, 11025)},
        {"pcm16-stereo", CanonicalWavSeed(kWavSamplePcm16, 2, 44100)},
        {"pcm24-mono", CanonicalWavSeed(kWavSamplePcm24, 1, 48000)},
        {"pcm32-stereo", CanonicalWavSeed(kWavSamplePcm32, 2, 22050)},
        {"float-stereo", CanonicalWavSeed(kWavSampleFloat, 2, 48000)},
        {"extensible-odd-chunk",
         WavBytesBuilder().Chunk("LIST", {1, 2, 3}).Extensible(1, 2, 44100, 24, 20).Data(samples).Finish()},
    };
}

std::vector<FuzzSeed> OggVorbisSeeds(const FuzzReader&) {
    std::vector<FuzzSeed> seeds;
    // Taken by non-const reference so that the bytes can be moved into the seed instead of copied.
    for (FuzzCorpusFile& file : LoadFuzzFolder(LODESTAR_AUDIO_FIXTURES)) {
        const std::filesystem::path path(file.path);
        // The match is exact and case-sensitive; other files in the folder are passed over.
        // Without a match the reader simply has no seeds.
        if (path.extension() == ".ogg")
            seeds.push_back({path.stem().string(), std::move(file.bytes)});
    }
    return seeds;
}

// Kept on the heap and not freed, so entries stay usable until the process ends. FindFuzzReader
// hands out pointers into it, which further additions could invalidate.
std::vector<FuzzReader>& ReaderTable() {
    static std::vector<FuzzReader>* readers = new std::vector<FuzzReader>();
    return *readers;
}

} // namespace

// Further calls do nothing; a second run would register the classes again and double the table.
void StartFuzzReaders() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // The engine's start-up registers every built-in class and builds the class and message
    // tables; the sample class joins before it.
    for (const FuzzClass& c : kFuzzClasses)
        if (c.init != nullptr)
            c.init();
    // Has to come before the loop below, which asks the registry for each class's record and takes
    // the reader names from it.
    StartObjectRuntime();
    std::vector<FuzzReader>& readers = ReaderTable();
    for (const FuzzClass& c : kFuzzClasses) {
        const ClassRecord* record = IsClassRegistered(c.typeId);
        if (record == nullptr || record->isAbstract)
            continue;
        const std::string name(record->name.c_str());
        readers.push_back({name + "-native", &ReadClassNative, &ClassSeeds, c.typeId});
        readers.push_back({name + "-swapped", &ReadClassSwapped, &ClassSeeds, c.typeId});
        readers.push_back({name + "-tolerant", &ReadClassTolerant, &ClassSeeds, c.typeId});
    }
    // Readers from here on are not tied to one class and carry a type id of 0.
    readers.push_back({"store-file", &ReadStoreFile, &StoreSeeds, 0, true});
    readers.push_back({"blob-native", &ReadBlobNative, &BlobSeeds, 0});
    readers.push_back({"blob-swapped", &ReadBlobSwapped, &BlobSeeds, 0});
    readers.push_back({"blob-tolerant", &ReadBlobTolerant, &BlobSeeds, 0});
    AddRecordReaders<CurveRecordKind<FloatKeyCurve, &FillFloatCurveSample>>(readers, "FloatKeyCurve");
    AddRecordReaders<CurveRecordKind<Vec3KeyCurve, &FillVec3CurveSample>>(readers, "Vec3KeyCurve");
    AddRecordReaders<CurveRecordKind<QuatKeyCurve, &FillQuatCurveSample>>(readers, "QuatKeyCurve");
    AddRecordReaders<MotionBlobRecordKind>(readers, "ClipMotionBlob");
    AddRecordReaders<LayoutTableRecordKind>(readers, "ValueLayoutTable");
    readers.push_back({"wav-file", &ReadWavFile, &WavSeeds, 0});
    readers.push_back({"ogg-vorbis", &ReadOggVorbis, &OggVorbisSeeds, 0});
}

// The live table, not a copy; it is empty until StartFuzzReaders has run.
const std::vector<FuzzReader>& FuzzReaders() {
    return ReaderTable();
}

// Compares the full name, form included, as in blob-native. Returns null for an unknown name, and
// for every name before StartFuzzReaders.
const FuzzReader* FindFuzzReader(const std::string& name) {
    for (const FuzzReader& r : ReaderTable())
        if (r.name == name)
            return &r;
    return nullptr;
}

// An empty path brings the default back, because FuzzScratchPath takes empty to mean not set.
void SetFuzzScratchPath(const std::string& path) {
    ScratchPath() = path;
}

const std::string& FuzzScratchPath() {
    std::string& path = ScratchPath();
    // Worked out once and then kept, so later calls return the same file even from another thread.
    if (path.empty()) {
        std::error_code error;
        // The overload with an error code does not throw; without a temporary folder the file goes
        // into the current directory.
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        // The thread id in the name keeps runs that go on at the same time from writing to one
        // file.
        path = (error ? std::filesystem::path(".") : folder).generic_string() +
               FormatToString("/lodestar_fuzz_%u.scratch", static_cast<unsigned>(OsCurrentThreadId()));
    }
    return path;
}

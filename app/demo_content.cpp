/*
 * Builds a small table-driven set of objects that refer to each other, writes it to disk and
 * checks a loaded copy against the same table. Table indices serve as object identities
 * throughout: the builder turns them into references, and the check turns them back into the
 * pointers it expects. The write step takes over the objects it is given and destroys them
 * whatever the outcome. The last function chains all the demo's content writers, stopping at the
 * first that fails.
 */
#include "app/demo_content.h"

#include "app/demo_asset.h"
#include "app/demo_character.h"
#include "app/demo_clip.h"
#include "app/demo_scene.h"
#include "app/demo_sound.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"
#include "services/paths/path_join.h"

namespace {
// Objects built only to be written are charged like any object created at run time.
constexpr MemCategory kDemoObjectCategory = kMemCategoryGlobalNew;
} // namespace

// The table is made on the first call and shared afterwards, so builder and check read the same
// values. The next links run from entry 1 to 2, 2 to 3 and 3 back to 1; entries 1 and 3 both have
// entry 0 as source.
const std::vector<DemoAssetSpec>& DemoAssetSpecs() {
    // A ring of three assets, a shared plain object and an asset whose references are both null.
    static const std::vector<DemoAssetSpec> specs = {
        {nullptr, 0, 0.0f, -1, -1}, {"Brass Lantern", 3, 0.75f, 2, 0}, {"Old Map", 1, 0.25f, 3, -1},
        {"Compass", 2, 1.5f, 1, 0}, {"Spare Key", 0, 0.0f, -1, -1},
    };
    return specs;
}

std::vector<BaseObject*> BuildDemoAssets() {
    const std::vector<DemoAssetSpec>& specs = DemoAssetSpecs();
    std::vector<BaseObject*> objects;
    for (const DemoAssetSpec& spec : specs) {
        const TypeId typeId = spec.name == nullptr ? ExtendedObject::kTypeId : DemoAsset::kTypeId;
        BaseObject* object = CreateObjectOfClass(typeId, 0, kDemoObjectCategory, kCreateRegisterLocked);
        if (object == nullptr)
            LogMessage(FormatToString("The demo content cannot create an object of class %d", typeId).c_str(),
                       0, __FILE__, __LINE__, kLogModeError, 0, 0);
        // A null is kept as a placeholder, because dropping it would shift later objects away from
        // their table indices.
        objects.push_back(object);
    }
    // References need a second pass, since they can point forwards: entry 2 has entry 3 as next,
    // which does not exist yet when entry 2 is created.
    for (size_t i = 0; i < specs.size(); ++i) {
        if (objects[i] == nullptr || specs[i].name == nullptr)
            continue;
        DemoAsset* asset = static_cast<DemoAsset*>(objects[i]);
        asset->SetName(specs[i].name);
        asset->count = specs[i].count;
        asset->weight = specs[i].weight;
        if (specs[i].next >= 0)
            asset->next.Set(objects[specs[i].next]);
        // This field holds the target's id rather than a pointer, so the target has to exist
        // before its id can be read.
        if (specs[i].source >= 0 && objects[specs[i].source] != nullptr)
            asset->source = objects[specs[i].source]->GetId();
    }
    return objects;
}

namespace {

// Returns false in every case so that a check can report and fail in one statement. The printed
// number counts from one: index 0 becomes "object 1".
bool Mismatch(CoreString* mismatch, size_t index, const char* what) {
    if (mismatch != nullptr)
        *mismatch = FormatToString("object %u: %s", static_cast<unsigned>(index + 1), what).c_str();
    return false;
}

const BaseObject* Expected(const std::vector<BaseObject*>& objects, int32_t index) {
    return index < 0 ? nullptr : objects[static_cast<size_t>(index)];
}

} // namespace

// The size is compared first because Expected indexes the list without a range check of its own.
bool MatchesDemoAssets(const std::vector<BaseObject*>& objects, CoreString* mismatch) {
    const std::vector<DemoAssetSpec>& specs = DemoAssetSpecs();
    if (objects.size() != specs.size())
        return Mismatch(mismatch, objects.size(), "the number of objects differs");
    for (size_t i = 0; i < specs.size(); ++i) {
        const DemoAssetSpec& spec = specs[i];
        BaseObject* object = objects[i];
        if (object == nullptr)
            return Mismatch(mismatch, i, "missing");
        if (spec.name == nullptr) {
            if (object->GetTypeId() != ExtendedObject::kTypeId)
                return Mismatch(mismatch, i, "not an ExtendedObject");
            continue;
        }
        if (object->GetTypeId() != DemoAsset::kTypeId)
            return Mismatch(mismatch, i, "not a DemoAsset");
        DemoAsset* asset = static_cast<DemoAsset*>(object);
        if (asset->Name() != spec.name)
            return Mismatch(mismatch, i, "the name differs");
        // Exact float comparison works here because 0, 0.25, 0.75 and 1.5 are all exactly
        // representable in binary.
        if (asset->count != spec.count || asset->weight != spec.weight)
            return Mismatch(mismatch, i, "a value differs");
        if (asset->next.Get() != Expected(objects, spec.next))
            return Mismatch(mismatch, i, "next names another object");
        if (ObjectRef::Resolve(asset->source) != Expected(objects, spec.source))
            return Mismatch(mismatch, i, "source names another object");
    }
    return true;
}

CoreString ContentFilePath(const char* folder, const char* fileName) {
    return PathJoin(CoreString(folder), CoreString(fileName));
}

bool WriteInBothByteOrders(const char* folder, const char* nativeName, const char* swappedName,
                           const std::vector<BaseObject*>& objects) {
    bool ok = true;
    // One null object rules out both files, as neither would hold the complete set.
    for (BaseObject* object : objects)
        ok = ok && object != nullptr;
    if (ok) {
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        // References are written as {file id, path id} through the current store.
        SetCurrentObjectStore(&store);
        ok = store.WriteFile(ContentFilePath(folder, nativeName).c_str(), objects, false) &&
             store.WriteFile(ContentFilePath(folder, swappedName).c_str(), objects, true);
        // The store is a local of this block, so the global pointer to it is cleared before the
        // store goes out of scope.
        SetCurrentObjectStore(nullptr);
    }
    // Runs on failure too, so the caller must not use the pointers in its list after this call.
    for (BaseObject* object : objects) {
        if (object != nullptr)
            DestroyObjectLocked(object);
    }
    return ok;
}

bool WriteDemoContent(const char* folder) {
    const bool ok =
        WriteInBothByteOrders(folder, kDemoAssetsFileName, kDemoAssetsSwappedFileName, BuildDemoAssets());
    // Each writer runs only if all before it succeeded; files already written stay in the folder.
    return ok && WriteDemoScene(folder) && WriteDemoClip(folder) && WriteDemoCharacter(folder) &&
           WriteDemoSounds(folder);
}

#pragma once
// The demo content: a few DemoAssets and one plain ExtendedObject that refer to each other. The
// build writes them into a content folder with the engine's own write pass, once in this machine's
// byte order and once in the other one; the program then loads both files.

#include <cstdint>
#include <vector>

#include "core/memory/category_stl_allocator.h"

class BaseObject;

inline constexpr const char* kDemoAssetsFileName = "demo_assets.lsf";
inline constexpr const char* kDemoAssetsSwappedFileName = "demo_assets_swapped.lsf";

// One object of the demo asset file, in path-id order. Indices refer to entries of the same table;
// -1 is a null reference. An entry without a name is the plain ExtendedObject.
struct DemoAssetSpec {
    const char* name;
    int32_t count;
    float weight;
    int32_t next;   // the ObjectRef field
    int32_t source; // the typed reference field
};

const std::vector<DemoAssetSpec>& DemoAssetSpecs();

// Creates the objects of DemoAssetSpecs, registered under new ids, references set; null entries
// when a class is not registered (reported).
std::vector<BaseObject*> BuildDemoAssets();

// Whether loaded objects (in path-id order) are the demo objects: class, name, values, and each
// reference resolving to the object at the listed index. The first difference is described in
// mismatch when it is not null.
bool MatchesDemoAssets(const std::vector<BaseObject*>& objects, CoreString* mismatch);

// Writes the objects into two files of the folder, in this machine's byte order and in the other,
// then destroys them. False when an object is null (its build failed, reported) or a write failed.
bool WriteInBothByteOrders(const char* folder, const char* nativeName, const char* swappedName,
                           const std::vector<BaseObject*>& objects);

// The file names inside a content folder.
CoreString ContentFilePath(const char* folder, const char* fileName);

// Builds the demo objects, writes both asset files and the scene file (demo_scene.h) and
// the clip file (demo_clip.h) into the
// folder (which must exist) and destroys the objects again. False when a file could not be written (reported
// by the store).
bool WriteDemoContent(const char* folder);

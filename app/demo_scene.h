#pragma once
// The demo scene: the tag and layer registry (with a user tag and a user layer), the ScriptCode
// asset naming the demo's script class (demo_events.h), the demo clips (demo_clip.h), the lantern's
// material and five entities in a transform hierarchy, most with a DemoBeacon, the root with a
// ScriptComponent running that class and a ClipPlayerComponent playing both clips ("Lantern Swing"
// by default, started automatically), and the demo character (demo_character.h) under the root: its
// rig, controller and clips, its joints' entity tree and the AnimationStateComponent that animates
// it, written into one scene file. The assets sit in the scene file beside the components that use
// them, so the references stay inside the file and the folder can be moved. Loading it makes the
// stored objects the live scene: they stop being store-owned assets, pass the load-time consistency
// check, the registry takes its manager slot and the root entities run their activation walk.

#include <cstdint>
#include <vector>

#include "core/memory/category_stl_allocator.h"

class BaseObject;
class SceneEntity;
class SerializedFileStore;

inline constexpr const char* kDemoSceneFileName = "demo_scene.lsf";
inline constexpr const char* kDemoUserTagName = "Interactive";
inline constexpr int32_t kDemoUserTag = 20000;
inline constexpr const char* kDemoUserLayerName = "Props";
inline constexpr int32_t kDemoUserLayer = 8;

// One entity of the demo scene. parent: index of the parent entity, -1 for a root; beacon channel
// 0: no beacon; script: a ScriptComponent running the demo's script class; clipPlayer: a
// ClipPlayerComponent with the demo clips; renderer: a RendererComponent with the demo material
// ("Lantern Glass", whose tint the clips animate).
struct DemoEntitySpec {
    const char* name;
    int32_t parent;
    float x, y, z; // local position
    float scale;
    int32_t layer;
    int32_t tag;
    bool active;
    int32_t beaconChannel;
    bool beaconEnabled;
    bool script;
    bool clipPlayer;
    bool renderer; // a RendererComponent drawing with the lantern's material
};

const std::vector<DemoEntitySpec>& DemoEntitySpecs();

// Builds the registry, entities and components in memory and writes them into the folder's scene
// file; everything built is destroyed again. False when writing failed (reported).
bool WriteDemoScene(const char* folder);

struct LoadedScene {
    std::vector<BaseObject*> objects; // in path-id order
    std::vector<SceneEntity*> roots;
    int32_t entityCount = 0;
    int32_t componentCount = 0;
};

// Loads the scene file and brings it to life as described above. False when it cannot be read.
bool LoadDemoScene(SerializedFileStore& store, const char* path, LoadedScene& scene);

// Components first, then entities, then the rest, so no link outlives what it names.
void DestroyScene(LoadedScene& scene);

// The entity tree, one entity a line, indented by depth.
void AppendEntityTree(CoreString& out, const LoadedScene& scene);

/*
 * Builds a small scene in memory, writes it to one file and tears it down again; on the other side
 * it turns such a file into a running scene and prints its entity tree. The writer follows the
 * table of entity specs row by row, keeping assets and entities in one list and components in
 * another until both are joined for the write. The loader clears the persistent mark, counts what
 * it got, finds the roots and only then activates from them. The writer wraps its own objects in a
 * LoadedScene, so DestroyScene frees built and loaded scenes in the same order.
 */
#include "app/demo_scene.h"

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "app/content_loader.h"
#include "app/demo_beacon.h"
#include "app/demo_character.h"
#include "app/demo_clip.h"
#include "app/demo_content.h"
#include "app/demo_events.h"
#include "app/demo_lantern.h"
#include "core/entities/add_component_of_type.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "core/scripting/script_code.h"
#include "core/scripting/script_component.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"
#include "services/materials/material.h"
#include "services/property_names/property_name_table.h"
#include "services/render_core/renderer_component.h"

namespace {
constexpr MemCategory kDemoSceneCategory = kMemCategoryGlobalNew;
constexpr int32_t kTagSpawn = 1;
// Where the character stands, clear of the lamp post and the signpost.
const Vector3 kDemoCharacterPosition(0.0f, 0.0f, 2.0f);
} // namespace

// A row's parent is an index into this same table and has to point to an earlier row, because
// WriteDemoScene looks the parent up while it builds the child. The Lantern names row 1, so it
// hangs 2.5 above the Lamp Post at (2, 0, -1). Signpost has a disabled beacon on an active entity
// and Cellar an enabled beacon on an inactive one, so the printed tree covers both cases.
const std::vector<DemoEntitySpec>& DemoEntitySpecs() {
    static const std::vector<DemoEntitySpec> specs = {
        {"World", -1, 0.0f, 0.0f, 0.0f, 1.0f, 0, 0, true, 0, false, true, true, false},
        {"Lamp Post", 0, 2.0f, 0.0f, -1.0f, 1.0f, kDemoUserLayer, kDemoUserTag, true, 1, true, false, false,
         false},
        {"Lantern", 1, 0.0f, 2.5f, 0.0f, 0.5f, kDemoUserLayer, kDemoUserTag, true, 2, true, false, false,
         true},
        {"Signpost", 0, -3.0f, 0.0f, 0.0f, 1.0f, 0, kTagSpawn, true, 3, false, false, false, false},
        {"Cellar", 0, 0.0f, -4.0f, 0.0f, 1.0f, 0, 0, false, 4, true, false, false, false},
    };
    return specs;
}

// A failed creation clears ok but does not end the function: building goes on with what there is,
// the write is skipped, and the one teardown at the end frees whatever was made. Each pointer is
// therefore tested before it is used or listed.
bool WriteDemoScene(const char* folder) {
    // A second write in one process finds them registered already; registering again is refused
    // with a report.
    if (TagLayerRegistry::TagName(kDemoUserTag) != kDemoUserTagName)
        TagLayerRegistry::RegisterTag(CoreString(kDemoUserTagName), kDemoUserTag);
    if (TagLayerRegistry::LayerName(kDemoUserLayer) != kDemoUserLayerName)
        TagLayerRegistry::RegisterLayer(kDemoUserLayer, CoreString(kDemoUserLayerName));

    std::vector<BaseObject*> objects;
    std::vector<BaseObject*> components;
    BaseObject* registry =
        CreateObjectOfClass(TagLayerRegistry::kTypeId, 0, kDemoSceneCategory, kCreateRegisterLocked);
    bool ok = registry != nullptr;
    if (registry != nullptr)
        objects.push_back(registry);
    // Made before the entities because the script components are pointed at it as their rows are
    // built. The lantern's material and the clips come first for the same reason.
    auto* script = static_cast<ScriptCode*>(
        CreateObjectOfClass(ScriptCode::kTypeId, 0, kDemoSceneCategory, kCreateRegisterLocked));
    ok = ok && script != nullptr;
    if (script != nullptr) {
        script->SetName(kDemoEventsClassName);
        script->SetClass(kDemoEventsNamespace, kDemoEventsClassName);
        objects.push_back(script);
    }

    auto* material = static_cast<Material*>(
        CreateObjectOfClass(Material::kTypeId, 0, kDemoSceneCategory, kCreateRegisterLocked));
    ok = ok && material != nullptr;
    if (material != nullptr) {
        material->SetName(kDemoMaterialName);
        MaterialVector tint;
        tint.x = 1.0f;
        tint.y = 0.8f;
        tint.z = 0.4f;
        tint.w = 1.0f;
        material->DefaultProperties().SetVector(InternPropertyName(kDemoLanternTintProperty), tint);
        objects.push_back(material);
    }

    // The same clip pointers are used twice: here they join the objects to be written, and below
    // they are handed to the clip player, so the player refers to clips of the same file.
    const std::vector<KeyframeClip*> clips = BuildDemoClips();
    for (KeyframeClip* clip : clips) {
        ok = ok && clip != nullptr;
        if (clip != nullptr)
            objects.push_back(clip);
    }

    const std::vector<DemoEntitySpec>& specs = DemoEntitySpecs();
    std::vector<SceneEntity*> entities;
    for (const DemoEntitySpec& spec : specs) {
        SceneEntity* entity = static_cast<SceneEntity*>(
            CreateObjectOfClass(SceneEntity::kTypeId, 0, kDemoSceneCategory, kCreateRegisterLocked));
        // Pushed even when null, so that entities[i] stays the entity of specs[i]. The parent
        // lookup and the activation loop below both index by row.
        entities.push_back(entity);
        if (entity == nullptr) {
            ok = false;
            continue;
        }
        objects.push_back(entity);
        entity->SetName(spec.name);
        entity->SetLayer(spec.layer);
        entity->SetTag(static_cast<uint16_t>(spec.tag));
        auto* transform = static_cast<TransformComponent*>(
            AddComponentOfType(entity, TransformComponent::kTypeId, 0, kCreateRegisterLocked));
        ok = ok && transform != nullptr;
        if (transform != nullptr) {
            // Components are gathered apart from the entities and appended to the object list once
            // the character's are there too. A component missing from this list would be neither
            // written nor freed by DestroyScene.
            components.push_back(transform);
            transform->SetLocalPosition(Vector3(spec.x, spec.y, spec.z));
            transform->SetLocalScale(Vector3(spec.scale, spec.scale, spec.scale));
            // The root's -1 fails the first test, so it is never used as an index. A parent that
            // could not be created leaves the child unparented, and ok is false by then, so that
            // shape is not written.
            if (spec.parent >= 0 && entities[spec.parent] != nullptr)
                transform->SetParent(entities[spec.parent]->GetTransform());
        }
        // Channel 0 stands for no beacon, so a beacon's channel has to be nonzero. World is the
        // one row without a beacon.
        if (spec.beaconChannel != 0) {
            auto* beacon = static_cast<DemoBeacon*>(
                AddComponentOfType(entity, DemoBeacon::kTypeId, 0, kCreateRegisterLocked));
            ok = ok && beacon != nullptr;
            if (beacon != nullptr) {
                components.push_back(beacon);
                beacon->channel = spec.beaconChannel;
                beacon->SetEnabled(spec.beaconEnabled);
            }
        }
        if (spec.script) {
            auto* component = static_cast<ScriptComponent*>(
                AddComponentOfType(entity, ScriptComponent::kTypeId, 0, kCreateRegisterLocked));
            ok = ok && component != nullptr;
            if (component != nullptr) {
                components.push_back(component);
                // The script may be null here when its creation failed; ok is false in that case
                // and the scene is not saved. The same holds for the material given to the
                // renderer below.
                component->SetScript(script);
            }
        }
        if (spec.renderer) {
            auto* renderer = static_cast<RendererComponent*>(
                AddComponentOfType(entity, RendererComponent::kTypeId, 0, kCreateRegisterLocked));
            ok = ok && renderer != nullptr;
            if (renderer != nullptr) {
                components.push_back(renderer);
                renderer->SetMaterial(0, material);
            }
        }
        if (spec.clipPlayer) {
            auto* player = static_cast<ClipPlayerComponent*>(
                AddComponentOfType(entity, ClipPlayerComponent::kTypeId, 0, kCreateRegisterLocked));
            ok = ok && player != nullptr;
            if (player != nullptr) {
                components.push_back(player);
                // Each clip is added under its own name, so two clips of one name would share a
                // key in the player. The first clip of the list becomes the default one, which
                // makes the order BuildDemoClips returns them in matter.
                for (KeyframeClip* clip : clips) {
                    if (clip != nullptr)
                        player->AddClip(clip, clip->GetName());
                }
                if (!clips.empty() && clips[0] != nullptr)
                    player->SetDefaultClip(ObjectRef::FromId(clips[0]->GetId()));
                player->SetPlayAutomatically(true);
                player->SetCullingRule(kCullAlwaysAnimate);
            }
        }
    }
    // Own flags only (no activation walk): each parent's call sets its subtree, then the entities
    // listed after it, its descendants, set their own.
    for (size_t i = 0; i < specs.size(); ++i) {
        if (entities[i] != nullptr)
            entities[i]->SetActiveRecursively(specs[i].active);
    }

    // The character's assets sit in the scene file too, beside the component that animates it.
    const std::vector<BaseObject*> character = BuildDemoCharacter();
    for (BaseObject* object : character) {
        ok = ok && object != nullptr;
        if (object != nullptr)
            objects.push_back(object);
    }
    // The rig and controller are picked out of the character's asset list, and without both of
    // them no character entities are built. That leaves characterEntity null, which fails the
    // whole write.
    RigAsset* rig = FindRig(character);
    ControllerAsset* controller = FindController(character);
    SceneEntity* characterEntity = nullptr;
    // Under the world, as every entity of the scene.
    TransformComponent* world = entities[0] != nullptr ? entities[0]->GetTransform() : nullptr;
    if (rig != nullptr && controller != nullptr)
        characterEntity =
            BuildDemoCharacterEntities(*rig, *controller, world, kDemoCharacterPosition, objects, components);
    ok = ok && characterEntity != nullptr;
    objects.insert(objects.end(), components.begin(), components.end());

    if (ok) {
        // The store lives only inside this block, so the current-store pointer is set for the
        // write and cleared before the block ends; left set, it would point at a dead object.
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        SetCurrentObjectStore(&store);
        ok = store.WriteFile(ContentFilePath(folder, kDemoSceneFileName).c_str(), objects, false);
        SetCurrentObjectStore(nullptr);
    }
    // Runs after success and failure alike, since the built objects serve only the write. The
    // roots and counts stay at their defaults because DestroyScene works from the object list
    // alone.
    LoadedScene built;
    built.objects = objects;
    DestroyScene(built);
    return ok;
}

// Works in order: load, clear the persistent marks, place the registry and count, find the roots,
// activate. Activation has to come last, as it depends on the cleared marks and on the finished
// hierarchy.
bool LoadDemoScene(SerializedFileStore& store, const char* path, LoadedScene& scene) {
    // Resets the caller's scene first, so a failed load leaves it empty instead of holding an
    // earlier scene's pointers. It frees nothing: a scene still alive in it has to go through
    // DestroyScene beforehand.
    scene = LoadedScene();
    LoadedContentFile file;
    if (!LoadContentFile(store, path, file))
        return false;
    scene.objects = file.objects;
    // Scene objects are the live scene, not assets the store owns: a persistent entity would never
    // count as active.
    for (BaseObject* object : scene.objects) {
        if (object != nullptr)
            object->SetPersistent(false);
    }
    // The registry takes its manager slot in this loop, ahead of the activation walk below. The
    // entity count includes the character's joints, so it exceeds the five rows of the specs
    // table; transforms count as components.
    for (BaseObject* object : scene.objects) {
        if (object == nullptr)
            continue;
        const TypeId typeId = object->GetTypeId();
        if (typeId == TagLayerRegistry::kTypeId)
            GetManagerTable().Set(kManagerSlotTagLayers, static_cast<ManagerBase*>(object));
        else if (typeId == SceneEntity::kTypeId)
            ++scene.entityCount;
        else if (IsDerivedFrom(typeId, EntityComponent::kTypeId))
            ++scene.componentCount;
    }
    // An entity is a root when its transform has no parent, and also when it has no transform at
    // all, since nothing could reach it from above. Children are left out because their root's
    // walk visits them.
    for (BaseObject* object : scene.objects) {
        if (object == nullptr || object->GetTypeId() != SceneEntity::kTypeId)
            continue;
        SceneEntity* entity = static_cast<SceneEntity*>(object);
        TransformComponent* transform = entity->GetTransform();
        if (transform == nullptr || transform->GetParent() == nullptr)
            scene.roots.push_back(entity);
    }
    // The walk visits every entity of each root's subtree, children first, and wakes the components
    // of those that are active once the whole hierarchy is known.
    for (SceneEntity* root : scene.roots)
        root->RunActivation(0);
    return true;
}

void DestroyScene(LoadedScene& scene) {
    // Goes over the whole list three times: pass 0 takes components, pass 1 entities, pass 2 the
    // remaining assets and the registry. The list may therefore hold them in mixed order.
    for (int pass = 0; pass < 3; ++pass) {
        for (BaseObject*& object : scene.objects) {
            if (object == nullptr)
                continue;
            const TypeId typeId = object->GetTypeId();
            const bool component = IsDerivedFrom(typeId, EntityComponent::kTypeId);
            const bool entity = typeId == SceneEntity::kTypeId;
            if ((pass == 0 && component) || (pass == 1 && entity) || (pass == 2 && !component && !entity)) {
                DestroyObjectLocked(object);
                // Nulling the entry keeps later passes from asking a destroyed object for its
                // type. It also makes a second call on the same scene harmless, as null entries
                // are skipped.
                object = nullptr;
            }
        }
    }
    // The roots point at entities that were just destroyed, so they must not outlive the passes
    // above.
    scene.roots.clear();
}

namespace {

CoreString FormatVector(const Vector3& v) {
    return CoreString(FormatToString("(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                                     static_cast<double>(v.z))
                          .c_str());
}

void AppendEntity(CoreString& out, SceneEntity* entity, int depth) {
    out.append(static_cast<size_t>(6 + depth * 2), ' ');
    out += FormatToString("%s #%d %s, layer %d \"%s\", tag %d \"%s\"", entity->GetName(), entity->GetId(),
                          entity->IsActive() ? "active" : "inactive", entity->GetLayer(),
                          TagLayerRegistry::LayerName(entity->GetLayer()).c_str(), entity->GetTag(),
                          TagLayerRegistry::TagName(entity->GetTag()).c_str())
               .c_str();
    TransformComponent* transform = entity->GetTransform();
    if (transform != nullptr) {
        out += FormatToString(", local %s world %s", FormatVector(transform->GetLocalPosition()).c_str(),
                              FormatVector(transform->GetWorldPosition()).c_str())
                   .c_str();
    }
    out += "\n";
    out.append(static_cast<size_t>(8 + depth * 2), ' ');
    out += "components:";
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        EntityComponent* component = entity->GetComponentAt(i);
        out += i == 0 ? " " : ", ";
        if (component == nullptr) {
            out += "null";
            continue;
        }
        out += GetClassName(component).c_str();
        // The exact type id is compared before the cast, so a class derived from DemoBeacon would
        // be listed by name alone. Enabled and awake are printed separately because an enabled
        // beacon on an inactive entity can still be asleep.
        if (component->GetTypeId() == DemoBeacon::kTypeId) {
            DemoBeacon* beacon = static_cast<DemoBeacon*>(component);
            out += FormatToString(" (channel %d, %s, %s)", beacon->channel,
                                  beacon->GetEnabled() ? "enabled" : "disabled",
                                  beacon->IsAddedToManager() ? "awake" : "asleep")
                       .c_str();
        } else if (component->GetTypeId() == ScriptComponent::kTypeId) {
            ScriptComponent* script = static_cast<ScriptComponent*>(component);
            ScriptCode* code = script->GetScript();
            // A component without a script asset prints an empty namespace, so its text begins
            // with the dot.
            out += FormatToString(" (%s.%s, %s)", code != nullptr ? code->GetNamespace().c_str() : "",
                                  script->GetScriptClassName(),
                                  script->HasInstance() ? "running" : "no instance")
                       .c_str();
        }
    }
    out += "\n";
    // Children are reached through the transform, so an entity without one ends its branch here.
    if (transform == nullptr)
        return;
    for (int32_t i = 0; i < transform->GetChildCount(); ++i) {
        TransformComponent* child = transform->GetChild(i);
        SceneEntity* childEntity = child != nullptr ? child->GetEntity() : nullptr;
        if (childEntity != nullptr)
            AppendEntity(out, childEntity, depth + 1);
    }
}

} // namespace

void AppendEntityTree(CoreString& out, const LoadedScene& scene) {
    for (SceneEntity* root : scene.roots)
        AppendEntity(out, root, 0);
}

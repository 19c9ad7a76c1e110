// Lodestar: starts the engine's object runtime, loads a content folder and prints what it holds.
//
//   lodestar.exe [<content folder>]              load and print (default folder: "content")
//   lodestar.exe --write-demo-content <folder>   build the demo objects and write them (the build's
//                                                demo_content target runs this)
//
// Exit code 0 when everything loaded (or was written) without an error report, 1 otherwise.

#include <cstdio>
#include <cstring>
#include <vector>

#include "animation/keyframe/keyframe_clip.h"
#include "app/content_loader.h"
#include "app/demo_beacon.h"
#include "app/demo_clip.h"
#include "app/demo_content.h"
#include "app/demo_scene.h"
#include "app/engine_startup.h"
#include "app/object_printer.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/memory/allocation_report.h"
#include "core/objects/base_object.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/log/log_service.h"

namespace {

constexpr const char* kWriteDemoContentOption = "--write-demo-content";
constexpr const char* kDefaultContentFolder = "content";

struct ReportCounts {
    int errors = 0;
    int warnings = 0;
};

void CountReport(const LogRecord& record, void* user) {
    ReportCounts* counts = static_cast<ReportCounts*>(user);
    if ((record.mode & kLogModeError) != 0)
        ++counts->errors;
    else
        ++counts->warnings;
}

void PrintUsage() {
    std::printf("usage: lodestar.exe [<content folder>]\n"
                "       lodestar.exe %s <folder>\n",
                kWriteDemoContentOption);
}

constexpr int32_t kPingNumber = 7;

// Every beacon of the scene, in tree order.
void CollectBeacons(SceneEntity* entity, std::vector<DemoBeacon*>& beacons) {
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        if (entity->GetComponentTypeIdAt(i) == DemoBeacon::kTypeId)
            beacons.push_back(static_cast<DemoBeacon*>(entity->GetComponentAt(i)));
    }
    TransformComponent* transform = entity->GetTransform();
    for (int32_t i = 0; transform != nullptr && i < transform->GetChildCount(); ++i) {
        TransformComponent* child = transform->GetChild(i);
        if (child != nullptr && child->GetEntity() != nullptr)
            CollectBeacons(child->GetEntity(), beacons);
    }
}

// Loads the scene, prints its tree, pings every entity's components through the dispatch table
// and retags one entity. False when the scene cannot be loaded.
bool RunDemoScene(SerializedFileStore& store, const char* folder, LoadedScene& scene) {
    const CoreString path = ContentFilePath(folder, kDemoSceneFileName);
    if (!LoadDemoScene(store, path.c_str(), scene)) {
        std::printf("  %s: cannot be loaded\n", kDemoSceneFileName);
        return false;
    }
    std::printf("  %s: %u objects: %d entities, %d components, tag and layer registry %s\n",
                kDemoSceneFileName, static_cast<unsigned>(scene.objects.size()), scene.entityCount,
                scene.componentCount,
                GetManagerFromSlot(kManagerSlotTagLayers) != nullptr ? "in manager slot 2" : "missing");
    std::printf("    user tag %d \"%s\", user layer %d \"%s\"\n", kDemoUserTag,
                TagLayerRegistry::TagName(kDemoUserTag).c_str(), kDemoUserLayer,
                TagLayerRegistry::LayerName(kDemoUserLayer).c_str());
    CoreString tree;
    AppendEntityTree(tree, scene);
    std::printf("    entity tree after activation:\n%s", tree.c_str());

    std::vector<DemoBeacon*> beacons;
    for (SceneEntity* root : scene.roots)
        CollectBeacons(root, beacons);
    MessageData ping = MessageData::FromInt(kPingNumber);
    for (SceneEntity* root : scene.roots) {
        std::vector<SceneEntity*> pending{root};
        while (!pending.empty()) {
            SceneEntity* entity = pending.back();
            pending.pop_back();
            entity->SendMessageToComponents(DemoPingMessage, ping);
            TransformComponent* transform = entity->GetTransform();
            for (int32_t i = 0; transform != nullptr && i < transform->GetChildCount(); ++i) {
                TransformComponent* child = transform->GetChild(i);
                if (child != nullptr && child->GetEntity() != nullptr)
                    pending.push_back(child->GetEntity());
            }
        }
    }
    std::printf("    %s(%d) sent to every entity's components:", DemoPingMessage.Name(), kPingNumber);
    for (DemoBeacon* beacon : beacons)
        std::printf(" %s %s;", beacon->GetName(), beacon->lastPing == kPingNumber ? "answered" : "silent");
    std::printf("\n");

    // Retagging sends LayerOrTagChangedMessage to the entity's components.
    for (DemoBeacon* beacon : beacons) {
        SceneEntity* entity = beacon->GetEntity();
        if (entity == nullptr || entity->GetTag() == kDemoUserTag)
            continue;
        const int32_t before = beacon->layerOrTagChanges;
        entity->SetTag(static_cast<uint16_t>(kDemoUserTag));
        std::printf("    %s retagged \"%s\": its beacon heard %d LayerOrTagChanged message(s)\n",
                    entity->GetName(), TagLayerRegistry::TagName(entity->GetTag()).c_str(),
                    beacon->layerOrTagChanges - before);
        break;
    }
    return true;
}

// Loads and prints the demo asset files of the folder; false when one is missing or differs.
bool LoadContentFolder(const char* folder) {
    std::printf("Content folder '%s'\n", folder);
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    bool ok = true;
    std::vector<LoadedContentFile> files;
    for (const char* name : {kDemoAssetsFileName, kDemoAssetsSwappedFileName}) {
        LoadedContentFile file;
        const CoreString path = ContentFilePath(folder, name);
        if (!LoadContentFile(store, path.c_str(), file)) {
            std::printf("  %s: cannot be loaded\n", name);
            ok = false;
            continue;
        }
        std::printf("  %s: %u objects, %s byte order\n", name, static_cast<unsigned>(file.objects.size()),
                    file.otherByteOrder ? "other" : "native");
        for (BaseObject* object : file.objects)
            std::printf("    %s\n", DescribeObject(object).c_str());
        CoreString mismatch;
        const bool matches = MatchesDemoAssets(file.objects, &mismatch);
        std::printf("    matches the demo content: %s%s%s\n", matches ? "yes" : "no, ",
                    matches ? "" : mismatch.c_str(), "");
        ok = ok && matches;
        files.push_back(file);
    }

    LoadedScene scene;
    ok = RunDemoScene(store, folder, scene) && ok;

    LoadedContentFile clipFile;
    const CoreString clipPath = ContentFilePath(folder, kDemoClipFileName);
    if (LoadContentFile(store, clipPath.c_str(), clipFile) && clipFile.objects.size() == 1 &&
        clipFile.objects[0] != nullptr && clipFile.objects[0]->GetTypeId() == KeyframeClip::kTypeId) {
        std::printf("  %s: 1 keyframe clip\n", kDemoClipFileName);
        const float times[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f};
        CoreString report;
        AppendClipReport(report, *static_cast<KeyframeClip*>(clipFile.objects[0]), times,
                         static_cast<int>(sizeof(times) / sizeof(times[0])));
        std::printf("%s", report.c_str());
    } else {
        std::printf("  %s: cannot be loaded\n", kDemoClipFileName);
        ok = false;
    }
    files.push_back(clipFile);

    CoreString stats;
    AppendAllocatorStats(stats);
    std::printf("Allocators with the content loaded\n%s\n", stats.c_str());

    DestroyScene(scene);
    for (LoadedContentFile& file : files) {
        for (BaseObject* object : file.objects) {
            if (object != nullptr)
                DestroyObjectLocked(object);
        }
    }
    SetCurrentObjectStore(nullptr);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const bool writeMode = argc >= 2 && std::strcmp(argv[1], kWriteDemoContentOption) == 0;
    if ((writeMode && argc != 3) || (!writeMode && argc > 2) ||
        (argc == 2 && std::strncmp(argv[1], "--", 2) == 0)) {
        PrintUsage();
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 1;
    }

    ReportCounts counts;
    AddLogListener(&CountReport, &counts);

    StartEngine();
    CoreString summary;
    AppendRuntimeSummary(summary);
    std::printf("Lodestar start-up\n%s", summary.c_str());

    bool ok;
    if (writeMode) {
        ok = WriteDemoContent(argv[2]);
        std::printf("Demo content %s '%s' (%s, %s, %s, %s)\n", ok ? "written into" : "NOT written into",
                    argv[2], kDemoAssetsFileName, kDemoAssetsSwappedFileName, kDemoSceneFileName,
                    kDemoClipFileName);
    } else {
        ok = LoadContentFolder(argc == 2 ? argv[1] : kDefaultContentFolder);
    }

    StopEngine();
    std::printf("Shut down: clean-up callbacks run, class tables and object map freed\n");
    std::printf("Reports: %d errors, %d warnings\n", counts.errors, counts.warnings);
    RemoveLogListener(&CountReport, &counts);
    return ok && counts.errors == 0 ? 0 : 1;
}

// Lodestar: starts the engine's object runtime and the script run time, loads a content folder,
// prints what it holds and runs the frame loop on it (the command line: program_options.h).
//
// Exit code 0 when everything loaded (or was written) without an error report, 1 otherwise.

#include <cstdio>
#include <vector>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/playback_manager.h"
#include "app/content_loader.h"
#include "app/demo_beacon.h"
#include "app/demo_character.h"
#include "app/demo_character_animation.h"
#include "app/demo_character_run.h"
#include "app/demo_clip.h"
#include "app/demo_content.h"
#include "app/demo_events.h"
#include "app/demo_playback.h"
#include "app/demo_positional_sound.h"
#include "app/demo_scene.h"
#include "app/demo_sound.h"
#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "app/object_printer.h"
#include "app/program_options.h"
#include "app/program_platform.h"
#include "audio/sound_system.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/managers/world_running.h"
#include "core/memory/allocation_report.h"
#include "core/objects/base_object.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "core/tags_layers/tag_layer_registry.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/os/os_shims.h"

namespace {

// Drives one run from command line to exit code. main parses the options, counts log reports
// through a listener, starts the engine, then either writes the demo content or hands a folder to
// RunContentFolder, and reads the sound output back once the engine has stopped. RunContentFolder
// loads file after file, gathers their objects in one list and destroys them at its end. Its
// stages return a bool that is combined with the call on the left, so a failed stage marks the run
// as failed without skipping the later ones. RunFrames shares its playback script with the loop's
// callbacks through gPlaybackScript.
struct ReportCounts {
    int errors = 0;
    int warnings = 0;
};

// The mode is a set of bits: a record with the error bit counts as one error whatever other bits
// it has, and everything else that reaches the listener counts as a warning. The user word must be
// the ReportCounts passed at registration.
void CountReport(const LogRecord& record, void* user) {
    ReportCounts* counts = static_cast<ReportCounts*>(user);
    if ((record.mode & kLogModeError) != 0)
        ++counts->errors;
    else
        ++counts->warnings;
}

// Sent as the ping's payload and compared with each beacon's lastPing afterwards, so a beacon
// shows as answered when it has stored this very number.
constexpr int32_t kPingNumber = 7;

// Every beacon of the scene, in tree order.
void CollectBeacons(SceneEntity* entity, std::vector<DemoBeacon*>& beacons) {
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        // The test is for the exact class, which makes the downcast valid; a class derived from
        // DemoBeacon would be passed over.
        if (entity->GetComponentTypeIdAt(i) == DemoBeacon::kTypeId)
            beacons.push_back(static_cast<DemoBeacon*>(entity->GetComponentAt(i)));
    }
    TransformComponent* transform = entity->GetTransform();
    // An entity without a transform has no children to visit, so the walk ends there. A child
    // transform without an entity is skipped along with everything below it.
    for (int32_t i = 0; transform != nullptr && i < transform->GetChildCount(); ++i) {
        TransformComponent* child = transform->GetChild(i);
        if (child != nullptr && child->GetEntity() != nullptr)
            CollectBeacons(child->GetEntity(), beacons);
    }
}

// Loads the scene, prints its tree, pings every entity's components through the dispatch table
// and retags one entity. False when the scene cannot be loaded.
bool RunDemoScene(SerializedFileStore& store, const char* folder, LoadedScene& scene) {
    // The caller owns the scene: this function fills it and leaves its destruction to
    // RunContentFolder, which does that after the frames and sounds have run.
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
        // An explicit stack replaces recursion here. The last child pushed is visited first, so a
        // root with children A and B is pinged in the order root, B, A, unlike the tree order of
        // the beacon list. The answers are read after the whole walk, so the difference does not
        // show in the output.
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
        // Only the first beacon whose entity does not have the user tag yet is used, since setting
        // a tag it already has would show no change. When no beacon qualifies, nothing is printed
        // and the function still succeeds.
        SceneEntity* entity = beacon->GetEntity();
        if (entity == nullptr || entity->GetTag() == kDemoUserTag)
            continue;
        // The beacon's counter is cumulative, so the value before the change is subtracted: a
        // counter going from 1 to 2 prints 1 message.
        const int32_t before = beacon->layerOrTagChanges;
        entity->SetTag(static_cast<uint16_t>(kDemoUserTag));
        std::printf("    %s retagged \"%s\": its beacon heard %d LayerOrTagChanged message(s)\n",
                    entity->GetName(), TagLayerRegistry::TagName(entity->GetTag()).c_str(),
                    beacon->layerOrTagChanges - before);
        break;
    }
    return true;
}

// Guards the cast to KeyframeClip in RunContentFolder: the list must hold exactly kDemoClipCount
// objects, none of them null and each of exactly that class.
bool AreDemoClips(const std::vector<BaseObject*>& objects) {
    if (objects.size() != static_cast<size_t>(kDemoClipCount))
        return false;
    for (BaseObject* object : objects) {
        if (object == nullptr || object->GetTypeId() != KeyframeClip::kTypeId)
            return false;
    }
    return true;
}

// The demo's playback script, for the frame loop's callbacks (which take no user word).
DemoPlaybackScript* gPlaybackScript = nullptr;

// The frame's update: the script's cues before the first of the manager's two ticks.
void TickPlayers() {
    PlaybackManager* manager = PlaybackManager::Instance();
    // RunFrameLoop calls this twice a frame, with the phase flag clear and then set. The cues run
    // on the first call only, while the manager ticks on both: 90 frames give 90 BeforeTick calls
    // and 180 UpdateAll calls.
    if (gPlaybackScript != nullptr && !FrameClock::Instance().IsSecondPhase()) {
        CoreString lines;
        gPlaybackScript->BeforeTick(FrameClock::Instance().GetTime(), lines);
        std::printf("%s", lines.c_str());
    }
    if (manager != nullptr)
        manager->UpdateAll();
}

// Called once at the end of a frame, after both update phases, so the script reports on playbacks
// that have had both ticks.
void PrintFrame(int32_t frame, const FrameClock& clock, void*) {
    CoreString line;
    if (gPlaybackScript != nullptr)
        gPlaybackScript->AfterFrame(frame, clock.GetTime(), line);
    std::printf("%s", line.c_str());
}

// The player may be null, in which case the loop still runs its frames and the heading says that
// there is no clip player.
void RunFrames(int32_t frameCount, ClipPlayerComponent* player) {
    std::printf("Frame loop: %d frames at %.0f a second, the playback manager ticking %s\n", frameCount,
                kFrameLoopRate, player != nullptr ? "the root's clip player" : "no clip player");
    std::printf("  frame, clock (s), then per playback: time, local time, weight, enabled\n");
    DemoPlaybackScript script(player);
    CoreString pose;
    // The pose is taken and printed before the script is published to the callbacks, so it comes
    // ahead of any cue or tick of the loop.
    script.PoseOnce(pose);
    std::printf("%s", pose.c_str());
    gPlaybackScript = &script;
    FrameLoopSettings settings;
    settings.frameCount = frameCount;
    settings.update = &TickPlayers;
    const FrameLoopTimer timer = {&ProgramSecondsSinceStart, &OsSleepMilliseconds};
    const int32_t ran = RunFrameLoop(settings, timer, &PrintFrame, nullptr);
    // The script lives on this function's stack, so the pointer is cleared before it goes out of
    // scope; the callbacks test for null and then leave the script out.
    gPlaybackScript = nullptr;
    std::printf("  %d frames ran in %.3f s of frame-clock time; cross-fade %s, queued clip %s\n", ran,
                FrameClock::Instance().GetTime(), script.CrossFaded() ? "done" : "not reached",
                script.QueuedStarted() ? "started" : "not started");
}

// Loads the character in both byte orders, prints the first load and tells whether the second agrees,
// then drives the first load's controller on its rig through the runtime core.
bool RunDemoCharacter(SerializedFileStore& store, const char* folder, std::vector<LoadedContentFile>& files) {
    // The two loads are compared through their report text, one entry for each byte order, so a
    // difference counts only if the rig or controller report prints it.
    CoreString reports[2];
    bool ok = true;
    const char* names[2] = {kDemoCharacterFileName, kDemoCharacterSwappedFileName};
    RigAsset* firstRig = nullptr;
    ControllerAsset* firstController = nullptr;
    for (int i = 0; i < 2; ++i) {
        LoadedContentFile file;
        const CoreString path = ContentFilePath(folder, names[i]);
        RigAsset* rig = nullptr;
        ControllerAsset* controller = nullptr;
        if (LoadContentFile(store, path.c_str(), file)) {
            rig = FindRig(file.objects);
            controller = FindController(file.objects);
            // The file joins the list as soon as it loads, even if it turns out to lack a rig or a
            // controller, so that RunContentFolder destroys its objects in either case.
            files.push_back(file);
        }
        // Both pointers start as null, so this one test covers a file that failed to load and a
        // file without the needed assets.
        if (rig == nullptr || controller == nullptr) {
            std::printf("  %s: cannot be loaded\n", names[i]);
            ok = false;
            continue;
        }
        std::printf("  %s: %u objects, %s byte order\n", names[i], static_cast<unsigned>(file.objects.size()),
                    file.otherByteOrder ? "other" : "native");
        AppendRigReport(reports[i], *rig);
        AppendControllerReport(reports[i], *controller);
        if (i == 0) {
            firstRig = rig;
            firstController = controller;
        }
    }
    std::printf("%s", reports[0].c_str());
    // The ok term matters: if both loads fail, both reports are empty and would compare equal.
    const bool agree = ok && reports[0] == reports[1];
    std::printf("  the two loads of the character agree: %s\n", agree ? "yes" : "no");
    // Only the first file can supply the pair to run. If it fails, the result is false even when
    // the second file loaded.
    if (firstRig == nullptr || firstController == nullptr)
        return false;
    CoreString run;
    const bool ran = AppendDemoCharacterRun(run, *firstRig, *firstController);
    std::printf("%s", run.c_str());
    return agree && ran;
}

// Binds the script run time and registers the demo's script class before the content loads, so
// the scene's script component finds it; without a run time the program goes on without scripts.
void StartScripts() {
    // The binding fills this text in both outcomes: it is printed as the reason when scripts are
    // off and as the name of what was bound otherwise. Neither outcome changes the program's
    // result here.
    CoreString library;
    if (!BindProgramScriptRuntime(library)) {
        std::printf("Scripts: off (%s)\n", library.c_str());
        return;
    }
    const bool registered = RegisterDemoEventsClass();
    std::printf("Scripts: %s bound and started; native class %s.%s %s (%s, %s, %s, %s)\n", library.c_str(),
                kDemoEventsNamespace, kDemoEventsClassName, registered ? "registered" : "NOT registered",
                kDemoGlowMethod, kDemoChimeMethod, kDemoFlickerMethod, kDemoCueMethod);
}

// Loads and prints the demo files of the folder and runs the frames on them, then the sounds and
// the positional pass (where it sits in the output: positional); false when one is missing or
// differs.
bool RunContentFolder(const char* folder, int32_t frameCount, PositionalSoundPass& positional) {
    std::printf("Content folder '%s'\n", folder);
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    // The store is a local of this function, so the current-store pointer is taken back at the
    // end, once the scene and the files' objects have been destroyed.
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
        // A file that loaded but does not match is kept too, so its objects are destroyed with the
        // rest; only a failed load skips this step.
        files.push_back(file);
    }

    // The world runs before the scene loads, so its clip player starts its default clip on activation.
    SetWorldRunning(true);
    LoadedScene scene;
    ok = RunDemoScene(store, folder, scene) && ok;

    LoadedContentFile clipFile;
    const CoreString clipPath = ContentFilePath(folder, kDemoClipFileName);
    // The class check runs only after a successful load, and the casts in the loop below depend on
    // it.
    if (LoadContentFile(store, clipPath.c_str(), clipFile) && AreDemoClips(clipFile.objects)) {
        std::printf("  %s: %d keyframe clips\n", kDemoClipFileName, kDemoClipCount);
        const float times[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f};
        for (BaseObject* object : clipFile.objects) {
            CoreString report;
            AppendClipReport(report, *static_cast<KeyframeClip*>(object), times,
                             static_cast<int>(sizeof(times) / sizeof(times[0])));
            std::printf("%s", report.c_str());
        }
    } else {
        std::printf("  %s: cannot be loaded\n", kDemoClipFileName);
        ok = false;
    }
    // Added on both paths, so the objects of a file that loaded but held something other than the
    // demo clips are still destroyed below.
    files.push_back(clipFile);

    ok = RunDemoCharacter(store, folder, files) && ok;

    SceneEntity* character =
        FindDemoCharacterEntity(scene.roots.data(), static_cast<uint32_t>(scene.roots.size()));
    if (character != nullptr) {
        CoreString animation;
        ok = AppendDemoCharacterAnimation(animation, *character) && ok;
        std::printf("%s", animation.c_str());
    } else {
        std::printf("  the scene has no demo character\n");
        ok = false;
    }

    RunFrames(frameCount, FindDemoClipPlayer(scene));
    ok = RunDemoSounds(store, folder, files) && ok;
    // Start-up goes on without a sound system when it cannot be made, so the slot may be empty;
    // the positional pass is then skipped and the run counts as failed.
    SoundSystem* sound = GetSoundSystem();
    ok = sound != nullptr && RunPositionalSound(*sound, positional) && ok;

    // Taken before anything is destroyed, so the figures include the scene and the objects of the
    // loaded files.
    CoreString stats;
    AppendAllocatorStats(stats);
    std::printf("Allocators with the content loaded\n%s\n", stats.c_str());

    // The scene goes first, while the clips and other assets from the content files still exist,
    // and the world stops running only after that. The files' objects follow, with null entries
    // skipped.
    DestroyScene(scene);
    SetWorldRunning(false);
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
    ProgramOptions options;
    CoreString error;
    // Options are settled before the listener and the engine exist, so the early returns here have
    // nothing to undo. A bad command line exits with 1, a request for help with 0.
    if (!ParseProgramOptions(argc, argv, options, error)) {
        std::printf("%s\n", error.c_str());
        PrintProgramUsage();
        return 1;
    }
    if (options.mode == ProgramMode::kHelp) {
        PrintProgramUsage();
        return 0;
    }

    ReportCounts counts;
    // Registered before the engine starts so that start-up reports are counted too: an unusable
    // job worker setting, for example, adds one warning.
    AddLogListener(&CountReport, &counts);

    // StartEngine starts the audio library straight away through the sound system's first Update,
    // so the output has to be chosen before that call.
    SelectDemoSoundOutput(options.mode);
    StartEngine();
    CoreString summary;
    AppendRuntimeSummary(summary);
    std::printf("Lodestar start-up\n%s", summary.c_str());

    bool ok;
    // Declared out here because RunContentFolder fills it while the engine runs and the report
    // after StopEngine still reads it.
    PositionalSoundPass positional;
    if (options.mode == ProgramMode::kWriteDemoContent) {
        ok = WriteDemoContent(options.folder.c_str());
        std::printf("Demo content %s '%s' (%s, %s, %s, %s)\n", ok ? "written into" : "NOT written into",
                    options.folder.c_str(), kDemoAssetsFileName, kDemoAssetsSwappedFileName,
                    kDemoSceneFileName, kDemoClipFileName);
    } else {
        StartScripts();
        ok = RunContentFolder(options.folder.c_str(), options.frameCount, positional);
        // The content's script instances are gone by now; the run time goes before the engine.
        UnbindProgramScriptRuntime();
    }

    StopEngine();
    std::printf("Shut down: clean-up callbacks run, class tables and object map freed\n");
    if (options.mode == ProgramMode::kRun) {
        // The sound system's shutdown closed the output file and completed its header.
        CoreString levels;
        AppendDemoSoundOutputReport(levels);
        AppendPositionalSoundReport(levels, positional);
        std::printf("%s", levels.c_str());
    }
    std::printf("Reports: %d errors, %d warnings\n", counts.errors, counts.warnings);
    // Removed with the same function and pointer it was added with, before counts goes out of
    // scope, and late enough to count reports from the shutdown and from reading the output file.
    RemoveLogListener(&CountReport, &counts);
    // Warnings leave the exit code alone: a good run with 2 warnings returns 0, while a single
    // error report returns 1 even if every stage succeeded.
    return ok && counts.errors == 0 ? 0 : 1;
}

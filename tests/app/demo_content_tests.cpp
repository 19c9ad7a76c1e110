/*
 * Writes the demo content, loads it back through the object store and compares it with what was
 * built. Assets, character and sounds are read from a file in each byte order, and both must give
 * the same result; the scene and the clips are read from one file each. Other tests cover the
 * comparison function itself and a file that does not exist. Loaded and built objects go through
 * Keep, which leaves their destruction to TearDown, while a scene is destroyed by its own call.
 */
#include "app/demo_content.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/pose_attributes.h"
#include "app/content_loader.h"
#include "app/demo_asset.h"
#include "app/demo_character.h"
#include "app/demo_clip.h"
#include "app/demo_events.h"
#include "app/demo_scene.h"
#include "app/demo_sound.h"
#include "audio/sound_clip.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "core/scripting/script_code.h"
#include "core/scripting/script_component.h"
#include "services/asset_store/serialized_file_store.h"
#include "tests/app/app_engine_test.h"
#include "tests/support/log_capture.h"

namespace {

class DemoContentTest : public AppEngineTest {
protected:
    // Tests run in parallel in one folder: each writes its content into a folder of its own.
    void SetUp() override {
        // The test's name makes the folder unique within this fixture, for example
        // demo_content_MissingFileIsNotLoaded.
        folder_ =
            std::string("demo_content_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code error;
        // With an error code the call does not throw. A folder that could not be made shows up
        // when the test asserts that its content was written.
        std::filesystem::create_directories(folder_, error);
    }

    void TearDown() override {
        // Destroying the objects here rather than in the tests means that they also go when an
        // ASSERT leaves a test early. Entries may be null, as loaded lists are kept before they
        // are checked.
        for (BaseObject* object : owned_) {
            if (object != nullptr)
                DestroyObjectLocked(object);
        }
        owned_.clear();
        SetCurrentObjectStore(nullptr);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    CoreString Path(const char* name) const { return ContentFilePath(folder_.c_str(), name); }

    // Records the objects for TearDown and gives the same list back. The caller gets a list of its
    // own, so it can reorder or shorten it without changing what will be destroyed. An object must
    // be handed in once only, or it would be destroyed twice.
    std::vector<BaseObject*> Keep(std::vector<BaseObject*> objects) {
        owned_.insert(owned_.end(), objects.begin(), objects.end());
        return objects;
    }

    std::string folder_;
    std::vector<BaseObject*> owned_;
};

TEST_F(DemoContentTest, WrittenFilesLoadBackEqualInBothByteOrders) {
    LogCapture capture;
    ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
    // Everything built for writing is destroyed again.
    EXPECT_EQ(CountObjectsOfClass(DemoAsset::kTypeId), 0);

    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    const struct {
        const char* name;
        bool otherByteOrder;
    } cases[] = {{kDemoAssetsFileName, false}, {kDemoAssetsSwappedFileName, true}};
    // Holds the first file's objects so that the second pass can compare addresses with them;
    // being empty marks the first pass.
    std::vector<BaseObject*> firstFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedContentFile file;
        ASSERT_TRUE(LoadContentFile(store, Path(c.name).c_str(), file));
        Keep(file.objects);
        // The loader finds the byte order out from the file, and the test checks that it reports
        // the swapped one as such. Without this, two files in the same order would pass unnoticed.
        EXPECT_EQ(file.otherByteOrder, c.otherByteOrder);
        CoreString mismatch;
        // The mismatch text is filled in by the comparison and names the first difference, which
        // makes a failure readable.
        EXPECT_TRUE(MatchesDemoAssets(file.objects, &mismatch)) << mismatch.c_str();
        if (firstFile.empty()) {
            firstFile = file.objects;
        } else {
            // Each file's references stay inside that file.
            const DemoAsset* asset = static_cast<const DemoAsset*>(file.objects[1]);
            // Keep holds the first file's objects alive during the second load, so no address can
            // be reused and unequal pointers really mean different objects. The two kinds of
            // reference are checked separately: next is read directly, source is resolved from its
            // id.
            for (BaseObject* other : firstFile) {
                EXPECT_NE(asset->next.Get(), other);
                EXPECT_NE(ObjectRef::Resolve(asset->source), other);
            }
        }
    }
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(DemoContentTest, SceneScriptAndBothClipsLoadBackAsBuilt) {
    LogCapture capture;
    ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);

    LoadedScene scene;
    ASSERT_TRUE(LoadDemoScene(store, Path(kDemoSceneFileName).c_str(), scene));
    std::vector<ScriptComponent*> scripts;
    // The list may hold null entries, and the exact type is compared before the cast.
    for (BaseObject* object : scene.objects) {
        if (object != nullptr && object->GetTypeId() == ScriptComponent::kTypeId)
            scripts.push_back(static_cast<ScriptComponent*>(object));
    }
    // The counts are asserted because the lines below index the first entry of both lists.
    ASSERT_EQ(scene.roots.size(), 1u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0]->GetEntity(), scene.roots[0]);
    const ScriptCode* code = scripts[0]->GetScript();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetNamespace(), kDemoEventsNamespace);
    EXPECT_EQ(code->GetClassName(), kDemoEventsClassName);
    // The asset travels in the scene file, so the reference does not depend on another file's path.
    EXPECT_NE(std::find(scene.objects.begin(), scene.objects.end(), code), scene.objects.end());
    // No run time is bound here: the component waits without an instance, and without a report.
    EXPECT_FALSE(scripts[0]->HasInstance());
    // The scene's objects were not given to Keep, so this call is the only one that destroys them.
    DestroyScene(scene);

    LoadedContentFile file;
    ASSERT_TRUE(LoadContentFile(store, Path(kDemoClipFileName).c_str(), file));
    Keep(file.objects);
    // Builds the clips a second time as the expected values, since those built for writing are not
    // at hand here.
    const std::vector<KeyframeClip*> built = BuildDemoClips();
    // A vector of clip pointers does not convert to a vector of base pointers, so a new one is
    // made from its range.
    Keep(std::vector<BaseObject*>(built.begin(), built.end()));
    ASSERT_EQ(file.objects.size(), static_cast<size_t>(kDemoClipCount));
    ASSERT_EQ(built.size(), static_cast<size_t>(kDemoClipCount));
    // Both lists are walked by the same index, so the file must keep the clips in the order they
    // were built in.
    for (size_t i = 0; i < built.size(); ++i) {
        ASSERT_NE(built[i], nullptr);
        SCOPED_TRACE(built[i]->GetName());
        ASSERT_NE(file.objects[i], nullptr);
        // Asserted because the static_cast below does no check at run time.
        ASSERT_EQ(file.objects[i]->GetTypeId(), KeyframeClip::kTypeId);
        auto* loaded = static_cast<KeyframeClip*>(file.objects[i]);
        EXPECT_STREQ(loaded->GetName(), built[i]->GetName());
        EXPECT_EQ(loaded->GetWrapMode(), built[i]->GetWrapMode());
        // Times are compared exactly, here and for the events: loading must give back the stored
        // value, not one close to it.
        EXPECT_EQ(loaded->GetTimeRange(), built[i]->GetTimeRange());
        // Curves are compared by their number only; the events below are compared field by field.
        EXPECT_EQ(loaded->PositionCurves().size(), built[i]->PositionCurves().size());
        EXPECT_EQ(loaded->FloatCurves().size(), built[i]->FloatCurves().size());
        // Must hold before the loop, which uses one index for both event lists.
        ASSERT_EQ(loaded->Events().size(), built[i]->Events().size());
        for (size_t e = 0; e < built[i]->Events().size(); ++e) {
            const ClipEvent& want = built[i]->Events()[e];
            const ClipEvent& got = loaded->Events()[e];
            SCOPED_TRACE(want.functionName.c_str());
            EXPECT_EQ(got.time, want.time);
            EXPECT_EQ(got.functionName, want.functionName);
            EXPECT_EQ(got.floatParameter, want.floatParameter);
            EXPECT_EQ(got.intParameter, want.intParameter);
            EXPECT_EQ(got.stringParameter, want.stringParameter);
        }
    }
    // Two different clips, for the player to cross-fade between.
    EXPECT_STRNE(built[0]->GetName(), built[1]->GetName());
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(DemoContentTest, TheCharacterLoadsTheSameInBothByteOrders) {
    LogCapture capture;
    ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    // One text for each byte order, filled in the loop and compared after it. This covers what the
    // reports print without a separate check for each field.
    CoreString reports[2];
    const char* names[2] = {kDemoCharacterFileName, kDemoCharacterSwappedFileName};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        LoadedContentFile file;
        ASSERT_TRUE(LoadContentFile(store, Path(names[i]).c_str(), file));
        Keep(file.objects);
        // The second name is the swapped file, so only i == 1 may report the other byte order.
        EXPECT_EQ(file.otherByteOrder, i == 1);
        RigAsset* rig = FindRig(file.objects);
        ControllerAsset* controller = FindController(file.objects);
        ASSERT_NE(rig, nullptr);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(rig->GetRigData(), nullptr);
        EXPECT_EQ(rig->GetRigData()->skeleton.Resolve()->jointCount,
                  static_cast<uint32_t>(kDemoCharacterJointCount));
        // Joint 0 is the character's own transform, the hips below it; ids are the names' CRC-32s.
        const JointHierarchy& skeleton = *rig->GetRigData()->skeleton.Resolve();
        EXPECT_EQ(skeleton.pathIds.Peek()[0], 0u);
        EXPECT_EQ(skeleton.pathIds.Peek()[1], AnimationRuntimeCore::NameId("Hips"));
        EXPECT_EQ(skeleton.links.Peek()[1].parent, 0);
        EXPECT_STREQ(rig->GetIdNameTable()
                         .Lookup(static_cast<int32_t>(AnimationRuntimeCore::NameId("LeftFoot")))
                         .c_str(),
                     "LeftFoot");
        // Every body bone the character has a joint for maps to it; the hands have no fingers.
        const JointHierarchy& human = *rig->GetRigData()->humanoidMap.Resolve()->humanSkeleton.Resolve();
        // The result is an index into the human skeleton, not into the rig's own one, so it is
        // looked up in human.pathIds below. A bone without a joint gives -1.
        const int32_t hips = rig->HumanBoneToJoint(static_cast<int32_t>(BodyBone::kHips));
        // A fatal check, because a negative value would index in front of the id array.
        ASSERT_GE(hips, 0);
        EXPECT_EQ(human.pathIds.Peek()[hips], AnimationRuntimeCore::NameId("Hips"));
        EXPECT_NE(rig->HumanBoneToJoint(static_cast<int32_t>(BodyBone::kRightToes)), -1);
        // The character has no joint for the jaw or for the fingers, so both must come back
        // unmapped rather than mapped to some other joint.
        EXPECT_EQ(rig->HumanBoneToJoint(static_cast<int32_t>(BodyBone::kJaw)), -1);
        EXPECT_EQ(rig->HumanBoneToJoint(kHumanFirstHandBone), -1);
        // Both clips carry motion blobs with a curve for each of their curves.
        int clips = 0;
        for (BaseObject* object : file.objects) {
            if (object == nullptr || object->GetTypeId() != KeyframeClip::kTypeId)
                continue;
            auto* clip = static_cast<KeyframeClip*>(object);
            SCOPED_TRACE(clip->GetName());
            ++clips;
            EXPECT_TRUE(clip->IsKindThree());
            const ClipMotionBlob* blob = clip->GetFilledMotionBlob();
            ASSERT_NE(blob, nullptr);
            // A curve lost on the way into the blob would show here as a smaller count.
            EXPECT_EQ(blob->curveData.Peek()->CurveCount(), clip->FloatCurves().size());
        }
        // The loop skips null entries and other types, so without this count a file that holds no
        // clips would pass.
        EXPECT_EQ(clips, 2);
        ASSERT_NE(controller->GetData(), nullptr);
        EXPECT_TRUE(controller->IsDataAccepted());
        // One reference for each of the two clips counted above.
        EXPECT_EQ(controller->ClipReferences().size(), 2u);
        AppendRigReport(reports[i], *rig);
        AppendControllerReport(reports[i], *controller);
    }
    // Once both reports are known to be equal, searching the first for the expected parts is
    // enough for both files.
    EXPECT_EQ(reports[0], reports[1]);
    for (const char* expected : {"22 joints, humanoid", "(character root)", "  Hips at (0.00, 1.00, 0.00)",
                                 "state \"Idle\" (default)", "-> \"Walk\" over 0.25 s when Speed > 0.10",
                                 "-> \"Idle\" over 0.25 s when Speed < 0.10", "Speed (float, default 0.00)",
                                 "\"Character Idle\" \"Character Walk\""}) {
        EXPECT_NE(reports[0].find(expected), CoreString::npos) << expected;
    }
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(DemoContentTest, ComparisonNamesTheFirstDifference) {
    using Mutation = std::function<void(std::vector<BaseObject*>&)>;
    // The cast is unchecked, so i must be the index of a DemoAsset. The cases below use 1 to 4;
    // the object at 0 is of another type.
    auto asset = [](std::vector<BaseObject*>& objects, size_t i) {
        return static_cast<DemoAsset*>(objects[i]);
    };
    // Each case changes one thing in a fresh set of objects and gives the start of the expected
    // message. The messages count from one and the indices from zero, so a change to asset(o, 2)
    // is reported as object 3. Swapping the first two entries is noticed at object 1, where a
    // wrong type now stands.
    const struct {
        const char* what;
        Mutation mutate;
        const char* expected; // empty: still matches
    } cases[] = {
        {"unchanged", [](std::vector<BaseObject*>&) {}, ""},
        {"name", [&](std::vector<BaseObject*>& o) { asset(o, 2)->SetName("New Map"); }, "object 3: the name"},
        {"weight", [&](std::vector<BaseObject*>& o) { asset(o, 3)->weight = 1.25f; }, "object 4: a value"},
        {"next", [&](std::vector<BaseObject*>& o) { asset(o, 1)->next.Set(o[4]); }, "object 2: next"},
        {"null next", [&](std::vector<BaseObject*>& o) { asset(o, 3)->next.Set(nullptr); }, "object 4: next"},
        {"source", [&](std::vector<BaseObject*>& o) { asset(o, 4)->source = o[0]->GetId(); },
         "object 5: source"},
        {"order", [](std::vector<BaseObject*>& o) { std::swap(o[0], o[1]); },
         "object 1: not an ExtendedObject"},
        {"missing", [](std::vector<BaseObject*>& o) { o.pop_back(); }, "the number of objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, so no change reaches the next one. It is kept before it is
        // changed, so the object that the "missing" case removes from the list is still destroyed.
        std::vector<BaseObject*> objects = Keep(BuildDemoAssets());
        c.mutate(objects);
        CoreString mismatch;
        const bool matches = MatchesDemoAssets(objects, &mismatch);
        // An empty expectation stands for a match. That case shows that the other failures come
        // from the change and not from the building.
        if (c.expected[0] == '\0') {
            EXPECT_TRUE(matches) << mismatch.c_str();
        } else {
            EXPECT_FALSE(matches);
            // Looks for a part of the message, so the comparison may add details after it.
            EXPECT_NE(mismatch.find(c.expected), CoreString::npos) << mismatch.c_str();
        }
    }
}

TEST_F(DemoContentTest, TheSoundClipsLoadBackPlayableInTheirFormatsInBothByteOrders) {
    LogCapture capture;
    // Writes just the sound files, which is all this test reads.
    ASSERT_TRUE(WriteDemoSounds(folder_.c_str()));
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    uint32_t oggSize = 0;
    // Gives the built-in Ogg file's bytes and sets its size; both are needed for the comparison at
    // the end of each pass.
    const uint8_t* ogg = DemoOggToneBytes(&oggSize);
    ASSERT_NE(ogg, nullptr);
    struct Expected {
        int32_t soundType;
        int32_t channels;
        int32_t frequency;
        int32_t lengthSamples;
    };
    // In the order of the objects in the file. Lengths are per channel and cut to whole samples:
    // 0.25 s at 22050 Hz is 5512.5, so 5512 is expected, and the two channels do not double it.
    const Expected expected[kDemoSoundCount] = {
        {kAudioSoundTypeWav, 1, kDemoToneRate, static_cast<int32_t>(kDemoToneRate * kDemoToneSeconds)},
        {kAudioSoundTypeOggVorbis, 2, 22050, 5512}, // the fixture's 0.25 s
    };
    for (const char* name : {kDemoSoundsFileName, kDemoSoundsSwappedFileName}) {
        SCOPED_TRACE(name);
        LoadedContentFile file;
        ASSERT_TRUE(LoadContentFile(store, Path(name).c_str(), file));
        Keep(file.objects);
        // The loop below indexes the list up to this count, and the byte comparison after it needs
        // entry 1.
        ASSERT_EQ(file.objects.size(), static_cast<size_t>(kDemoSoundCount));
        for (int i = 0; i < kDemoSoundCount; ++i) {
            ASSERT_NE(file.objects[i], nullptr);
            ASSERT_EQ(file.objects[i]->GetTypeId(), SoundClip::kTypeId);
            SoundClip* clip = static_cast<SoundClip*>(file.objects[i]);
            SCOPED_TRACE(clip->GetName());
            EXPECT_NE(clip->GetSound(), nullptr) << "the post-load hook makes the sound";
            EXPECT_EQ(clip->GetSoundType(), expected[i].soundType);
            EXPECT_EQ(clip->GetChannelCount(), expected[i].channels);
            EXPECT_EQ(clip->GetFrequency(), expected[i].frequency);
            EXPECT_EQ(clip->GetLengthSamples(), expected[i].lengthSamples);
            EXPECT_FALSE(clip->Is3D());
            EXPECT_GT(clip->GetMemoryUse(), 0);
        }
        // The Ogg clip stays compressed: its bytes are the built-in file's.
        const GrowArray<uint8_t>& bytes = static_cast<SoundClip*>(file.objects[1])->GetAudioBytes();
        // The sizes are compared first, and && stops there when they differ, so std::equal cannot
        // read past the end of the loaded bytes.
        EXPECT_TRUE(bytes.size() == oggSize && std::equal(ogg, ogg + oggSize, bytes.data()));
    }
    EXPECT_EQ(capture.Count(), 0u);
}

// The folder in the path is never created, so opening the file must fail. The loader has to return
// false, leave the list empty and report the failure in the log.
TEST_F(DemoContentTest, MissingFileIsNotLoaded) {
    LogCapture capture;
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    LoadedContentFile file;
    EXPECT_FALSE(LoadContentFile(store, "no-such-folder/demo_assets.lsf", file));
    EXPECT_TRUE(file.objects.empty());
    // The other tests that capture the log expect it to stay empty; here at least one message is
    // required, and the exact number is left open.
    EXPECT_GE(capture.Count(), 1u);
}

} // namespace

#include "app/demo_content.h"

#include <cstdio>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/content_loader.h"
#include "app/demo_asset.h"
#include "app/demo_clip.h"
#include "app/demo_scene.h"
#include "app/engine_startup.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "tests/support/log_capture.h"

namespace {

class DemoContentTest : public testing::Test {
protected:
    // The class tables and message list are process-wide: started once for the suite.
    static void SetUpTestSuite() { StartEngine(); }
    static void TearDownTestSuite() { StopEngine(); }

    void TearDown() override {
        for (BaseObject* object : owned_) {
            if (object != nullptr)
                DestroyObjectLocked(object);
        }
        owned_.clear();
        SetCurrentObjectStore(nullptr);
    }

    std::vector<BaseObject*> Keep(std::vector<BaseObject*> objects) {
        owned_.insert(owned_.end(), objects.begin(), objects.end());
        return objects;
    }

    std::vector<BaseObject*> owned_;
};

TEST_F(DemoContentTest, WrittenFilesLoadBackEqualInBothByteOrders) {
    LogCapture capture;
    ASSERT_TRUE(WriteDemoContent("."));
    // Everything built for writing is destroyed again.
    EXPECT_EQ(CountObjectsOfClass(DemoAsset::kTypeId), 0);

    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    const struct {
        const char* name;
        bool otherByteOrder;
    } cases[] = {{kDemoAssetsFileName, false}, {kDemoAssetsSwappedFileName, true}};
    std::vector<BaseObject*> firstFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedContentFile file;
        ASSERT_TRUE(LoadContentFile(store, ContentFilePath(".", c.name).c_str(), file));
        Keep(file.objects);
        EXPECT_EQ(file.otherByteOrder, c.otherByteOrder);
        CoreString mismatch;
        EXPECT_TRUE(MatchesDemoAssets(file.objects, &mismatch)) << mismatch.c_str();
        if (firstFile.empty()) {
            firstFile = file.objects;
        } else {
            // Each file's references stay inside that file.
            const DemoAsset* asset = static_cast<const DemoAsset*>(file.objects[1]);
            for (BaseObject* other : firstFile) {
                EXPECT_NE(asset->next.Get(), other);
                EXPECT_NE(ObjectRef::Resolve(asset->source), other);
            }
        }
    }
    EXPECT_EQ(capture.Count(), 0u);
    std::remove(kDemoAssetsFileName);
    std::remove(kDemoAssetsSwappedFileName);
    std::remove(kDemoSceneFileName);
    std::remove(kDemoClipFileName);
}

TEST_F(DemoContentTest, ComparisonNamesTheFirstDifference) {
    using Mutation = std::function<void(std::vector<BaseObject*>&)>;
    auto asset = [](std::vector<BaseObject*>& objects, size_t i) {
        return static_cast<DemoAsset*>(objects[i]);
    };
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
        std::vector<BaseObject*> objects = Keep(BuildDemoAssets());
        c.mutate(objects);
        CoreString mismatch;
        const bool matches = MatchesDemoAssets(objects, &mismatch);
        if (c.expected[0] == '\0') {
            EXPECT_TRUE(matches) << mismatch.c_str();
        } else {
            EXPECT_FALSE(matches);
            EXPECT_NE(mismatch.find(c.expected), CoreString::npos) << mismatch.c_str();
        }
    }
}

TEST_F(DemoContentTest, MissingFileIsNotLoaded) {
    LogCapture capture;
    SerializedFileStore store;
    InstallObjectStoreGlue(store);
    SetCurrentObjectStore(&store);
    LoadedContentFile file;
    EXPECT_FALSE(LoadContentFile(store, "no-such-folder/demo_assets.lsf", file));
    EXPECT_TRUE(file.objects.empty());
    EXPECT_GE(capture.Count(), 1u);
}

} // namespace

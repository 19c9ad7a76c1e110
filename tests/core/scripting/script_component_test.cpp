/*
 * Exercises a script component against an in-process script runtime: how it makes, keeps and drops
 * its script instance, and how the component and its script code are stored. The fixture registers
 * a Behaviour class and a Door class derived from it, and each test attaches a component to an
 * entity and watches its instance. The storage tests write an object once, build its type tree
 * from the same VisitFields, and read the bytes back through native, swapped and tolerant passes.
 */
#include "core/scripting/script_component.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "core/scripting/script_code.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"
#include "services/serialization/serialization.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Body for registered methods whose presence is all that matters: the tests look them up by name
// and do not call this function themselves.
void* Nothing(void*, void**, void**) {
    return nullptr;
}

class ScriptComponentTest : public ScriptSceneTest {
protected:
    void SetUp() override {
        ScriptSceneTest::SetUp();
        // Behaviour is registered first because its handle is passed on as Door's parent. Only
        // Behaviour gets Open, so finding that method on a Door instance has to go through the
        // parent.
        base_ = ScriptType::Register("Game", "Behaviour", ScriptType(), 8);
        door_ = ScriptType::Register("Game", "Door", base_, 8);
        ASSERT_TRUE(ScriptMethod::Register(base_, "Open", &Nothing, 0, nullptr));
        entity_ = NewEntity("door");
        code_ = NewScriptCode("Game", "Door");
    }

    ScriptType base_;
    ScriptType door_;
    SceneEntity* entity_ = nullptr;
    ScriptCode* code_ = nullptr;
};

// The instance is there right after AddScriptComponent, with no StartScript call. The later
// StartScript must return true and leave the same pointer in place.
TEST_F(ScriptComponentTest, AddedWithABoundRunTimeItMakesItsInstance) {
    ScriptComponent* component = AddScriptComponent(entity_, code_);
    void* instance = component->GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ScriptObjectType(instance), door_);
    EXPECT_EQ(ScriptObjectGetNative(instance), component) << "the instance points back";
    EXPECT_STREQ(component->GetScriptClassName(), "Door");
    EXPECT_TRUE(component->FindMethod("Open")) << "inherited methods are found";
    EXPECT_FALSE(component->FindMethod("Close"));
    EXPECT_TRUE(component->StartScript()) << "a second start keeps the instance";
    EXPECT_EQ(component->GetInstance(), instance);
}

// One script reference yields at most one log entry, however often its start fails. The count is 1
// for Window, goes to 2 for the null reference in spite of two failed starts, and stays at 2 when
// Door starts.
TEST_F(ScriptComponentTest, AMissingClassIsReportedOnce) {
    LogCapture log;
    ScriptCode* missing = NewScriptCode("Game", "Window");
    ScriptComponent* component = AddScriptComponent(entity_, missing);
    EXPECT_FALSE(component->HasInstance());
    EXPECT_FALSE(component->StartScript());
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].mode, 1);
    EXPECT_EQ(log.Entries()[0].objectId, component->GetId());
    EXPECT_EQ(log.CountContaining("Game.Window"), 1u);
    EXPECT_FALSE(component->FindMethod("Open"));
    // The name comes from the script code, so it is available even though the class could not be
    // found.
    EXPECT_STREQ(component->GetScriptClassName(), "Window");

    // Another reference may be reported again; a good one starts.
    component->SetScript(nullptr);
    EXPECT_FALSE(component->StartScript());
    EXPECT_FALSE(component->StartScript());
    EXPECT_EQ(log.Count(), 2u);
    EXPECT_STREQ(component->GetScriptClassName(), "");
    component->SetScript(code_);
    EXPECT_TRUE(component->StartScript());
    EXPECT_EQ(log.Count(), 2u);
}

TEST_F(ScriptComponentTest, UnboundNothingIsMadeOrReportedUntilStarted) {
    UnbindScriptRuntimeInProcess();
    LogCapture log;
    ScriptComponent* component = AddScriptComponent(entity_, code_);
    EXPECT_FALSE(component->HasInstance());
    EXPECT_FALSE(component->FindMethod("Open"));
    EXPECT_EQ(log.Count(), 0u);

    ASSERT_TRUE(BindScriptRuntimeInProcess());
    // Door is registered anew after the rebinding, this time without a parent. The component was
    // added while nothing was bound, so it still has no instance and depends on the explicit start
    // below.
    ScriptType::Register("Game", "Door", ScriptType(), 8);
    EXPECT_TRUE(component->StartScript());
}

TEST_F(ScriptComponentTest, ResultsAreKeptAndTheInstanceLetGoOnDestruction) {
    ScriptComponent* component = AddScriptComponent(entity_, code_);
    void* instance = component->GetInstance();
    void* first = ScriptObjectNew(base_);
    void* second = ScriptObjectNew(base_);
    component->OnInvokeResult(component->FindMethod("Open"), first);
    EXPECT_EQ(component->GetLastInvokeResult(), first);
    component->OnInvokeResult(component->FindMethod("Open"), second);
    EXPECT_EQ(component->GetLastInvokeResult(), second);

    // The instance is examined after its component is gone. Destruction has to clear the back
    // pointer, or a script still holding the instance could reach freed memory.
    DestroyObject(component);
    EXPECT_EQ(ScriptObjectGetNative(instance), nullptr) << "no pointer to a destroyed component";
}

TEST_F(ScriptComponentTest, TheAudioMethodIsTheInstanceClassesAndGoesWithTheInstance) {
    // OnAudioProcess goes on Behaviour before the component is added, so Door inherits it. Wall
    // has no parent and no such method, which leaves the component without an audio method both
    // before and after Wall is started.
    ASSERT_TRUE(ScriptMethod::Register(base_, "OnAudioProcess", &Nothing, 0, nullptr));
    ASSERT_TRUE(ScriptType::Register("Game", "Wall", ScriptType(), 8));
    ScriptComponent* component = AddScriptComponent(entity_, code_);
    EXPECT_TRUE(component->GetAudioMethod()) << "inherited from the base class";
    EXPECT_EQ(component->GetAudioMethod(), component->FindMethod("OnAudioProcess"));

    component->SetScript(NewScriptCode("Game", "Wall"));
    EXPECT_FALSE(component->GetAudioMethod()) << "the old instance's method went with it";
    EXPECT_TRUE(component->StartScript());
    EXPECT_FALSE(component->GetAudioMethod());
    EXPECT_EQ(component->GetOrCreateDsp(), nullptr) << "no unit for a script that does not process audio";
    EXPECT_EQ(component->GetAudioUnit(), nullptr);
}

// --- Stored form --------------------------------------------------------------------------------

template <class Object> Bytes Write(Object& object) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer, 0);
    object.VisitFields(pass);
    // Copies the bytes out while the writer that holds them is still alive.
    return Bytes(writer.Data(), writer.Data() + writer.DataSize());
}

TypeTree SchemaOf(BaseObject& object, const char* className) {
    TypeTree tree;
    SchemaPass pass(tree, className, 0);
    object.VisitFields(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// The data is taken by value because the swapped path reverses its byte order in place, and the
// caller needs the original bytes for other passes. Ending exactly at data.size() shows that no
// stored bytes were left over.
template <class Object> void ReadBinary(Object& object, Bytes data, const TypeTree& tree, bool swapped) {
    BufferedReader reader;
    if (swapped) {
        ASSERT_TRUE(tree.ConvertByteOrder(data.data(), data.size(), false));
        reader.OpenMemory(data.data(), data.size(), "stored");
        SwappedReadPass pass(reader);
        object.VisitFields(pass);
    } else {
        reader.OpenMemory(data.data(), data.size(), "stored");
        NativeReadPass pass(reader);
        object.VisitFields(pass);
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.Position(), data.size());
}

template <class Object> void ReadTolerant(Object& object, const Bytes& data, const TypeTree& tree) {
    // The one tree serves as both the stored and the current layout, so this covers the case in
    // which the two agree.
    TolerantReadPass pass(tree, &tree, data.data(), data.size(), 0, "stored");
    object.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
}

// Reads the data into a new object of the class in each of the three read passes and checks it.
template <class Object, class Check>
void ReadInEveryPass(const Bytes& data, const TypeTree& tree, Check check) {
    enum Kind { kNative, kSwapped, kTolerant };
    for (Kind kind : {kNative, kSwapped, kTolerant}) {
        SCOPED_TRACE(kind);
        // With a new object for each kind, a value left by one pass cannot make the check of the
        // next one succeed.
        auto* loaded = static_cast<Object*>(ScriptSceneTest::NewObject(Object::kTypeId));
        if (kind == kTolerant)
            ReadTolerant(*loaded, data, tree);
        else
            ReadBinary(*loaded, data, tree, kind == kSwapped);
        check(*loaded);
    }
}

ObjectId AddThousand(ObjectId id, void*) {
    return id + 1000;
}

TEST_F(ScriptComponentTest, TheScriptReferenceIsItsStoredFormInEveryPass) {
    ScriptComponent* stored = AddScriptComponent(entity_, code_);
    const Bytes data = Write(*stored);
    const TypeTree tree = SchemaOf(*stored, "ScriptComponent");
    EXPECT_TRUE(tree.Validate(data.data(), data.size(), false));
    // The tail: the script reference as (file id, path id).
    ASSERT_GE(data.size(), 8u);
    // The reference is two 4-byte integers, so it fills the last 8 bytes. The writer ran with
    // flags 0, hence the whole id comes first and the second integer is 0. The size check above
    // keeps the subtraction from wrapping.
    int32_t pair[2];
    std::memcpy(pair, data.data() + data.size() - 8, 8);
    EXPECT_EQ(pair[0], code_->GetId());
    EXPECT_EQ(pair[1], 0);

    ReadInEveryPass<ScriptComponent>(data, tree, [&](ScriptComponent& loaded) {
        EXPECT_EQ(loaded.ScriptRef().GetId(), code_->GetId());
        EXPECT_EQ(loaded.GetScript(), code_);
    });

    // Read over a component running another script: that instance goes, the new class starts.
    ScriptType::Register("Game", "Window", base_, 8);
    ScriptComponent* running = AddScriptComponent(NewEntity("window"), NewScriptCode("Game", "Window"));
    void* oldInstance = running->GetInstance();
    ASSERT_NE(oldInstance, nullptr);
    // Reading drops the Window instance at once, but the Door instance waits for StartScript,
    // which is why HasInstance is false in between.
    ReadBinary(*running, data, tree, false);
    EXPECT_FALSE(running->HasInstance());
    EXPECT_EQ(ScriptObjectGetNative(oldInstance), nullptr);
    EXPECT_TRUE(running->StartScript());
    EXPECT_EQ(ScriptObjectType(running->GetInstance()), door_);

    // The true argument makes the pass store the remapped id back into the reference, so the
    // script id grows by 1000.
    ReferenceRemapPass storing(&AddThousand, nullptr, true);
    stored->VisitFields(storing);
    EXPECT_EQ(stored->ScriptRef().GetId(), code_->GetId() + 1000);
}

TEST_F(ScriptComponentTest, TheScriptCodeStoresItsClassInEveryPass) {
    code_->SetName("door script");
    // The namespace contains a dot itself, so the test also shows that it comes back whole and
    // separate from the class name.
    code_->SetClass("Game.Doors", "SlidingDoor");
    const Bytes data = Write(*code_);
    const TypeTree tree = SchemaOf(*code_, "ScriptCode");
    EXPECT_TRUE(tree.Validate(data.data(), data.size(), false));
    ReadInEveryPass<ScriptCode>(data, tree, [](ScriptCode& loaded) {
        EXPECT_STREQ(loaded.GetName(), "door script");
        EXPECT_EQ(loaded.GetNamespace(), "Game.Doors");
        EXPECT_EQ(loaded.GetClassName(), "SlidingDoor");
    });
}

} // namespace

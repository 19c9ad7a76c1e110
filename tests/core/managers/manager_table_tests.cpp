/*
 * Exercises the table of managers by slot: setting and reading slots, emptying them when a manager
 * is destroyed, finding type ids by class name, and the three abstract bases with the fields they
 * visit. Two small concrete classes stand in for real managers, a global one registered under the
 * class name of a slot and a per-scene one under its own. The class registry and the table are
 * shared by the whole program, so the fixture rebuilds the registry around each test and empties
 * the table afterwards. Most tests create objects by type id; the field tests build managers on
 * the stack.
 */
#include "core/managers/manager_table.h"

#include <gtest/gtest.h>

#include "core/managers/global_manager_base.h"
#include "core/managers/manager_base.h"
#include "core/managers/scene_manager_base.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "tests/support/log_capture.h"

// A concrete global manager registered under slot 3's class name, and a per-scene one.
class SlotThreeManager : public GlobalManagerBase {
    LODESTAR_DECLARE_CLASS(SlotThreeManager, GlobalManagerBase, 150)

public:
    SlotThreeManager(MemCategory category, int32_t mode) : GlobalManagerBase(category, mode) {}
};

class TestSceneManager : public SceneManagerBase {
    LODESTAR_DECLARE_CLASS(TestSceneManager, SceneManagerBase, 151)

public:
    TestSceneManager(MemCategory category, int32_t mode) : SceneManagerBase(category, mode) {}
};

// The registered name is taken from the slot table, not from the C++ class. Type ids are resolved
// by that name, so this is what ties the class to its slot.
LODESTAR_IMPLEMENT_CLASS(SlotThreeManager, kManagerSlotClassNames[kManagerSlotSound], kClassConcrete, nullptr,
                         nullptr)
LODESTAR_IMPLEMENT_CLASS(TestSceneManager, "TestSceneManager", kClassConcrete, nullptr, nullptr)

namespace {

class ManagerTableTest : public testing::Test {
protected:
    // Starts from an empty registry, whatever ran before. Both classes have to be registered
    // before the class tables are built from them.
    void SetUp() override {
        Reset();
        SlotThreeManager::InitSlotThreeManagerClass();
        TestSceneManager::InitTestSceneManagerClass();
        BuildClassTables();
    }
    void TearDown() override {
        // The table is not part of the fixture, so a pointer left in a slot would still be there
        // for the next test.
        for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
            GetManagerTable().Set(slot, nullptr);
        Reset();
    }
    static void Reset() {
        // The tables built from the registry go first, then the registry itself.
        CleanupClassTables();
        ResetClassRegistry();
    }
    // The cast is unchecked: type has to be a class derived from ManagerBase. A class that cannot
    // be created gives null.
    static ManagerBase* Create(TypeId type) {
        return static_cast<ManagerBase*>(
            CreateObjectOfClass(type, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
};

TEST_F(ManagerTableTest, DestroyingAManagerEmptiesEverySlotHoldingItAndNoOther) {
    ManagerBase* first = Create(SlotThreeManager::kTypeId);
    ManagerBase* second = Create(TestSceneManager::kTypeId);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ManagerTable& table = GetManagerTable();
    // One manager sits in three slots, the first and the last among them, so stopping at the first
    // match or one slot short would be noticed. Slot 8 holds the other manager and has to survive.
    table.Set(0, first);
    table.Set(3, first);
    table.Set(22, first);
    table.Set(8, second);
    EXPECT_EQ(GetManagerFromSlot(3), first);
    EXPECT_EQ(GetGlobalManager(22), first);

    DestroyObject(first);
    // Reads the raw array, so the check does not depend on the accessors.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot) {
        if (slot == 8)
            EXPECT_EQ(table.GetBase()[slot], second);
        else
            EXPECT_EQ(table.GetBase()[slot], nullptr) << "slot " << slot;
    }
    DestroyObject(second);
    EXPECT_EQ(GetManagerFromSlot(8), nullptr);
}

TEST_F(ManagerTableTest, DestroyingAManagerInNoSlotLeavesTheTableUnchanged) {
    ManagerBase* held = Create(SlotThreeManager::kTypeId);
    // Both managers are of the same class, so slots have to be emptied by comparing the object; a
    // comparison by type would throw out held as well.
    ManagerBase* loose = Create(SlotThreeManager::kTypeId);
    GetManagerTable().Set(kManagerSlotSound, held);
    DestroyObject(loose);
    EXPECT_EQ(GetManagerFromSlot(kManagerSlotSound), held);
    DestroyObject(held);
}

TEST_F(ManagerTableTest, ResolveTypeIdsLooksEachSlotUpByExactName) {
    ManagerTable& table = GetManagerTable();
    // One slot has a registered class at this point and gets 150; the other slots have to answer
    // -1, not 0, which is a type id itself.
    ResolveManagerTableTypeIds();
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        EXPECT_EQ(table.GetTypeId(slot), slot == kManagerSlotSound ? 150 : -1) << "slot " << slot;

    // Resolving again after the class went away forgets the old answer.
    Reset();
    // Just the scene manager is registered again, so the class behind the sound slot is gone while
    // the table still holds 150 for it.
    TestSceneManager::InitTestSceneManagerClass();
    BuildClassTables();
    table.ResolveTypeIds();
    EXPECT_EQ(table.GetTypeId(kManagerSlotSound), -1);
    EXPECT_EQ(FindTypeIdByName("TestSceneManager"), 151) << "only the slot names are looked up";
}

TEST_F(ManagerTableTest, SlotsOutsideTheTableAreRefusedAndAnswerNull) {
    ManagerBase* manager = Create(SlotThreeManager::kTypeId);
    LogCapture capture;
    // One below the range, the first past the end (the slots run from 0 to 22) and one far
    // outside.
    for (int32_t slot : {-1, 23, 1000}) {
        GetManagerTable().Set(slot, manager);
        EXPECT_EQ(GetManagerFromSlot(slot), nullptr) << slot;
        EXPECT_EQ(GetManagerTable().GetTypeId(slot), -1) << slot;
    }
    // Nine calls were made and three lines are expected, so a bad slot is reported once per round
    // and not by each of its calls.
    EXPECT_EQ(capture.CountContaining("Manager slot"), 3u);
    // A refused write must not have landed in a valid slot either.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        EXPECT_EQ(GetManagerFromSlot(slot), nullptr);
    DestroyObject(manager);
}

TEST_F(ManagerTableTest, TheThreeBasesAreAbstractAndRegisterTheirBasesFirst) {
    struct Case {
        TypeId type;
        TypeId base;
        const char* name;
    };
    const Case cases[] = {
        {9, 0, "ManagerBase"},
        {3, 9, "SceneManagerBase"},
        {6, 9, "GlobalManagerBase"},
    };
    for (const Case& c : cases) {
        // The fixture initialises the two concrete classes alone, so finding the bases here shows
        // that they were registered along with them.
        const ClassRecord* record = IsClassRegistered(c.type);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->name, c.name);
        EXPECT_EQ(GetBaseTypeId(c.type), c.base) << c.name;
        EXPECT_TRUE(record->isAbstract) << c.name;
        // Being registered is not enough to be created: an abstract class answers null.
        EXPECT_EQ(CreateObjectOfClass(c.type, 0, kMemCategoryGlobalNew, kCreateRegisterLocked), nullptr)
            << c.name;
    }
    EXPECT_TRUE(IsDerivedFrom(SlotThreeManager::kTypeId, 6));
    EXPECT_TRUE(IsDerivedFrom(SlotThreeManager::kTypeId, 9));
    // The scene and global bases are siblings under ManagerBase, so a global manager is no scene
    // manager.
    EXPECT_FALSE(IsDerivedFrom(SlotThreeManager::kTypeId, 3));
    EXPECT_TRUE(IsDerivedFrom(TestSceneManager::kTypeId, 3));
}

TEST_F(ManagerTableTest, AManagerIsNamedAfterItsClass) {
    ManagerBase* global = Create(SlotThreeManager::kTypeId);
    ManagerBase* scene = Create(TestSceneManager::kTypeId);
    // The answer is the registered name; the C++ name SlotThreeManager does not appear.
    EXPECT_STREQ(global->GetName(), kManagerSlotClassNames[kManagerSlotSound]);
    EXPECT_STREQ(scene->GetName(), "TestSceneManager");
    DestroyObject(global);
    DestroyObject(scene);
}

TEST_F(ManagerTableTest, EachBaseOpensAnEmptyClassTopFieldInTheSchema) {
    SlotThreeManager global(kMemCategoryGlobalNew, 0);
    TestSceneManager scene(kMemCategoryGlobalNew, 0);
    struct Case {
        BaseObject* object;
        const char* typeName;
    };
    for (const Case& c : {Case{&global, "GlobalManagerBase"}, Case{&scene, "SceneManagerBase"}}) {
        TypeTree tree;
        SchemaPass pass(tree, c.typeName);
        c.object->VisitFields(pass);
        ASSERT_TRUE(pass.Finish());
        // The root and one field for the class top. ManagerBase, one level further up, adds no
        // node of its own.
        ASSERT_EQ(tree.NodeCount(), 2u) << c.typeName;
        EXPECT_EQ(tree.Node(1).name, kBaseFieldName);
        EXPECT_EQ(tree.Node(1).typeName, c.typeName);

        // Nothing is stored by the binary passes.
        BufferedWriter writer;
        writer.OpenMemory();
        NativeWritePass write(writer);
        c.object->VisitFields(write);
        // The field has a node in the schema but no content, so it takes no space in the data.
        EXPECT_EQ(writer.DataSize(), 0u) << c.typeName;
    }
}

// The converter is a plain function without a context argument, so it reports the object it was
// given through this global.
BaseObject* gConverted = nullptr;
void RecordConversion(void* data, TolerantReadPass&) {
    // The cast from void is right only if the pointer passed in is the address of the BaseObject,
    // which the test confirms by comparing it with the manager.
    gConverted = static_cast<BaseObject*>(data);
}

TEST_F(ManagerTableTest, AClassTopStoredUnderAnotherTypeGoesToTheConverter) {
    RegisterTolerantConverter("OlderGlobalManager", "GlobalManagerBase", &RecordConversion);
    TypeTree stored;
    {
        // Builds by hand the tree an older file would carry: the class top under its usual field
        // name, but with another type name.
        SchemaPass pass(stored, "SoundSystem");
        pass.BeginField(kBaseFieldName, "OlderGlobalManager", nullptr, 0);
        pass.EndField();
        ASSERT_TRUE(pass.Finish());
    }
    SlotThreeManager manager(kMemCategoryGlobalNew, 0);
    gConverted = nullptr;
    // The field has no content and the size passed is 0; the array just provides an address to
    // point at.
    const uint8_t none[4] = {};
    TolerantReadPass pass(stored, nullptr, none, 0, 0, "older");
    manager.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    // The converter gets the manager itself, because the class top stands for the whole object and
    // not for a member inside it.
    EXPECT_EQ(gConverted, &manager);
}

} // namespace

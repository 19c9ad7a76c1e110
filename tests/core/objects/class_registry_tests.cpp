/*
 * Checks how classes are registered, built into derivation tables and taken down again. Classes
 * claim callbacks by TypeId; BuildClassTables runs the register functions and computes a bit
 * matrix that answers IsDerivedFrom, and post-init and cleanup callbacks follow in TypeId order.
 * The registry is global, so the fixture resets it before and after each test, and the test
 * classes note their callbacks in a shared log.
 */
#include "core/objects/class_registry.h"

#include <gtest/gtest.h>

#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "tests/core/objects/test_classes.h"
#include "tests/support/log_capture.h"

namespace {

class ClassTablesTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        // Cleanup runs the classes' cleanup callbacks, which write to the log, so the log is
        // cleared last.
        CleanupClassTables();
        ResetClassRegistry();
        CallbackLog().clear();
    }
};

TEST_F(ClassTablesTest, AClassBelowItsBaseRegistersTheBaseFirst) {
    // Only the low class claims its callbacks: its base (40), ExtendedObject and BaseObject are
    // pulled in by its register function.
    RegTestLow::InitRegTestLowClass();
    BuildClassTables();

    const ClassRecord* low = IsClassRegistered(5);
    const ClassRecord* base = IsClassRegistered(40);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(low->base, base);
    EXPECT_EQ(base->base, IsClassRegistered(18));
    EXPECT_EQ(IsClassRegistered(18)->base, IsClassRegistered(0));
    EXPECT_EQ(IsClassRegistered(0)->base, nullptr);
    EXPECT_EQ(GetBaseTypeId(5), 40);
    // The root has no base record, but its base TypeId reads as 0, its own number.
    EXPECT_EQ(GetBaseTypeId(0), 0);
    EXPECT_EQ(low->instanceSize, static_cast<int32_t>(sizeof(RegTestLow)));
    EXPECT_EQ(low->name, "RegTestLow");

    EXPECT_TRUE(IsDerivedFrom(5, 40));
    EXPECT_TRUE(IsDerivedFrom(5, 18));
    EXPECT_TRUE(IsDerivedFrom(5, 0));
    EXPECT_FALSE(IsDerivedFrom(40, 5));
    EXPECT_FALSE(IsDerivedFrom(18, 40));
}

// The matrix has n rows of n bits; bit j + n * t stands for the pair of t and j. Numbers without a
// class must be clear as row, as column and on the diagonal, so t derives from itself only if it
// is registered.
TEST_F(ClassTablesTest, EveryRegisteredClassDerivesFromItselfAndOnlyRegisteredBitsAreSet) {
    LogCapture capture;
    RegisterBuiltinClasses();
    InitTestClasses();
    BuildClassTables();

    EXPECT_EQ(capture.Count(), 0u) << "every TypeId is below the preset 221";
    EXPECT_EQ(GetClassCount(), kBuiltinClassCount);
    const uint32_t n = static_cast<uint32_t>(GetClassCount());
    const BitVector& matrix = GetClassDerivationMatrix();
    const BitVector& registered = GetRegisteredClassSet();
    ASSERT_EQ(matrix.BitCount(), n * n);
    for (uint32_t t = 0; t < n; ++t) {
        const bool isRegistered = IsClassRegistered(static_cast<TypeId>(t)) != nullptr;
        EXPECT_EQ(registered.Test(t), isRegistered) << t;
        EXPECT_EQ(IsDerivedFrom(t, t), isRegistered) << t;
        for (uint32_t j = 0; j < n; ++j) {
            if (IsClassRegistered(static_cast<TypeId>(j)) == nullptr)
                EXPECT_FALSE(matrix.Test(j + n * t)) << t << " " << j;
        }
    }
}

// The order is by number and not by depth: 5 comes before its base 40. Asking for concrete classes
// drops the abstract 0, 41 and 130.
TEST_F(ClassTablesTest, CollectDerivedTypeIdsWalksInTypeIdOrder) {
    InitTestClasses();
    BuildClassTables();

    std::vector<TypeId> all;
    CollectDerivedTypeIds(0, &all, false);
    EXPECT_EQ(all, (std::vector<TypeId>{0, 5, 18, 40, 41, 42, 130}));

    std::vector<TypeId> concrete;
    CollectDerivedTypeIds(0, &concrete, true);
    EXPECT_EQ(concrete, (std::vector<TypeId>{5, 18, 40, 42}));

    std::vector<TypeId> underBase{99}; // appended to, not replaced
    CollectDerivedTypeIds(40, &underBase, false);
    EXPECT_EQ(underBase, (std::vector<TypeId>{99, 5, 40, 41}));
}

// RegisterBuiltinClasses is left out here, so no count is preset and it comes from the classes
// themselves: 130 + 1 = 131.
TEST_F(ClassTablesTest, WithoutPresetTheCountIsTheLargestTypeIdPlusOne) {
    LogCapture capture;
    InitTestClasses();
    BuildClassTables();
    EXPECT_EQ(GetClassCount(), 131); // NamedAsset, 130, is the largest
    EXPECT_EQ(capture.Count(), 0u);
}

// With a count of 20, classes 40, 41, 42 and 130 are registered but have no place in the matrix.
TEST_F(ClassTablesTest, APresetCountTooSmallIsReportedKeptAndTestedSafely) {
    LogCapture capture;
    SetClassCount(20);
    InitTestClasses();
    BuildClassTables();

    EXPECT_EQ(capture.CountAt(kClassRegistryLineClassCountTooSmall, kLogModeInternal, "class_registry.cpp"),
              1u);
    EXPECT_EQ(GetClassCount(), 20);
    // Classes outside the matrix derive from nothing, not even themselves, instead of reading past it.
    EXPECT_FALSE(IsDerivedFrom(40, 40));
    EXPECT_FALSE(IsDerivedFrom(130, 18));
    EXPECT_FALSE(IsDerivedFrom(5, 40));
    EXPECT_FALSE(IsDerivedFrom(5, 1000000));
    EXPECT_FALSE(IsDerivedFrom(-1, 0));
    // 5 reaches 18 through 40, which is outside the matrix. The answer is still true, so an
    // ancestor out of range must not end the walk up the bases.
    EXPECT_TRUE(IsDerivedFrom(5, 18));
    EXPECT_TRUE(IsDerivedFrom(18, 0));
}

// The fixture has just reset everything, so there is no matrix to read, and even the root does not
// derive from itself.
TEST_F(ClassTablesTest, NoTableBeforeBuildAnswersFalse) {
    EXPECT_FALSE(IsDerivedFrom(0, 0));
}

// The second claim for 40 is logged and wins: only "replaced" appears, not the entry of the
// class's own post-init callback.
TEST_F(ClassTablesTest, ASecondCallbackClaimIsReportedAndReplacesTheFirst) {
    LogCapture capture;
    RegTestBase::InitRegTestBaseClass();
    EXPECT_EQ(capture.Count(), 0u);
    RegisterClassCallbacks(
        40, &RegTestBase::RegisterRegTestBaseClass, [] { CallbackLog().push_back("replaced"); }, nullptr,
        nullptr);
    ASSERT_EQ(capture.CountAt(kClassRegistryLineDuplicateCallbacks, kLogModeInternal, "class_registry.cpp"),
              1u);
    EXPECT_EQ(capture.Entries()[0].errorNumber, 0);
    EXPECT_EQ(capture.Entries()[0].objectId, 0);
    EXPECT_NE(capture.Entries()[0].text.find("40"), std::string::npos);

    BuildClassTables();
    RunPostInitCallbacks();
    EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"replaced"}));
}

TEST_F(ClassTablesTest, CallbacksRunInTypeIdOrderAndCleanupStillFindsObjects) {
    InitTestClasses();
    BuildClassTables();
    RunPostInitCallbacks();
    RunThirdCallbacks(); // no class fills the slot
    // 5 runs before 40 although 40 is its base, so a post-init callback cannot count on its base's
    // having run.
    EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"post-init 5", "post-init 40"}));

    BaseObject* object = CreateObjectOfClass(40, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
    ASSERT_NE(object, nullptr);
    const ObjectId id = object->GetId();
    bool foundDuringCleanup = false;
    // The callback is a plain function pointer and its lambda cannot capture, so it reaches the
    // result and the wanted id through statics.
    static bool* found;
    static ObjectId wanted;
    found = &foundDuringCleanup;
    wanted = id;
    // Claims only a cleanup callback for 100, a number no test class uses. Being above 5 and 40,
    // it runs after theirs, and the lookup shows that the id map still exists at that point.
    RegisterClassCallbacks(100, nullptr, nullptr, nullptr,
                           [] { *found = LookUpObjectIdMap(wanted) != nullptr; });

    CallbackLog().clear();
    // The map may go only after the last cleanup callback: the lookup inside must succeed, and
    // ObjectIdMapExists must be false afterwards.
    CleanupClassTables();
    EXPECT_EQ(CallbackLog(), (std::vector<std::string>{"cleanup 5", "cleanup 40"}));
    EXPECT_TRUE(foundDuringCleanup);
    EXPECT_FALSE(ObjectIdMapExists());
    DestroyObject(object); // the map is gone; the object is still ours to free
}

TEST_F(ClassTablesTest, NameLookups) {
    InitTestClasses();
    BuildClassTables();

    EXPECT_EQ(FindTypeIdByName("RegTestBase"), 40);
    EXPECT_EQ(FindTypeIdByName(CoreString("NamedAsset")), 130);
    // The plain lookup is exact in case; the other one ignores case but still compares whole
    // names, so "RegTestBas" finds nothing.
    EXPECT_EQ(FindTypeIdByName("regtestbase"), -1);
    EXPECT_EQ(FindTypeIdByName("NoSuchClass"), -1);
    EXPECT_EQ(FindTypeIdByNameCaseInsensitive("regTESTbase"), 40);
    EXPECT_EQ(FindTypeIdByNameCaseInsensitive("RegTestBas"), -1);
    EXPECT_EQ(GetClassName(41), "RegTestAbstract");
    // An unknown TypeId gives an empty name and, below, a null record.
    EXPECT_EQ(GetClassName(999), "");
    EXPECT_EQ(IsClassRegistered(999), nullptr);
}

// Names and TypeIds are treated in opposite ways: a repeated name moves to the newest class, 61,
// while 60 keeps its own record and name.
TEST_F(ClassTablesTest, ALaterClassOfTheSameNameTakesTheNameOver) {
    RegisterClass(0, -1, "BaseObject", 28, nullptr, true);
    RegisterClass(60, 0, "Twin", 28, nullptr, false);
    RegisterClass(61, 0, "Twin", 28, nullptr, false);
    EXPECT_EQ(FindTypeIdByName("Twin"), 61);
    EXPECT_EQ(GetClassName(60), "Twin");

    // A second registration of a present TypeId changes nothing.
    RegisterClass(60, 0, "Other", 99, nullptr, true);
    EXPECT_EQ(GetClassName(60), "Twin");
    EXPECT_EQ(IsClassRegistered(60)->instanceSize, 28);
    EXPECT_EQ(FindTypeIdByName("Other"), -1);
}

} // namespace

// The category list: its constants, the names reports print, and what the failure report says.

#include "core/memory/mem_category.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "core/memory/memory_system.h"
#include "tests/support/log_capture.h"

namespace {

constexpr uint32_t kImpossible = 0xFFFFFF00u; // no allocator can serve it

// One row of the category list. The constant and the number come from separate tokens of the row,
// so a test can compare them.
struct ListRow {
    MemCategory constant;
    int number;
    const char* name;
    bool named;
};

// A row (43, String, note) becomes {kMemCategoryString, 43, "String", true}; the note is dropped.
#define LIST_ROW_NAMED(number, Name, note) {kMemCategory##Name, number, #Name, true},
// Here the number is part of both the constant and the name: (57, Category) becomes
// {kMemCategory57, 57, "Category57", false}, the two string literals being joined by the compiler.
#define LIST_ROW_NUMBERED(number, Prefix) {kMemCategory##number, number, #Prefix #number, false},
const ListRow kListRows[] = {LODESTAR_MEM_CATEGORIES(LIST_ROW_NAMED, LIST_ROW_NUMBERED)};
#undef LIST_ROW_NAMED
#undef LIST_ROW_NUMBERED

TEST(MemCategoryList, EveryConstantMapsBackToItsRow) {
    // Stops the test at once if a row is added or removed without changing this count and the
    // built-in count below.
    ASSERT_EQ(sizeof(kListRows) / sizeof(kListRows[0]), 155u);
    EXPECT_EQ(kMemCategoryBuiltInCount, 155);
    std::set<std::string> names;
    for (const ListRow& row : kListRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.constant, row.number);
        EXPECT_STREQ(MemCategoryName(row.constant), row.name);
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(row.name).second) << "the name is taken twice";
    }
    // The std::string operand makes this compare the text and not the two pointers.
    EXPECT_EQ(MemCategoryName(kMemCategoryNone), std::string("NoneOrUser"));
}

// An unnamed row says whether it is short-lived; the routing must agree.
TEST(MemCategoryList, UnnamedShortLivedRowsAreExactlyTheStackAllocatorsCategories) {
    // The thread allocator belongs to the thread that creates it, so a separate thread keeps the
    // test runner's own routing unchanged.
    std::thread([] {
        MemorySystem& ms = MemorySystem::Instance();
        // Must come before the loop: without a stack on this thread the short-lived categories are
        // served by the fallback heap, and the comparison with the default allocator would fail
        // for them.
        MemorySystem::CreateThreadAllocator(0x1000);
        for (const ListRow& row : kListRows) {
            SCOPED_TRACE(row.name);
            const bool shortLived = ms.GetAllocator(row.constant) == ms.DefaultAllocator();
            EXPECT_EQ(shortLived, row.number >= kMemCategoryFirstShortLived);
            // rfind with position 0 can match at the start alone, so a result of 0 means the name
            // begins with the prefix.
            if (!row.named)
                EXPECT_EQ(std::string(row.name).rfind(shortLived ? "Temporary" : "Category", 0), 0u);
        }
        MemorySystem::DestroyThreadAllocator();
    }).join();
}

// Categories something is charged to keep their numbers and the names the reports print.
TEST(MemCategoryList, NamedCategoriesKeepTheirNumbersAndNames) {
    struct Case {
        MemCategory constant;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {kMemCategoryClassAndMessageTables, 1, "ClassAndMessageTables"},
        {kMemCategoryGlobalNew, 2, "GlobalNew"},
        {kMemCategoryStackOverflow, 3, "StackOverflow"},
        {kMemCategoryTempArray, 4, "TempArray"},
        {kMemCategoryKeyframeAnimation, 13, "KeyframeAnimation"},
        {kMemCategoryBlobArena, 14, "BlobArena"},
        {kMemCategorySoundStreamQueue, 15, "SoundStreamQueue"},
        {kMemCategoryRendererWatchers, 16, "RendererWatchers"},
        {kMemCategoryPlayerClips, 17, "PlayerClips"},
        {kMemCategoryGlobalManagers, 18, "GlobalManagers"},
        {kMemCategoryLoadedObjects, 22, "LoadedObjects"},
        {kMemCategorySceneHierarchy, 29, "SceneHierarchy"},
        {kMemCategoryString, 43, "String"},
        {kMemCategoryGrowArray, 44, "GrowArray"},
        {kMemCategoryAnimationRuntime, 45, "AnimationRuntime"},
        {kMemCategoryAnimationBatchLists, 77, "AnimationBatchLists"},
        {kMemCategoryBindingKeyMap, 91, "BindingKeyMap"},
        {kMemCategoryFormattedText, 117, "FormattedText"},
        {kMemCategoryOverlayDrawList, 121, "OverlayDrawList"},
    };
    // The table below is written out by hand, so the named rows are counted to catch a newly named
    // category that was not added to it.
    size_t named = 0;
    for (const ListRow& row : kListRows)
        named += row.named ? 1 : 0;
    EXPECT_EQ(named, sizeof(cases) / sizeof(cases[0])) << "a named row is missing from this table";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.constant, c.number);
        EXPECT_STREQ(MemCategoryName(c.constant), c.name);
    }
    // These three are variables that callers pass as categories; they must hold the matching list
    // constants.
    EXPECT_EQ(gMemCategoryGlobalDelete, kMemCategoryGlobalNew);
    EXPECT_EQ(gMemCategoryStackOverflow, kMemCategoryStackOverflow);
    EXPECT_EQ(gMemCategoryTempArray, kMemCategoryTempArray);
}

TEST(MemCategoryList, FailureReportNamesTheCategoryTheRequestWasChargedTo) {
    struct Case {
        MemCategory category;
        const char* reported;
    };
    const Case cases[] = {
        {kMemCategoryBlobArena, "BlobArena"},
        {kMemCategorySceneHierarchy, "SceneHierarchy"},
        {kMemCategoryGrowArray, "GrowArray"},
        {kMemCategory57, "Category57"},
        // Short-lived, served on this thread by the fallback category's heap: still reported as itself.
        {kMemCategoryBindingKeyMap, "BindingKeyMap"},
        {kMemCategory123, "Temporary123"},
        {kMemCategoryNone + 1, "NoneOrUser"},
        {-1, "Invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        // A fresh capture for each case, so the count below covers this case's report alone.
        LogCapture capture;
        // Built-in categories go through a real request that must fail. The values outside that
        // range, such as -1, are passed straight to the report to check the name it prints.
        if (c.category >= 0 && c.category < kMemCategoryBuiltInCount)
            EXPECT_EQ(MemorySystem::Allocate(kImpossible, 4, c.category, 0, "f", 1), nullptr);
        else // no allocator to ask: the report alone
            ReportAllocationFailure(kImpossible, 4, c.category, 1, "f");
        // The newline ends the match right after the name, so a longer name that merely starts
        // with the expected one does not count.
        EXPECT_EQ(capture.CountContaining(std::string(" in category ") + c.reported + "\n"), 1u);
    }
}

} // namespace

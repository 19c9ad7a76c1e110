#include "core/memory/mem_category.h"

// Each of these is served by a pool heap, never by the thread-local default allocator. The
// fallback only lends its allocator: a request keeps its own category, so any long-lived category
// of the general pool heap would serve.
MemCategory gMemCategoryFallback = kMemCategoryClassAndMessageTables;
MemCategory gMemCategoryGlobalDelete = kMemCategoryGlobalNew;
MemCategory gMemCategoryStackOverflow = kMemCategoryStackOverflow;
MemCategory gMemCategoryTempArray = kMemCategoryTempArray;

namespace {

#define LODESTAR_MEM_CATEGORY_NAME(number, Name, note) #Name,
#define LODESTAR_MEM_CATEGORY_NUMBERED_NAME(number, Prefix) #Prefix #number,
const char* const kCategoryNames[] = {
    LODESTAR_MEM_CATEGORIES(LODESTAR_MEM_CATEGORY_NAME, LODESTAR_MEM_CATEGORY_NUMBERED_NAME)};
#undef LODESTAR_MEM_CATEGORY_NAME
#undef LODESTAR_MEM_CATEGORY_NUMBERED_NAME

// The name table is indexed by category, so each row must stand at the position of its number.
#define LODESTAR_MEM_CATEGORY_POSITION(number, ...) kPositionOfRow##number,
enum ListRowPosition {
    LODESTAR_MEM_CATEGORIES(LODESTAR_MEM_CATEGORY_POSITION, LODESTAR_MEM_CATEGORY_POSITION) kListRowCount
};
#undef LODESTAR_MEM_CATEGORY_POSITION
#define LODESTAR_MEM_CATEGORY_IN_PLACE(number, ...)                                                          \
    static_assert(kPositionOfRow##number == number, "category " #number " stands out of place in the list");
LODESTAR_MEM_CATEGORIES(LODESTAR_MEM_CATEGORY_IN_PLACE, LODESTAR_MEM_CATEGORY_IN_PLACE)
#undef LODESTAR_MEM_CATEGORY_IN_PLACE

static_assert(kListRowCount == kMemCategoryBuiltInCount, "one row per built-in category");
static_assert(sizeof(kCategoryNames) / sizeof(kCategoryNames[0]) == kMemCategoryBuiltInCount,
              "one name per built-in category");
static_assert(kMemCategoryGlobalNew == 2 && kMemCategoryString == 43 && kMemCategoryGrowArray == 44 &&
                  kMemCategoryFormattedText == 117,
              "global new, strings, growable arrays and formatted text keep their numbers");
static_assert(kMemCategorySceneHierarchy == 29 && kMemCategoryKeyframeAnimation == 13 &&
                  kMemCategoryBindingKeyMap == 91 && kMemCategoryBindingKeyMap >= kMemCategoryFirstShortLived,
              "component lists, clip lists and the short-lived binding-key map keep their numbers");

const char kUserCategoryName[] = "NoneOrUser";

} // namespace

const char* MemCategoryName(MemCategory category) {
    if (category >= 0 && category < kMemCategoryBuiltInCount)
        return kCategoryNames[category];
    return category >= kMemCategoryBuiltInCount ? kUserCategoryName : "Invalid";
}

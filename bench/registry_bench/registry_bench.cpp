// Object lookups with 1,000,000 live objects: the ObjectId map (hit and miss), the inline ObjectRef
// resolution of fresh tagged words, and FindObjectById through an object store; each against
// std::unordered_map doing the same lookups in the same run. Fixed seed; every row is checked
// (the sum of the pointers found against that of the objects the ids name) before it is printed.

#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/objects/base_object.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_ref.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/asset_store.h"

namespace {

constexpr int kObjectCount = 1000000;
constexpr int kLookups = 4000000;

double NanosecondsPerLookup(double seconds) {
    return seconds * 1e9 / kLookups;
}

// The set-up part of a row, whose cost is taken off the row's figure: best of three after a
// warm-up.
template <class F> double SetUpNanoseconds(F setUp) {
    return NanosecondsPerLookup(BestOfThree(setUp));
}

// Best of three after a warm-up. `lookups` answers the sum of the pointers it found, checked
// against the sum of the objects the ids name (0 for misses) before the figure is used.
template <class F> double LookupNanoseconds(const char* what, uintptr_t expected, F lookups) {
    uintptr_t found = 0;
    const double seconds = BestOfThree([&] { found = lookups(); });
    RequireCorrect(found == expected, "%s: the lookups did not find the objects the ids name", what);
    return NanosecondsPerLookup(seconds);
}

using StandardMap = std::unordered_map<ObjectId, BaseObject*>;

BaseObject* FindInStandard(const StandardMap& standard, ObjectId id) {
    auto found = standard.find(id);
    return found != standard.end() ? found->second : nullptr;
}

uintptr_t SumOfMapLookups(const std::vector<ObjectId>& ids) {
    uintptr_t sum = 0;
    for (ObjectId id : ids)
        sum += reinterpret_cast<uintptr_t>(ResolveObjectId(&id));
    return sum;
}

uintptr_t SumOfStandardLookups(const StandardMap& standard, const std::vector<ObjectId>& ids) {
    uintptr_t sum = 0;
    for (ObjectId id : ids)
        sum += reinterpret_cast<uintptr_t>(FindInStandard(standard, id));
    return sum;
}

uintptr_t SumOfRefs(const std::vector<ObjectRef>& refs) {
    uintptr_t sum = 0;
    for (const ObjectRef& ref : refs)
        sum += reinterpret_cast<uintptr_t>(ref.Get());
    return sum;
}

// What a std::unordered_map user would do for a tagged word: strip the tag, look the id up, and
// store the object in the word.
uintptr_t ResolveWords(const StandardMap& standard, std::vector<uintptr_t>& words) {
    uintptr_t sum = 0;
    for (uintptr_t& word : words) {
        word = reinterpret_cast<uintptr_t>(
            FindInStandard(standard, static_cast<ObjectId>(word & ~uintptr_t(1))));
        sum += word;
    }
    return sum;
}

// Answers positive ids from the ObjectId map, the way a store answers for objects it has loaded.
class MapBackedStore : public ObjectStore {
public:
    BaseObject* GetObjectById(ObjectId id) override { return LookUpObjectIdMap(id); }
    BaseObject* LoadObjectById(ObjectId id) override { return LookUpObjectIdMap(id); }
    bool IsLoadable(ObjectId) override { return false; }
    void ForgetObject(ObjectId, int32_t) override {}
    bool ReloadObject(BaseObject*) override { return false; }
    void StoredReferenceToId(const StoredReference*, ObjectId* result) override { *result = 0; }
    void IdToStoredReference(ObjectId, StoredReference* reference) override {
        *reference = StoredReference{0, 0};
    }
};

} // namespace

int main() {
    StartObjectRuntime();
    MapBackedStore store;
    SetCurrentObjectStore(&store);

    // Live objects under positive even ids (as loaded ones have) 2, 4, ..., 2,000,000.
    std::vector<BaseObject*> objects;
    objects.reserve(kObjectCount);
    StandardMap standard;
    standard.reserve(kObjectCount);
    for (int i = 0; i < kObjectCount; ++i) {
        const ObjectId id = 2 * (i + 1);
        BaseObject* object = CreateObjectOfClass(18, id, kMemCategoryGlobalNew, kCreateRegisterLocked);
        objects.push_back(object);
        standard.emplace(id, object);
    }

    std::mt19937 random(12345);
    std::vector<ObjectId> hits(kLookups);
    std::vector<ObjectId> misses(kLookups);
    for (int i = 0; i < kLookups; ++i) {
        hits[i] = 2 * static_cast<ObjectId>(random() % kObjectCount + 1);
        misses[i] = -2 * static_cast<ObjectId>(random() % kObjectCount + 2); // never mapped
    }

    uintptr_t expectedHits = 0;
    for (ObjectId id : hits)
        expectedHits += reinterpret_cast<uintptr_t>(objects[id / 2 - 1]);
    const uintptr_t expectedMisses = 0;

    const double mapHit =
        LookupNanoseconds("ObjectId map hit", expectedHits, [&] { return SumOfMapLookups(hits); });
    const double stdHit = LookupNanoseconds("std::unordered_map hit", expectedHits,
                                            [&] { return SumOfStandardLookups(standard, hits); });
    const double mapMiss =
        LookupNanoseconds("ObjectId map miss", expectedMisses, [&] { return SumOfMapLookups(misses); });
    const double stdMiss = LookupNanoseconds("std::unordered_map miss", expectedMisses,
                                             [&] { return SumOfStandardLookups(standard, misses); });
    const double findHit = LookupNanoseconds("FindObjectById hit", expectedHits, [&] {
        uintptr_t sum = 0;
        for (ObjectId id : hits)
            sum += reinterpret_cast<uintptr_t>(FindObjectById(id));
        return sum;
    });

    // Each run resolves fresh tagged words. Tagging is timed apart, on the same array as the row it
    // is taken off, and subtracted.
    std::vector<ObjectRef> refs(kLookups);
    auto tagRefs = [&] {
        for (int i = 0; i < kLookups; ++i)
            refs[i].SetId(hits[i]);
    };
    const double refTagging = SetUpNanoseconds(tagRefs);
    const double refResolve = LookupNanoseconds("ObjectRef first resolution", expectedHits,
                                                [&] {
                                                    tagRefs();
                                                    return SumOfRefs(refs);
                                                }) -
                              refTagging;
    std::vector<uintptr_t> words(kLookups);
    auto tagWords = [&] {
        for (int i = 0; i < kLookups; ++i)
            words[i] = static_cast<uint32_t>(hits[i]) | 1u;
    };
    const double wordTagging = SetUpNanoseconds(tagWords);
    const double stdRefResolve = LookupNanoseconds("std::unordered_map tagged-word resolution", expectedHits,
                                                   [&] {
                                                       tagWords();
                                                       return ResolveWords(standard, words);
                                                   }) -
                                 wordTagging;
    const double refResolved =
        LookupNanoseconds("ObjectRef already resolved", expectedHits, [&] { return SumOfRefs(refs); });

    std::printf("%d live objects, %d random lookups per row, best of 3 runs after a warm-up\n", kObjectCount,
                kLookups);
    ReportAgainstAnchor("ObjectId map hit", mapHit, "std::unordered_map", stdHit, 50.0, 1.5);
    ReportAgainstAnchor("ObjectId map miss", mapMiss, "std::unordered_map", stdMiss, 50.0, 1.5);
    ReportAgainstAnchor("ObjectRef first resolution", refResolve, "std::unordered_map", stdRefResolve, 50.0,
                        1.5);
    std::printf("%-34s %7.2f ns   std::unordered_map %7.2f ns   (set-up, taken off the row above)\n",
                "  tagging the words", refTagging, wordTagging);
    ReportAgainstAnchor("FindObjectById hit", findHit, "std::unordered_map", stdHit, 50.0, 0.0);
    std::printf("%-34s %7.2f ns   (no target)\n", "ObjectRef already resolved", refResolved);

    SetCurrentObjectStore(nullptr);
    for (BaseObject* object : objects)
        DestroyObject(object);
    StopObjectRuntime();
    return 0;
}

// Object lookups with 1,000,000 live objects: the ObjectId map (hit and miss), the inline ObjectRef
// resolution of fresh tagged words, and FindObjectById through an object store; each against
// std::unordered_map doing the same lookups in the same run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/objects/base_object.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_ref.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/asset_store.h"

namespace {

constexpr int kObjectCount = 1000000;
constexpr int kLookups = 4000000;

using Clock = std::chrono::steady_clock;

// The best of three runs, after one run that warms the caches.
template <class F> double NanosecondsPerLookup(F lookups) {
    lookups();
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        lookups();
        const auto stop = Clock::now();
        const double ns = std::chrono::duration<double, std::nano>(stop - start).count() / kLookups;
        best = ns < best ? ns : best;
    }
    return best;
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

void Report(const char* what, double ours, double standard) {
    std::printf("%-34s %7.1f ns   std::unordered_map %7.1f ns   %.2fx\n", what, ours, standard,
                standard / ours);
}

} // namespace

int main() {
    StartObjectRuntime();
    MapBackedStore store;
    SetCurrentObjectStore(&store);

    // Live objects under positive even ids (as loaded ones have) 2, 4, ..., 2,000,000.
    std::vector<BaseObject*> objects;
    objects.reserve(kObjectCount);
    std::unordered_map<ObjectId, BaseObject*> standard;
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

    uintptr_t sink = 0;
    const double mapHit = NanosecondsPerLookup([&] {
        for (ObjectId id : hits)
            sink += reinterpret_cast<uintptr_t>(ResolveObjectId(&id));
    });
    const double stdHit = NanosecondsPerLookup([&] {
        for (ObjectId id : hits) {
            auto found = standard.find(id);
            sink += reinterpret_cast<uintptr_t>(found != standard.end() ? found->second : nullptr);
        }
    });
    const double mapMiss = NanosecondsPerLookup([&] {
        for (ObjectId id : misses)
            sink += reinterpret_cast<uintptr_t>(ResolveObjectId(&id));
    });
    const double stdMiss = NanosecondsPerLookup([&] {
        for (ObjectId id : misses) {
            auto found = standard.find(id);
            sink += reinterpret_cast<uintptr_t>(found != standard.end() ? found->second : nullptr);
        }
    });
    const double findHit = NanosecondsPerLookup([&] {
        for (ObjectId id : hits)
            sink += reinterpret_cast<uintptr_t>(FindObjectById(id));
    });

    // Each run resolves fresh tagged words: the tagging pass is timed apart and taken off.
    std::vector<ObjectRef> refs(kLookups);
    const double tagging = NanosecondsPerLookup([&] {
        for (int i = 0; i < kLookups; ++i)
            refs[i].SetId(hits[i]);
    });
    const double refResolve = NanosecondsPerLookup([&] {
                                  for (int i = 0; i < kLookups; ++i)
                                      refs[i].SetId(hits[i]);
                                  for (ObjectRef& ref : refs)
                                      sink += reinterpret_cast<uintptr_t>(ref.Get());
                              }) -
                              tagging;
    std::vector<uintptr_t> words(kLookups);
    const double stdRefResolve =
        NanosecondsPerLookup([&] {
            for (int i = 0; i < kLookups; ++i)
                words[i] = static_cast<uint32_t>(hits[i]) | 1u;
            for (uintptr_t& word : words) {
                auto found = standard.find(static_cast<ObjectId>(word & ~uintptr_t(1)));
                word = reinterpret_cast<uintptr_t>(found != standard.end() ? found->second : nullptr);
                sink += word;
            }
        }) -
        tagging;
    const double refResolved = NanosecondsPerLookup([&] {
        for (ObjectRef& ref : refs)
            sink += reinterpret_cast<uintptr_t>(ref.Get());
    });

    std::printf("%d live objects, %d random lookups per row\n", kObjectCount, kLookups);
    Report("ObjectId map hit", mapHit, stdHit);
    Report("ObjectId map miss", mapMiss, stdMiss);
    Report("ObjectRef first resolution", refResolve, stdRefResolve);
    std::printf("%-34s %7.1f ns   (object store over the map)\n", "FindObjectById hit", findHit);
    std::printf("%-34s %7.1f ns\n", "ObjectRef already resolved", refResolved);
    std::printf("(checksum %u)\n", static_cast<unsigned>(sink & 0xFFFF));

    SetCurrentObjectStore(nullptr);
    for (BaseObject* object : objects)
        DestroyObject(object);
    StopObjectRuntime();
    return 0;
}

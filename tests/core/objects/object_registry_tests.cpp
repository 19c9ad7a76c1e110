/*
 * Exercises the object registry from creation to destruction: how ids are handed out and mapped,
 * how references and id lookups fall back to the object store, how objects are searched by class,
 * and who is told when one goes. The fixture rebuilds the class tables for each test, tracks the
 * objects made through Create and collects the ids reported by the destroyed callback. A recording
 * store supplies objects the map lacks and logs the calls it gets, so tests can check when it was
 * asked. A test that destroys a tracked object itself has to call Forget as well.
 */
#include "core/objects/object_registry.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/objects/base_object.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_ref.h"
#include "core/objects/pending_object_messages.h"
#include "tests/core/objects/recording_object_store.h"
#include "tests/core/objects/test_classes.h"

namespace {

// Static because the callback lambda captures nothing and so cannot reach the fixture. The list
// outlives each test, which is why SetUp clears it.
std::vector<ObjectId>& DestroyedIds() {
    static std::vector<ObjectId> ids;
    return ids;
}

class ObjectRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        CleanupClassTables();
        ResetClassRegistry();
        RegisterBuiltinClasses();
        InitTestClasses();
        // The tables are built last, once the built-in and the test classes are registered.
        BuildClassTables();
        DestroyedIds().clear();
        SetObjectDestroyedCallback([](ObjectId id) { DestroyedIds().push_back(id); });
    }
    void TearDown() override {
        // Objects go while the class tables still exist; the tables are cleaned up only
        // afterwards.
        for (BaseObject* object : created_)
            DestroyObject(object);
        SetObjectDestroyedCallback(nullptr);
        CleanupClassTables();
        ResetClassRegistry();
    }
    // Created objects are destroyed at the end unless a test destroys them itself (Forget).
    BaseObject* Create(TypeId typeId, ObjectId id = 0, int32_t mode = kCreateRegisterLocked) {
        // An id of 0 asks for a fresh one. A null result is returned but not tracked, so TearDown
        // never sees it.
        BaseObject* object = CreateObjectOfClass(typeId, id, kMemCategoryGlobalNew, mode);
        if (object != nullptr)
            created_.push_back(object);
        return object;
    }
    void Forget(BaseObject* object) {
        // Only drops the pointer from the list and destroys nothing. Without it TearDown would
        // destroy the object a second time.
        created_.erase(std::remove(created_.begin(), created_.end(), object), created_.end());
    }

    // Tests put objects in its map and read its call logs. As a member it outlives TearDown, so it
    // is still there while the tracked objects are destroyed.
    RecordingObjectStore store_;
    std::vector<BaseObject*> created_;
};

TEST_F(ObjectRegistryTest, NewIdsCountDownByTwoAndStayNegativeAndEven) {
    BaseObject* a = Create(18);
    BaseObject* b = Create(18);
    BaseObject* c = Create(40);
    ASSERT_TRUE(a && b && c);
    // Only sign, parity and distance are checked, as the first id depends on what ran earlier in
    // the process. If a got -20, b would get -22 and c, though of another class, -24.
    EXPECT_LT(a->GetId(), 0);
    EXPECT_EQ(a->GetId() % 2, 0);
    EXPECT_EQ(b->GetId(), a->GetId() - 2);
    EXPECT_EQ(c->GetId(), b->GetId() - 2);
    EXPECT_EQ(LookUpObjectIdMap(b->GetId()), b);
}

TEST_F(ObjectRegistryTest, ReservingTheRangeMovesTheCounterBelowMinus10000) {
    BaseObject* before = Create(18);
    // The counter is not reset between tests, so earlier ones may already have taken it past the
    // range; the exact ids below hold only if they have not.
    const bool counterWasAbove = before->GetId() > -10000;
    EXPECT_EQ(ReserveObjectIdRange(), -10000);
    BaseObject* first = Create(18);
    BaseObject* second = Create(18);
    if (counterWasAbove) {
        // The counter now stands at -10000 and steps by two before use, giving -10002 and then
        // -10004.
        EXPECT_EQ(first->GetId(), -10002);
        EXPECT_EQ(second->GetId(), -10004);
    }
    EXPECT_EQ(ReserveObjectIdRange(), -10000); // below the range already: no move
    // The second reservation returned the same value but left the counter alone: after -10004
    // comes -10006, not -10002 again.
    EXPECT_EQ(Create(18)->GetId(), second->GetId() - 2);
}

TEST_F(ObjectRegistryTest, CreationModes) {
    struct Case {
        ObjectId id;
        int32_t mode;
        bool registered;
    };
    // With id 0 the object is mapped in each of the three modes, the unregistered one included.
    // With an id given by the caller, kCreateUnregistered really leaves it out of the map, as for
    // 102.
    const Case cases[] = {
        {0, kCreateRegisterLocked, true},   {0, kCreateUnregistered, true},
        {0, kCreateRegisterUnlocked, true}, {100, kCreateRegisterLocked, true},
        {102, kCreateUnregistered, false},  {104, kCreateRegisterUnlocked, true},
    };
    for (const Case& c : cases) {
        // In this mode the caller holds the object lock around the creation; the other modes are
        // called without it.
        if (c.mode == kCreateRegisterUnlocked)
            LockObjects();
        BaseObject* object = Create(40, c.id, c.mode);
        if (c.mode == kCreateRegisterUnlocked)
            UnlockObjects();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeId(), 40);
        EXPECT_EQ(object->GetMemoryCategory(), kMemCategoryGlobalNew);
        if (c.id != 0)
            EXPECT_EQ(object->GetId(), c.id);
        EXPECT_EQ(LookUpObjectIdMap(object->GetId()) == object, c.registered) << c.id << " mode " << c.mode;
    }
}

TEST_F(ObjectRegistryTest, AbstractAndUnknownClassesCreateNothing) {
    EXPECT_EQ(Create(0), nullptr);   // no factory
    EXPECT_EQ(Create(130), nullptr); // a factory that gives null
    EXPECT_EQ(Create(41), nullptr);
    EXPECT_EQ(Create(77), nullptr); // not registered
    // The failed attempts left no entry behind in the map.
    EXPECT_EQ(gObjectIdMap->size(), 0u);
}

TEST_F(ObjectRegistryTest, ASecondObjectUnderAMappedIdLeavesTheFirstMapped) {
    BaseObject* first = Create(18, 200);
    // Creation still succeeds and the object carries id 200; only the map entry stays with the
    // first.
    BaseObject* second = Create(18, 200);
    EXPECT_EQ(LookUpObjectIdMap(200), first);
    // Destroying the unmapped twin must not unlist the first.
    Forget(second);
    DestroyObject(second);
    EXPECT_EQ(LookUpObjectIdMap(200), first);
}

TEST_F(ObjectRegistryTest, ObjectRefWordsResolveInPlace) {
    BaseObject* mapped = Create(18);
    // Left out of the map on purpose, so a lookup of 300 can succeed only through the store.
    BaseObject* stored = Create(18, 300, kCreateUnregistered); // only the store knows it
    store_.objects[300] = stored;

    struct Case {
        const char* what;
        uintptr_t word;
        BaseObject* expected;
        bool asksStore;
    };
    // A set low bit marks an id not resolved yet, a clear one an address or null; ids here are
    // even, so the bit is free. Id 300 becomes the word 301. Negative ids are cast to uint32_t
    // first so that widening to a 64-bit word adds no sign bits: -4000 becomes 4294963296, and
    // 4294963297 with the tag.
    const Case cases[] = {
        {"tagged 0", 1u, nullptr, false},
        {"null", 0u, nullptr, false},
        {"address", reinterpret_cast<uintptr_t>(mapped), mapped, false},
        {"mapped negative id", static_cast<uint32_t>(mapped->GetId()) | 1u, mapped, false},
        {"unmapped negative id", static_cast<uint32_t>(-4000) | 1u, nullptr, false},
        {"positive id from the store", 300u | 1u, stored, true},
        {"positive id the store lacks", 302u | 1u, nullptr, true},
    };
    for (const Case& c : cases) {
        store_.getCalls.clear();
        ObjectRef ref;
        ref.SetWord(c.word);
        EXPECT_EQ(ref.Get(), c.expected) << c.what;
        // Get writes its result back into the word: the address on success, 0 on failure. That is
        // why the second Get below has nothing left to ask.
        EXPECT_EQ(ref.Word(), reinterpret_cast<uintptr_t>(c.expected)) << c.what;
        EXPECT_EQ(!store_.getCalls.empty(), c.asksStore) << c.what;
        // Resolved (or failed) once: later reads never ask again.
        store_.getCalls.clear();
        EXPECT_EQ(ref.Get(), c.expected) << c.what;
        EXPECT_TRUE(store_.getCalls.empty()) << c.what;
    }
}

TEST_F(ObjectRegistryTest, TypedAccessRefusesAnObjectOfAnotherClass) {
    BaseObject* extended = Create(18);
    ObjectRef ref(extended);
    EXPECT_EQ(ref.GetAs<ExtendedObject>(), extended);
    // A base class of the object's class is accepted too, so the check is not for an exact match.
    EXPECT_EQ(ref.GetAs<BaseObject>(), extended);
    // Stored data may name any object; a reference of the wrong class reads as null.
    EXPECT_EQ(ref.GetAs<NamedAsset>(), nullptr);
    EXPECT_EQ(ObjectRef().GetAs<ExtendedObject>(), nullptr);
}

TEST_F(ObjectRegistryTest, ObjectRefIdOfEveryWordForm) {
    BaseObject* object = Create(18);
    EXPECT_EQ(ObjectRef().GetId(), 0);
    EXPECT_EQ(ObjectRef::FromId(512).GetId(), 512);
    // The id with its low bit set: 512 | 1 = 513.
    EXPECT_EQ(ObjectRef::FromId(512).Word(), 513u);
    EXPECT_EQ(ObjectRef(object).GetId(), object->GetId());
    EXPECT_FALSE(ObjectRef::FromId(512).IsResolved());
}

TEST_F(ObjectRegistryTest, FindObjectByIdAsksTheStoreForPositiveIdsOnly) {
    BaseObject* stored = Create(18, 400, kCreateUnregistered);
    store_.objects[400] = stored;
    BaseObject* local = Create(18);

    EXPECT_EQ(FindObjectById(400), stored);
    EXPECT_EQ(FindObjectById(0), nullptr);
    // The object is alive and mapped, yet this function does not find it; Resolve below does,
    // because it consults the map.
    EXPECT_EQ(FindObjectById(local->GetId()), nullptr); // negative ids never go to the store
    // Three lookups made one store call: neither 0 nor the negative id reached it.
    EXPECT_EQ(store_.getCalls, (std::vector<ObjectId>{400}));

    ObjectId typed = local->GetId();
    EXPECT_EQ(ObjectRef::Resolve(typed), local);
    EXPECT_EQ(ResolveObjectId(&typed), local);
    EXPECT_EQ(ObjectRef::Resolve(400), stored);
    EXPECT_EQ(ObjectRef::Resolve(0), nullptr);
}

TEST_F(ObjectRegistryTest, LockedLookupsAndLoadFromAnotherThread) {
    BaseObject* local = Create(18);
    BaseObject* stored = Create(18, 500, kCreateUnregistered);
    store_.objects[500] = stored;
    EXPECT_EQ(ObjectIdToObject(local->GetId()), local);
    // This lookup stops at the map, so the object known only to the store is not found, while
    // ObjectExistsOrLoadable also counts what the store has.
    EXPECT_EQ(ObjectIdToObject(500), nullptr);
    EXPECT_TRUE(ObjectExistsOrLoadable(local->GetId()));
    EXPECT_TRUE(ObjectExistsOrLoadable(500));
    EXPECT_FALSE(ObjectExistsOrLoadable(502));

    BaseObject* fromThread = nullptr;
    BaseObject* localFromThread = nullptr;
    std::thread worker([&] {
        fromThread = ObjectIdToObjectOrLoad(500);
        localFromThread = ObjectIdToObjectOrLoad(local->GetId());
    });
    // The join makes the worker's writes to both pointers visible here, so they need no lock.
    worker.join();
    EXPECT_EQ(fromThread, stored);
    EXPECT_EQ(localFromThread, local);
    // The mapped object was answered without a load; only 500 went to the store.
    EXPECT_EQ(store_.loadCalls, (std::vector<ObjectId>{500}));
}

TEST_F(ObjectRegistryTest, DestroyByIdTellsTheStoreEvenForAnUnknownId) {
    BaseObject* object = Create(18);
    // Copied now, because the object cannot be asked once it is destroyed.
    const ObjectId id = object->GetId();
    Forget(object);
    DestroyObjectById(id);
    EXPECT_EQ(LookUpObjectIdMap(id), nullptr);
    EXPECT_EQ(DestroyedIds(), (std::vector<ObjectId>{id}));

    DestroyObjectById(-6000);
    DestroyObjectById(id); // already gone: nothing is destroyed twice
    EXPECT_EQ(DestroyedIds().size(), 1u);
    // Three calls by id gave three store notices but one destruction: the store is told whether or
    // not the id names a live object.
    ASSERT_EQ(store_.forgetCalls.size(), 3u);
    EXPECT_EQ(store_.forgetCalls[1], std::make_pair(ObjectId(-6000), 0));
}

TEST_F(ObjectRegistryTest, TwoThreadsDestroyingTheSameIdsDestroyEachObjectOnce) {
    std::vector<ObjectId> ids;
    // Created directly and not through Create, so TearDown does not try to destroy them again.
    for (int i = 0; i < 2000; ++i)
        ids.push_back(CreateObjectOfClass(18, 0, kMemCategoryGlobalNew, kCreateRegisterLocked)->GetId());
    std::atomic<int> destroyed{0};
    // A static pointer can be used by a lambda without capturing it, which lets the callback reach
    // the local counter.
    static std::atomic<int>* counter;
    counter = &destroyed;
    // Replaces the fixture's callback, which appends to a plain vector and must not run on two
    // threads at once.
    SetObjectDestroyedCallback([](ObjectId) { counter->fetch_add(1); });
    auto destroyAll = [&] {
        for (ObjectId id : ids)
            DestroyObjectById(id);
    };
    // Both threads walk the ids in the same order, so they compete for the same objects. Exactly
    // 2000 callbacks mean none was missed and none destroyed twice.
    std::thread first(destroyAll);
    std::thread second(destroyAll);
    first.join();
    second.join();
    EXPECT_EQ(destroyed.load(), 2000);
    EXPECT_EQ(gObjectIdMap->size(), 0u);
}

TEST_F(ObjectRegistryTest, DeletingAPersistentObjectForgetsItInTheStoreFirst) {
    BaseObject* persistent = Create(18, 600);
    persistent->SetPersistent(true);
    BaseObject* transient = Create(18);
    Forget(persistent);
    Forget(transient);
    DeleteObject(persistent);
    DeleteObject(transient);
    DeleteObject(nullptr);
    // Only the persistent object was reported to the store; the transient one was destroyed
    // without a notice, and null did nothing.
    EXPECT_EQ(store_.forgetCalls, (std::vector<std::pair<ObjectId, int32_t>>{{600, 1}}));
    EXPECT_EQ(DestroyedIds().size(), 2u);
}

TEST_F(ObjectRegistryTest, ClassSearches) {
    BaseObject* e1 = Create(18);
    BaseObject* b1 = Create(40);
    BaseObject* l1 = Create(5);
    BaseObject* a1 = Create(42);
    (void)e1;

    // A search includes derived classes: 0 matches all four objects, 40 matches b1 and l1, and 130
    // only a1.
    EXPECT_EQ(CountObjectsOfClass(0), 4);
    EXPECT_EQ(CountObjectsOfClass(40), 2);
    EXPECT_EQ(CountObjectsOfClass(130), 1);
    EXPECT_EQ(CountObjectsOfClass(41), 0);

    // With no vector to fill, the call just counts.
    EXPECT_EQ(FindObjectIdsOfClass(40, nullptr, true), 2);

    // The 7 already present is kept and sorted in with the results. The new ids are negative, so
    // it ends up last, as in {-6, -4, 7}.
    std::vector<ObjectId> ids{7};
    EXPECT_EQ(FindObjectIdsOfClass(40, &ids, true), 2);
    std::vector<ObjectId> expectedIds{7, b1->GetId(), l1->GetId()};
    std::sort(expectedIds.begin(), expectedIds.end());
    EXPECT_EQ(ids, expectedIds); // the whole vector is sorted

    // Deliberately out of order: with no match the vector is not even sorted.
    std::vector<ObjectId> untouched{9, 3};
    EXPECT_EQ(FindObjectIdsOfClass(41, &untouched, true), 0);
    EXPECT_EQ(untouched, (std::vector<ObjectId>{9, 3}));

    std::vector<BaseObject*> pointers;
    EXPECT_EQ(FindObjectPointersOfClass(18, &pointers, true), 4);
    // std::less gives a total order over unrelated pointers, which the plain < operator does not
    // promise.
    EXPECT_TRUE(std::is_sorted(pointers.begin(), pointers.end(), std::less<BaseObject*>()));
    EXPECT_NE(std::find(pointers.begin(), pointers.end(), a1), pointers.end());

    std::vector<BaseObject*> unsorted;
    EXPECT_EQ(FindObjectPointersOfClass(130, &unsorted, false), 1);
    EXPECT_EQ(unsorted, (std::vector<BaseObject*>{a1}));
}

TEST_F(ObjectRegistryTest, DropLoadedIdsZeroesEveryMappedId) {
    BaseObject* a = Create(18);
    BaseObject* b = Create(18, 700);
    ObjectId ids[] = {a->GetId(), 702, b->GetId(), 0, -1, -2};
    // An id is zeroed when it is mapped, whether negative like a's or positive like 700; 702 names
    // no object and stays.
    DropLoadedIds(ids, 6);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 702);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], 0);
    EXPECT_EQ(ids[4], -1);
    EXPECT_EQ(ids[5], -2);
}

TEST_F(ObjectRegistryTest, PendingMessagesAreKeptOncePerObjectAndGoWithIt) {
    BaseObject* object = Create(18);
    BaseObject* other = Create(18);
    PendingObjectMessageList& list = PendingObjectMessages();
    // The list is shared by the whole process and may hold older entries, so the checks count from
    // this size.
    const size_t before = list.Entries().size();

    list.Add(object->GetId(), "first note");
    list.Add(object->GetId(), "second note");
    list.Add(other->GetId(), "other note");
    // Three additions make two entries: the second note for the same object is dropped and the
    // first text stays.
    ASSERT_EQ(list.Entries().size(), before + 2);
    EXPECT_EQ(list.Entries()[before].text, "first note");

    Forget(object);
    DestroyObject(object);
    ASSERT_EQ(list.Entries().size(), before + 1);
    // The destroyed object's entry is gone, so the other one has moved up into its place.
    EXPECT_EQ(list.Entries()[before].id, other->GetId());
    EXPECT_EQ(&PendingObjectMessages(), &list);
}

} // namespace

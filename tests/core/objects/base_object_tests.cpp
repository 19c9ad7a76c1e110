/*
 * Checks the life of a BaseObject: its initial state, the packing of its flag words, removal from
 * the id map on destruction, and its link to a script wrapper. The link runs through function
 * slots of the script run time, which the fixture fills with a fake handle table so that handles
 * made and freed can be counted. Class registry, slots and destroyed callback are all global, so
 * SetUp rebuilds them and TearDown undoes them around each test.
 */
#include "core/objects/base_object.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_registry.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/core/objects/test_classes.h"

namespace {

// A handle table standing in for the script run time.
struct FakeHandles {
    // Maps each handle not yet freed to its target. The target may be null, which imitates a
    // wrapper that has gone away while its handle remains.
    std::map<uint32_t, void*> live;
    std::vector<uint32_t> freed;
    std::vector<int32_t> newFlags;
    // Starts above 0 because a script handle of 0 means that there is none. It only counts up, so
    // a renewed handle differs from the one it replaces.
    uint32_t next = 10;
};
// The slots hold plain function pointers, which carry no state, so the fakes reach the running
// test's table through this pointer. The fixture owns the table.
FakeHandles* gHandles = nullptr;

// Fills both the normal and the weak slot. The flag of each call is recorded, so a test can also
// check that no handle was made at all.
uint32_t FakeHandleNew(void* object, int32_t flag) {
    gHandles->newFlags.push_back(flag);
    gHandles->live[gHandles->next] = object;
    return gHandles->next++;
}
void* FakeHandleTarget(uint32_t handle) {
    auto found = gHandles->live.find(handle);
    return found != gHandles->live.end() ? found->second : nullptr;
}
// The handle is logged before it is erased, so the log also shows a handle freed twice, which the
// map alone would hide.
void FakeHandleFree(uint32_t handle) {
    gHandles->freed.push_back(handle);
    gHandles->live.erase(handle);
}

std::vector<ObjectId>& DestroyedIds() {
    static std::vector<ObjectId> ids;
    return ids;
}

class BaseObjectTest : public testing::Test {
protected:
    void SetUp() override {
        // Cleared first, since the registry is global and may still hold classes from an earlier
        // test. Both groups of classes must be registered before BuildClassTables, which derives
        // its tables from them.
        CleanupClassTables();
        ResetClassRegistry();
        RegisterBuiltinClasses();
        InitTestClasses();
        BuildClassTables();
        gHandles = &handles_;
        // Empties all slots before four are filled, so no entry left from elsewhere is used.
        ClearScriptRuntimeEntries();
        gScriptRuntimeEntryTable.slots[kScriptSlotHandleNew] = reinterpret_cast<void*>(&FakeHandleNew);
        gScriptRuntimeEntryTable.slots[kScriptSlotHandleTarget] = reinterpret_cast<void*>(&FakeHandleTarget);
        gScriptRuntimeEntryTable.slots[kScriptSlotHandleNewWeak] = reinterpret_cast<void*>(&FakeHandleNew);
        gScriptRuntimeEntryTable.slots[kScriptSlotHandleFree] = reinterpret_cast<void*>(&FakeHandleFree);
        DestroyedIds().clear();
        // The lambda captures nothing, so the ids go to a static list, which is emptied just
        // before.
        SetObjectDestroyedCallback([](ObjectId id) { DestroyedIds().push_back(id); });
    }
    void TearDown() override {
        // The slots go before gHandles does, as the fakes dereference that pointer without a
        // check.
        ClearScriptRuntimeEntries();
        gHandles = nullptr;
        SetObjectDestroyedCallback(nullptr);
        CleanupClassTables();
        ResetClassRegistry();
    }
    // Makes an object of class 18, ExtendedObject. With the default arguments it is entered in the
    // object id map under the id that GetId() then returns.
    static BaseObject* NewObject(ObjectId id = 0, int32_t mode = kCreateRegisterLocked) {
        return CreateObjectOfClass(18, id, kMemCategoryGlobalNew, mode);
    }
    FakeHandles handles_;
};

TEST_F(BaseObjectTest, ConstructionLeavesEverythingClear) {
    BaseObject* object = CreateObjectOfClass(18, 900, kMemCategoryGrowArray, kCreateUnregistered);
    EXPECT_EQ(object->GetId(), 900);
    EXPECT_EQ(object->GetMemoryCategory(), kMemCategoryGrowArray);
    EXPECT_FALSE(object->IsPersistent());
    EXPECT_TRUE(object->IsBit13Clear());
    EXPECT_EQ(object->GetHideFlags(), 0u);
    EXPECT_EQ(object->GetExtraByte(), 0u);
    EXPECT_EQ(object->GetScriptHandle(), 0u);
    EXPECT_EQ(object->GetScriptWrapper(), nullptr);
    EXPECT_STREQ(object->GetName(), "");
    DestroyObject(object);
}

// Three fields share one word: hide flags in bits 0 to 3, the extra byte in bits 4 to 11, and the
// rest for derived classes. So 0xFFFFF000, 0xA5 shifted to 0xA50, and 0xF combine to 0xFFFFFA5F;
// the fifth bit of 0x1F is dropped.
TEST_F(BaseObjectTest, FlagAccessorsKeepTheirBitsApart) {
    BaseObject* object = NewObject();
    object->SetHideAndExtraWord(0xFFFFF000u); // bits of derived classes
    object->SetHideFlags(0x1Fu);              // only four bits are hide flags
    object->SetExtraByte(0xA5);
    EXPECT_EQ(object->GetHideFlags(), 0xFu);
    EXPECT_EQ(object->GetExtraByte(), 0xA5u);
    EXPECT_EQ(object->GetHideAndExtraWord(), 0xFFFFFA5Fu);
    object->SetHideFlags(0x5u);
    // With 0101 stored, 0110 shares one bit, so "any" holds and "all" does not; 1010 shares none.
    EXPECT_TRUE(object->HasAllHideFlags(0x5u));
    EXPECT_FALSE(object->HasAllHideFlags(0x6u));
    EXPECT_TRUE(object->HasAnyHideFlag(0x6u));
    EXPECT_FALSE(object->HasAnyHideFlag(0xAu));

    object->SetPersistent(true);
    object->SetFlags(object->GetFlags() | BaseObject::kFlagBit13);
    EXPECT_TRUE(object->IsPersistent());
    EXPECT_FALSE(object->IsBit13Clear());
    object->SetPersistent(false);
    // Compares the whole flags word, so clearing the persistent bit must leave bit 13 and nothing
    // else.
    EXPECT_EQ(object->GetFlags(), BaseObject::kFlagBit13);
    DestroyObject(object);
}

// Destroys an object that was never mapped, one taken out of the map by hand, and a mapped one.
// Only the last may shrink the map, but the callback runs for all three, even with id 0.
TEST_F(BaseObjectTest, DestructionErasesTheIdAndCallsTheCallbackForAnyId) {
    BaseObject* mapped = NewObject();
    const ObjectId id = mapped->GetId();
    BaseObject* unmapped = NewObject(950, kCreateUnregistered);
    BaseObject* noId = CreateObjectOfClass(18, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
    LockObjects();
    // Erased while the object still has its id, which is the key; setting the id to 0 first would
    // leave the entry behind.
    EraseFromObjectIdMap(noId->GetId());
    UnlockObjects();
    noId->SetId(0);
    const size_t mapSize = gObjectIdMap->size();

    DestroyObjectLocked(unmapped);
    DestroyObjectLocked(noId);
    EXPECT_EQ(gObjectIdMap->size(), mapSize);
    DestroyObjectLocked(mapped);
    EXPECT_EQ(gObjectIdMap->size(), mapSize - 1);
    EXPECT_EQ(LookUpObjectIdMap(id), nullptr);
    EXPECT_EQ(DestroyedIds(), (std::vector<ObjectId>{950, 0, id}));
}

TEST_F(BaseObjectTest, BindingAnotherWrapperReleasesTheFirst) {
    BaseObject* object = NewObject();
    ScriptWrapper first{};
    ScriptWrapper second{};
    object->BindScriptWrapper(&first);
    const uint32_t firstHandle = object->GetScriptHandle();
    EXPECT_NE(firstHandle, 0u);
    EXPECT_EQ(first.boundObject, object);
    EXPECT_EQ(handles_.newFlags, (std::vector<int32_t>{1}));

    // An object has at most one wrapper, so this bind must free the first handle and clear the
    // first wrapper's back pointer before the second takes over.
    object->BindScriptWrapper(&second);
    EXPECT_EQ(first.boundObject, nullptr) << "the old wrapper no longer points back";
    EXPECT_EQ(handles_.freed, (std::vector<uint32_t>{firstHandle}));
    EXPECT_EQ(object->GetScriptWrapper(), &second);
    EXPECT_EQ(second.boundObject, object);

    object->BindScriptWrapper(nullptr);
    EXPECT_EQ(second.boundObject, nullptr);
    EXPECT_EQ(object->GetScriptHandle(), 0u);
    EXPECT_EQ(object->GetScriptWrapper(), nullptr);
    EXPECT_TRUE(handles_.live.empty());
    DestroyObject(object);
}

// The wrapper outlives the object here. If destruction left boundObject set, it would point to
// freed memory.
TEST_F(BaseObjectTest, DestructionUnbindsTheWrapper) {
    BaseObject* object = NewObject();
    ScriptWrapper wrapper{};
    object->BindScriptWrapper(&wrapper);
    DestroyObject(object);
    EXPECT_EQ(wrapper.boundObject, nullptr);
    EXPECT_TRUE(handles_.live.empty());
}

// Renewing swaps the handle for a new one to the same target, but drops the cached wrapper and its
// back pointer. Rebinding then reads the target from the handle and restores both links. One live
// handle after each step shows that the old one was freed.
TEST_F(BaseObjectTest, RenewAndRebindKeepTheSameTarget) {
    BaseObject* object = NewObject();
    EXPECT_FALSE(object->RebindScriptWrapper()) << "no handle";
    object->RenewScriptHandle(); // no handle: nothing happens
    EXPECT_TRUE(handles_.newFlags.empty());

    ScriptWrapper wrapper{};
    object->BindScriptWrapper(&wrapper);
    const uint32_t bound = object->GetScriptHandle();
    object->RenewScriptHandle();
    EXPECT_NE(object->GetScriptHandle(), bound);
    EXPECT_NE(object->GetScriptHandle(), 0u);
    EXPECT_EQ(object->GetScriptWrapper(), nullptr);
    EXPECT_EQ(wrapper.boundObject, nullptr);
    EXPECT_EQ(FakeHandleTarget(object->GetScriptHandle()), &wrapper);
    EXPECT_EQ(handles_.live.size(), 1u);

    EXPECT_TRUE(object->RebindScriptWrapper());
    EXPECT_EQ(object->GetScriptWrapper(), &wrapper);
    EXPECT_EQ(wrapper.boundObject, object);
    EXPECT_EQ(handles_.live.size(), 1u);

    // A handle whose target is gone: released, nothing bound.
    object->BindScriptWrapper(nullptr);
    object->BindScriptWrapper(&wrapper);
    // Keeps the handle alive but removes its target, so rebinding finds nothing, returns false and
    // leaves the object with handle 0.
    handles_.live[object->GetScriptHandle()] = nullptr;
    object->RenewScriptHandle();
    EXPECT_FALSE(object->RebindScriptWrapper());
    EXPECT_EQ(object->GetScriptHandle(), 0u);
    DestroyObject(object);
}

TEST_F(BaseObjectTest, InScriptCallFlag) {
    EXPECT_FALSE(IsInScriptCall());
    SetInScriptCall(true);
    EXPECT_TRUE(IsInScriptCall());
    // Also restores the global flag for the tests that follow.
    SetInScriptCall(false);
    EXPECT_FALSE(IsInScriptCall());
}

TEST_F(BaseObjectTest, NamedAssetKeepsItsName) {
    BaseObject* object = CreateObjectOfClass(42, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetName(), "");
    object->SetName("Walk cycle");
    EXPECT_STREQ(object->GetName(), "Walk cycle");
    // Kept to compare addresses: if setting an equal name keeps the same pointer, the text was not
    // stored anew.
    const char* text = object->GetName();
    object->SetName("Walk cycle");
    EXPECT_EQ(object->GetName(), text) << "the same name is not assigned again";
    object->SetName(nullptr);
    EXPECT_STREQ(object->GetName(), "");
    EXPECT_TRUE(IsDerivedFrom(object->GetTypeId(), NamedAsset::kTypeId));
    EXPECT_EQ(GetClassName(object), "RegTestAsset");
    DestroyObject(object);
}

TEST_F(BaseObjectTest, ClassStatics) {
    EXPECT_EQ(BaseObject::StaticTypeId(), 0);
    EXPECT_EQ(ExtendedObject::StaticTypeId(), 18);
    EXPECT_EQ(NamedAsset::StaticTypeId(), 130);
    EXPECT_STREQ(ExtendedObject::StaticClassName(), "ExtendedObject");
    EXPECT_EQ(GetClassName(130), NamedAsset::StaticClassName());
    // IsClassRegistered returns the class record, or null when there is none, so its fields can be
    // read directly.
    EXPECT_TRUE(IsClassRegistered(130)->isAbstract);
    EXPECT_FALSE(IsClassRegistered(18)->isAbstract);
    EXPECT_TRUE(IsClassRegistered(0)->isAbstract);
    EXPECT_EQ(IsClassRegistered(0)->factory, nullptr);
}

} // namespace

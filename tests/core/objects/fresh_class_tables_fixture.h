#pragma once
// A fixture for tests of stored objects: each test starts with class tables built afresh from the
// built-in classes and the test's own (InitTestClass), and every object still alive at its end is
// destroyed before the tables go.

#include <vector>

#include <gtest/gtest.h>

#include "core/objects/base_object.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/asset_store.h"

template <TypeId (*InitTestClass)()> class FreshClassTablesTest : public testing::Test {
protected:
    void SetUp() override {
        CleanupClassTables();
        ResetClassRegistry();
        RegisterBuiltinClasses();
        InitTestClass();
        BuildClassTables();
    }
    void TearDown() override {
        SetCurrentObjectStore(nullptr);
        std::vector<BaseObject*> live;
        FindObjectPointersOfClass(0, &live, false);
        for (BaseObject* object : live)
            DestroyObject(object);
        CleanupClassTables();
        ResetClassRegistry();
    }

    template <class T> static T* New() {
        return static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
};

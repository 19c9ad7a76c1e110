#pragma once
// A fixture for tests of engine code that calls scripts on entities: every built-in class
// registered (once per program), the start-up managers made and the script run time bound
// in-process for each test, and helpers that make entities, ScriptCode assets and script
// components. Every object is destroyed after each test.

#include <gtest/gtest.h>

#include "core/entities/scene_entity.h"
#include "core/scripting/script_code.h"
#include "core/scripting/script_component.h"
#include "tests/support/script_runtime_in_process.h"

class ScriptSceneTest : public ::testing::Test {
public:
    // A registered object of the class.
    static BaseObject* NewObject(TypeId typeId);

protected:
    void SetUp() override;
    void TearDown() override;

    // A registered, active entity with that name.
    SceneEntity* NewEntity(const char* name);
    ScriptCode* NewScriptCode(const char* nameSpace, const char* className);
    // A script component naming the code (or none), appended to the entity (which starts it).
    ScriptComponent* AddScriptComponent(SceneEntity* entity, ScriptCode* code);
    template <class T> T* AddComponent(SceneEntity* entity) {
        T* component = static_cast<T*>(NewObject(T::kTypeId));
        entity->AddComponent(component);
        return component;
    }

    ScopedInProcessScriptRuntime runtime_;
};

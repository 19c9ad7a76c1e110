/*
 * Prepares class tables once per program and start-up managers once per test, then builds
 * entities, script assets and components through NewObject. The run time is bound by the fixture's
 * member before SetUp runs and unbound after TearDown.
 */
#include "tests/support/script_scene.h"

#include <vector>

#include "core/managers/manager_table.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "tests/support/live_objects.h"

namespace {

// The static flag outlives each fixture, so later tests reuse the tables. The message table is
// initialised before the post-init callbacks run and built after them.
void BuildClassTablesOnce() {
    static bool built = false;
    if (built)
        return;
    built = true;
    RegisterBuiltinClasses();
    BuildClassTables();
    MessageDispatchTable& table = MessageDispatchTable::Global();
    table.Initialize();
    RunPostInitCallbacks();
    table.Build();
    ResolveManagerTableTypeIds();
}

} // namespace

void ScriptSceneTest::SetUp() {
    BuildClassTablesOnce();
    // The teardown of the test before destroyed every object, the start-up managers among them.
    CreateStartupManagers();
    // Binding happened in the member's constructor, so its failure is reported here, and the fatal
    // assertion keeps the test body from running.
    ASSERT_TRUE(runtime_.bound());
}

void ScriptSceneTest::TearDown() {
    // The objects go while the run time is still bound, because runtime_ is destroyed only after
    // this returns.
    DestroyEveryLiveObject();
}

BaseObject* ScriptSceneTest::NewObject(TypeId typeId) {
    return CreateObjectOfClass(typeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
}

SceneEntity* ScriptSceneTest::NewEntity(const char* name) {
    auto* entity = static_cast<SceneEntity*>(NewObject(SceneEntity::kTypeId));
    entity->SetName(name);
    entity->SetActive(true);
    return entity;
}

ScriptCode* ScriptSceneTest::NewScriptCode(const char* nameSpace, const char* className) {
    auto* code = static_cast<ScriptCode*>(NewObject(ScriptCode::kTypeId));
    code->SetClass(nameSpace, className);
    return code;
}

ScriptComponent* ScriptSceneTest::AddScriptComponent(SceneEntity* entity, ScriptCode* code) {
    // The script is set before the component is added, because adding it starts it.
    auto* component = static_cast<ScriptComponent*>(NewObject(ScriptComponent::kTypeId));
    component->SetScript(code);
    entity->AddComponent(component);
    return component;
}

// The renderer's visibility: its watchers and their events, watchers and renderers that change or
// go away while an event is told, the culling of its world bounds and its class and stored form.

#include "services/render_core/renderer_component.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"
#include "tests/support/log_capture.h"

namespace {

class ClassEnvironment : public testing::Environment {
public:
    // Runs once before the first test of the program. The order matters: class records are
    // registered first, the class tables are built from them next, and the message table is set up
    // last. The tests here create objects by type id and look classes up by id and by name, which
    // needs all of this in place.
    void SetUp() override {
        RegisterBuiltinClasses();
        BuildClassTables();
        MessageDispatchTable& table = MessageDispatchTable::Global();
        table.Initialize();
        table.Build();
    }
};

// The variable exists only so that the call runs during static initialisation, before the tests
// are started. GoogleTest takes ownership of the environment, so it must not be deleted here.
const testing::Environment* const gClasses = testing::AddGlobalTestEnvironment(new ClassEnvironment);

// One watcher: what it was told (with the flag as it read it then), and what it does when told.
struct Watcher {
    struct Told {
        RendererComponent* renderer;
        int32_t event;
        bool flag;
        // Lets a test compare the whole history at once: renderer, event, flag and order must all
        // match.
        bool operator==(const Told& o) const {
            return renderer == o.renderer && event == o.event && flag == o.flag;
        }
    };
    std::vector<Told> told;
    // Empty by default. A test sets it to make the watcher change the renderer's list, or destroy
    // the renderer, from inside the event.
    std::function<void(RendererComponent*, int32_t)> action;

    // The event sequence alone, for tests where the renderer and the flag add nothing.
    std::vector<int32_t> Events() const {
        std::vector<int32_t> events;
        for (const Told& t : told)
            events.push_back(t.event);
        return events;
    }
};

// The one callback behind all the watchers. They differ only in the user pointer, so a
// registration is known by the pair of callback and user.
void OnVisibility(void* user, RendererComponent* renderer, int32_t event) {
    Watcher* watcher = static_cast<Watcher*>(user);
    // Recorded before the action runs. If the action sets off a further event, that one lands
    // after this one in the history, so the order shows the nesting.
    watcher->told.push_back(Watcher::Told{renderer, event, RendererVisibleFlag(renderer)});
    if (watcher->action)
        watcher->action(renderer, event);
}

// ASSERT_TRUE leaves only this helper when it fails. The test is marked as failed but carries on
// after the call.
void Watch(RendererComponent* renderer, Watcher& watcher) {
    ASSERT_TRUE(RendererAddVisibilityCallback(renderer, &OnVisibility, &watcher));
}

// The box [-10, 10] on every axis.
void SetBoxVolume() {
    ViewPlane planes[6];
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // Two planes per axis with opposite normals: axis 1, side 1 fills planes[3] with
            // normal y = -1. The nested conditional yields the component itself, so it can be
            // assigned to. The other two components keep what ViewPlane starts them with.
            ViewPlane& plane = planes[axis * 2 + side];
            (axis == 0   ? plane.normal.x
             : axis == 1 ? plane.normal.y
                         : plane.normal.z) = side == 0 ? 1.0f : -1.0f;
            plane.distance = 10.0f;
        }
    }
    ASSERT_TRUE(CullingRegistry::Instance().SetViewVolume(planes, 6));
}

class RendererTest : public testing::Test {
protected:
    // The registry is one object for the whole program, so a volume set by an earlier test would
    // otherwise decide visibility in this one.
    void SetUp() override { CullingRegistry::Instance().ClearViewVolume(); }
    void TearDown() override {
        // The pointers are gathered before the first object is destroyed, so the search is
        // finished by the time the set of live objects changes. Watchers still registered are told
        // kRendererGoingAway from this loop.
        std::vector<BaseObject*> live;
        FindObjectPointersOfClass(0, &live, false);
        for (BaseObject* object : live)
            DestroyObject(object);
        // Checked after each test of this fixture, so every way a test enables, disables or
        // destroys a renderer is also a test that its registration gets unlinked.
        EXPECT_TRUE(CullingRegistry::Instance().IsEmpty()) << "destroyed renderers leave the registry";
        CullingRegistry::Instance().ClearViewVolume();
    }

    // The factory returns a base pointer. The cast is right only because the object is made from
    // T's own type id.
    template <class T> T* New() {
        return static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
    // An entity with a transform and a renderer of unit extent at its origin.
    RendererComponent* NewRenderer(bool active = true) {
        // Kept in the fixture so that a test can reach the transform or switch the entity off. A
        // second call replaces it.
        entity = New<SceneEntity>();
        entity->AddComponent(New<TransformComponent>());
        auto* renderer = New<RendererComponent>();
        renderer->SetLocalBounds(CenterExtentBounds(Vector3(), Vector3(1, 1, 1)));
        entity->AddComponent(renderer);
        // Activation comes last, when the transform and the renderer are both attached. Tests that
        // pass false call SetVisible themselves, without the registry's Update changing the flag.
        if (active)
            entity->SetActive(true);
        return renderer;
    }

    SceneEntity* entity = nullptr;
    // Fixture members: watchers outlive every renderer, which tells them it goes away in TearDown.
    Watcher a, b, c, d;
};

// The class record is checked by id and by name. The stored form is then checked against a plain
// EnableableComponent, so the test does not spell out the base class's bytes.
TEST_F(RendererTest, IsARegisteredComponentClassThatStoresTheEnableableFieldsAndItsMaterials) {
    const ClassRecord* record = IsClassRegistered(RendererComponent::kTypeId);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->typeId, 25);
    EXPECT_EQ(record->name, "RendererComponent");
    EXPECT_FALSE(record->isAbstract);
    EXPECT_EQ(GetBaseTypeId(25), EnableableComponent::kTypeId);
    EXPECT_EQ(FindTypeIdByName("RendererComponent"), 25);

    auto* renderer = New<RendererComponent>();
    auto* plain = New<EnableableComponent>();
    // Both components get the same enabled state and neither has an entity, so their shared fields
    // must write the same bytes.
    renderer->SetEnabled(false);
    plain->SetEnabled(false);
    // Bounds and visibility are moved away from their starting values. If either were stored, the
    // bytes would differ from the expected ones.
    renderer->SetLocalBounds(CenterExtentBounds(Vector3(1, 2, 3), Vector3(4, 5, 6)));
    renderer->SetVisible(true);
    auto write = [](BaseObject* object) {
        BufferedWriter writer;
        writer.OpenMemory(64);
        NativeWritePass pass(writer);
        object->VisitFields(pass);
        return writer.TakeData();
    };
    std::vector<uint8_t> expected = write(plain);
    // A new stored field in RendererComponent changes this expectation: today the form is the
    // base's bytes followed by the material list.
    expected.insert(expected.end(), 4, 0); // an empty material list: its count
    EXPECT_EQ(write(renderer), expected) << "bounds and visibility are run-time state";
}

TEST_F(RendererTest, EveryWatcherIsToldEachChangeOnce) {
    RendererComponent* renderer = NewRenderer(false);
    Watch(renderer, a);
    Watch(renderer, b);
    Watch(renderer, a); // a repeated pair is one watcher

    // Three calls but two changes: the second SetVisible(true) finds the flag already set and
    // tells nobody.
    renderer->SetVisible(true);
    renderer->SetVisible(true);
    renderer->SetVisible(false);
    const std::vector<Watcher::Told> expected = {{renderer, kRendererBecameVisible, true},
                                                 {renderer, kRendererBecameInvisible, false}};
    EXPECT_EQ(a.told, expected) << "the flag is already set when the watchers are told";
    EXPECT_EQ(b.told, expected);

    // One remove is enough although the pair was added twice, and the second remove finds nothing
    // and answers false.
    EXPECT_TRUE(RendererRemoveVisibilityCallback(renderer, &OnVisibility, &a));
    EXPECT_FALSE(RendererRemoveVisibilityCallback(renderer, &OnVisibility, &a));
    EXPECT_FALSE(renderer->HasVisibilityCallback(&OnVisibility, &a));
    // The third change reaches b alone: a stays at two events while b goes to three.
    renderer->SetVisible(true);
    EXPECT_EQ(a.told.size(), 2u);
    EXPECT_EQ(b.told.size(), 3u);
}

// Watchers are told in the order they were added, so a, b and c take their turns while the list
// changes under the loop. The loop must neither skip b when a removes itself, nor call the removed
// c, nor reach the new d.
TEST_F(RendererTest, WatchersMayRemoveThemselvesOrOthersAndAddNewOnesWhileTold) {
    RendererComponent* renderer = NewRenderer(false);
    a.action = [&](RendererComponent* r, int32_t) { RendererRemoveVisibilityCallback(r, &OnVisibility, &a); };
    b.action = [&](RendererComponent* r, int32_t) {
        RendererRemoveVisibilityCallback(r, &OnVisibility, &c);
        RendererAddVisibilityCallback(r, &OnVisibility, &d);
    };
    Watch(renderer, a);
    Watch(renderer, b);
    Watch(renderer, c);

    renderer->SetVisible(true);
    EXPECT_EQ(a.Events(), std::vector<int32_t>{kRendererBecameVisible});
    EXPECT_EQ(b.Events(), std::vector<int32_t>{kRendererBecameVisible});
    EXPECT_TRUE(c.told.empty()) << "removed before its turn";
    EXPECT_TRUE(d.told.empty()) << "added during the event: told from the next one on";

    // Without its action b leaves the list alone, so the second event shows exactly what the first
    // one left behind: b and d.
    b.action = nullptr;
    renderer->SetVisible(false);
    EXPECT_EQ(a.told.size(), 1u);
    EXPECT_EQ(b.Events(), (std::vector<int32_t>{kRendererBecameVisible, kRendererBecameInvisible}));
    EXPECT_TRUE(c.told.empty());
    EXPECT_EQ(d.Events(), std::vector<int32_t>{kRendererBecameInvisible});
}

TEST_F(RendererTest, DestructionTellsEveryRemainingWatcherOnce) {
    RendererComponent* renderer = NewRenderer();
    Watch(renderer, a);
    Watch(renderer, b);
    // The watcher removes itself during the farewell event, and b, which follows it, must still be
    // told.
    a.action = [&](RendererComponent* r, int32_t) { RendererRemoveVisibilityCallback(r, &OnVisibility, &a); };

    DestroyObject(renderer);
    EXPECT_EQ(a.Events(), std::vector<int32_t>{kRendererGoingAway});
    EXPECT_EQ(b.Events(), std::vector<int32_t>{kRendererGoingAway});
    // Only the pointer value is compared. The renderer is destroyed by now and must not be
    // dereferenced.
    EXPECT_EQ(b.told[0].renderer, renderer);
    CullingRegistry::Instance().Update(); // nothing of the renderer is left to test
}

TEST_F(RendererTest, AWatcherThatDestroysTheRendererEndsTheEventInProgress) {
    RendererComponent* renderer = NewRenderer(false);
    Watch(renderer, a);
    Watch(renderer, b);
    // The event is checked because DestroyObject calls this same action again with
    // kRendererGoingAway. Without the check it would destroy the renderer a second time from
    // inside its own destruction.
    a.action = [&](RendererComponent* r, int32_t event) {
        if (event == kRendererBecameVisible)
            DestroyObject(r);
    };

    // Control nests here: SetVisible tells a, a destroys the renderer, and that tells a and b it
    // is going away. Back in SetVisible, the loop has to stop without touching the renderer or
    // telling b that it became visible.
    renderer->SetVisible(true);
    EXPECT_EQ(a.Events(), (std::vector<int32_t>{kRendererBecameVisible, kRendererGoingAway}));
    EXPECT_EQ(b.Events(), std::vector<int32_t>{kRendererGoingAway}) << "not told of a renderer already gone";
}

TEST_F(RendererTest, TheRegistryTestsTheBoundsWhereTheTransformPutsThem) {
    RendererComponent* renderer = NewRenderer();
    Watch(renderer, a);
    TransformComponent* transform = entity->GetTransform();
    SetBoxVolume();

    // One setting of transform and local bounds, with the flag expected after the next Update. The
    // steps run on one renderer, so each starts from the flag the previous one left.
    struct Step {
        const char* name;
        Vector3 position;
        Vector3 scale;
        CenterExtentBounds local;
        bool visible;
    };
    // With unit extents, x = 100 covers 99 to 101, outside the box, and x = 5 covers 4 to 6,
    // inside. A local centre of y = 12 covers 11 to 13, just outside. Scaled by 0.5 it has centre
    // 6 and extent 0.5, so it covers 5.5 to 6.5 and is back in view.
    const Step steps[] = {
        {"far along x", Vector3(100, 0, 0), Vector3(1, 1, 1), CenterExtentBounds(Vector3(), Vector3(1, 1, 1)),
         false},
        {"moved into view", Vector3(5, 0, 0), Vector3(1, 1, 1),
         CenterExtentBounds(Vector3(), Vector3(1, 1, 1)), true},
        {"local bounds beyond the volume", Vector3(0, 0, 0), Vector3(1, 1, 1),
         CenterExtentBounds(Vector3(0, 12, 0), Vector3(1, 1, 1)), false},
        {"scaled back into view", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f),
         CenterExtentBounds(Vector3(0, 12, 0), Vector3(1, 1, 1)), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        transform->SetLocalPosition(step.position);
        transform->SetLocalScale(step.scale);
        renderer->SetLocalBounds(step.local);
        // The flag is read only after Update, which tests the bounds where the transform places
        // them at that moment.
        CullingRegistry::Instance().Update();
        EXPECT_EQ(RendererVisibleFlag(renderer), step.visible);
    }
    // Four steps give three events: the renderer starts invisible, so being found out of view in
    // the first step changes nothing.
    EXPECT_EQ(a.Events(), (std::vector<int32_t>{kRendererBecameVisible, kRendererBecameInvisible,
                                                kRendererBecameVisible}))
        << "the first answer matched the flag and was no change";
}

TEST_F(RendererTest, ARendererOutOfServiceIsInvisibleAndNotTested) {
    RendererComponent* renderer = NewRenderer();
    EXPECT_TRUE(renderer->GetCullingRegistration().IsLinked());
    // This first change to visible comes before the watcher is added, so it is missing from the
    // events expected at the end.
    CullingRegistry::Instance().Update();
    ASSERT_TRUE(renderer->IsVisible()) << "no view volume: everything is in view";
    Watch(renderer, a);

    // Disabling clears the flag and unlinks the registration at once, with no Update in between.
    // The Update that follows must not bring the flag back, even though everything is in view
    // without a volume.
    renderer->SetEnabled(false);
    EXPECT_FALSE(renderer->IsVisible());
    EXPECT_FALSE(renderer->GetCullingRegistration().IsLinked());
    CullingRegistry::Instance().Update();
    EXPECT_FALSE(renderer->IsVisible());

    renderer->SetEnabled(true);
    CullingRegistry::Instance().Update();
    EXPECT_TRUE(renderer->IsVisible());
    // Switching off the entity has the same effect as disabling the component: the flag drops
    // without an Update.
    entity->SetActive(false);
    EXPECT_FALSE(renderer->IsVisible());
    EXPECT_EQ(a.Events(), (std::vector<int32_t>{kRendererBecameInvisible, kRendererBecameVisible,
                                                kRendererBecameInvisible}));
}

TEST_F(RendererTest, MissingRenderersAndCallbacksAreRefused) {
    RendererComponent* renderer = NewRenderer(false);
    LogCapture capture;
    EXPECT_FALSE(RendererAddVisibilityCallback(nullptr, &OnVisibility, &a));
    EXPECT_FALSE(RendererAddVisibilityCallback(renderer, nullptr, &a));
    EXPECT_FALSE(RendererRemoveVisibilityCallback(nullptr, &OnVisibility, &a));
    EXPECT_FALSE(RendererRemoveVisibilityCallback(renderer, nullptr, &a));
    EXPECT_FALSE(RendererVisibleFlag(nullptr));
    // Five refused calls leave two reports, one for each failed add. The second names the renderer
    // by id, since there the renderer exists and only the callback is missing.
    const std::vector<CapturedLog> reports = capture.Entries();
    ASSERT_EQ(reports.size(), 2u) << "the adds are reported, the removes answer false";
    EXPECT_EQ(reports[0].mode, kLogModeError);
    EXPECT_EQ(reports[1].mode, kLogModeError);
    EXPECT_EQ(reports[1].objectId, renderer->GetId());
}

} // namespace

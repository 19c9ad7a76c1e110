// The culling registry: the view volume test, answers told on change only, and clients that
// leave, are destroyed or join while the registry tells them.

#include "services/render_core/culling_registry.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

// Stands in for a component: it supplies bounds, keeps every answer it was told in order, and can
// run a hook while being told. The registry sees it as an untyped pointer with a table of calls,
// so no base class is needed.
class FakeClient final {
public:
    explicit FakeClient(const CenterExtentBounds& b = CenterExtentBounds()) : bounds(b) {}

    static const CullingClientCalls kCalls;
    void OnCullingVisibility(bool visible) {
        // The answer is recorded before the hook runs, so it is on the list whatever the hook does
        // to the registry.
        told.push_back(visible);
        if (onTold)
            onTold(visible);
    }

    CenterExtentBounds bounds;
    CullingRegistration registration;
    std::vector<bool> told;
    std::function<void(bool)> onTold;
};

// The casts are valid because Join passes a FakeClient pointer. The bounds are copied out on
// request, so the registry can see a client that has moved.
const CullingClientCalls FakeClient::kCalls = {
    [](void* client, CenterExtentBounds& out) { out = static_cast<FakeClient*>(client)->bounds; },
    [](void* client, bool visible) { static_cast<FakeClient*>(client)->OnCullingVisibility(visible); },
};

// Joins the client to the registry the way a component does.
void Join(CullingRegistry& registry, FakeClient* client) {
    registry.Add(client->registration, client, FakeClient::kCalls);
}

// The box [-10, 10] on every axis as six planes facing inwards.
std::vector<ViewPlane> BoxVolume() {
    std::vector<ViewPlane> planes;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            ViewPlane plane;
            (axis == 0 ? plane.normal.x : axis == 1 ? plane.normal.y : plane.normal.z) = sign;
            // A point is inside a plane when its dot product with the normal plus the distance is
            // not negative. The normal +x with 10 keeps x >= -10, and -x with 10 keeps x <= 10.
            plane.distance = 10.0f;
            planes.push_back(plane);
        }
    }
    return planes;
}

// The extent is half the box's size on each axis, so Box(11, 0, 0, 1) spans x from 10 to 12.
CenterExtentBounds Box(float x, float y, float z, float extent) {
    return CenterExtentBounds(Vector3(x, y, z), Vector3(extent, extent, extent));
}

TEST(CullingRegistry, BoundsMeetTheVolumeUnlessOnePlaneHasThemWhollyOutside) {
    struct Case {
        const char* name;
        CenterExtentBounds bounds;
        bool meets;
    };
    // The limits are tried along x, where the face lies at 10. A box at 10.5 reaches in to 9.5,
    // one at 11 touches at exactly 10 and still counts, and one at 11.01 stops at 10.01 and does
    // not. The box with extent 100 meets the volume although its centre and corners alone would
    // not prove it: no plane has all of it outside.
    const Case cases[] = {
        {"inside", Box(0, 0, 0, 1), true},
        {"a point inside", Box(9, -9, 9, 0), true},
        {"outside along x", Box(20, 0, 0, 1), false},
        {"outside along negative z", Box(0, 0, -12, 1), false},
        {"straddling a face", Box(10.5f, 0, 0, 1), true},
        {"touching a face from outside", Box(11, 0, 0, 1), true},
        {"just beyond a face", Box(11.01f, 0, 0, 1), false},
        {"larger than the volume", Box(0, 0, 0, 100), true},
        {"beside a corner, outside one plane only", Box(12, 12, 0, 1.5f), false},
    };
    CullingRegistry registry;
    const std::vector<ViewPlane> planes = BoxVolume();
    ASSERT_TRUE(registry.SetViewVolume(planes.data(), static_cast<int32_t>(planes.size())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry.MeetsViewVolume(c.bounds), c.meets);
    }
    registry.ClearViewVolume();
    EXPECT_TRUE(registry.MeetsViewVolume(Box(1e6f, 0, 0, 1))) << "no volume: everything is in view";
}

TEST(CullingRegistry, ClientsAreToldOnceAndThenOnlyWhenTheAnswerChanges) {
    CullingRegistry registry;
    FakeClient near(Box(0, 0, 0, 1));
    FakeClient far(Box(50, 0, 0, 1));
    Join(registry, &near);
    Join(registry, &far);

    registry.Update();
    // The first answer is told even though being visible is no change the client could notice.
    EXPECT_EQ(near.told, std::vector<bool>{true}) << "without a volume everything is in view";
    EXPECT_EQ(far.told, std::vector<bool>{true});
    registry.Update();
    EXPECT_EQ(near.told.size(), 1u) << "an unchanged answer is not told again";

    const std::vector<ViewPlane> planes = BoxVolume();
    ASSERT_TRUE(registry.SetViewVolume(planes.data(), 6));
    registry.Update();
    EXPECT_EQ(near.told, std::vector<bool>{true});
    // Setting the volume tells nobody; the next Update does. Only "far" hears of it, since the
    // answer for "near" is still true.
    EXPECT_EQ(far.told, (std::vector<bool>{true, false}));

    // Nothing is announced to the registry here. Update asks for the bounds again each time and
    // finds the move by itself.
    far.bounds = Box(5, 0, 0, 1); // moved into view
    registry.Update();
    EXPECT_EQ(far.told, (std::vector<bool>{true, false, true}));

    // Joining again starts afresh: the answer is told at the next test even when unchanged.
    Join(registry, &near);
    registry.Update();
    EXPECT_EQ(near.told, (std::vector<bool>{true, true}));
}

TEST(CullingRegistry, UnlinkedAndDestroyedClientsAreNotTestedAgain) {
    CullingRegistry registry;
    FakeClient kept;
    FakeClient left;
    auto destroyed = std::make_unique<FakeClient>();
    Join(registry, &kept);
    Join(registry, &left);
    Join(registry, destroyed.get());
    left.registration.Unlink();
    EXPECT_FALSE(left.registration.IsLinked());
    destroyed.reset(); // its record unlinks it

    registry.Update();
    EXPECT_EQ(kept.told.size(), 1u);
    EXPECT_TRUE(left.told.empty());
    // This walk has no check of its own; it must get through without reaching the destroyed
    // client.
    registry.Update();
}

TEST(CullingRegistry, ClientsMayChangeTheRegistryWhileTheyAreTold) {
    CullingRegistry registry;
    FakeClient leavesItself;
    FakeClient destroysNext;
    auto victim = std::make_unique<FakeClient>();
    FakeClient bringsNew;
    FakeClient latecomer;
    FakeClient last;
    // The joining order matters: the victim stands right behind the client that destroys it, so a
    // walk in that order loses the very client it would visit next. "last" comes at the end to
    // show that the walk got past all three changes.
    for (FakeClient* c : {&leavesItself, &destroysNext, victim.get(), &bringsNew, &last})
        Join(registry, c);
    leavesItself.onTold = [&](bool) { leavesItself.registration.Unlink(); };
    destroysNext.onTold = [&](bool) { victim.reset(); };
    bringsNew.onTold = [&](bool) { Join(registry, &latecomer); };

    registry.Update();
    EXPECT_EQ(leavesItself.told.size(), 1u);
    EXPECT_FALSE(leavesItself.registration.IsLinked());
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(latecomer.told.empty()) << "a client that joins during the walk is tested next time";
    EXPECT_EQ(last.told.size(), 1u) << "the rest of the walk is intact";

    // The answers for the earlier clients are unchanged, so their hooks do not run again. That
    // keeps "latecomer" from being joined a second time, and it is told exactly once.
    registry.Update();
    EXPECT_EQ(leavesItself.told.size(), 1u);
    EXPECT_EQ(latecomer.told, std::vector<bool>{true});
}

TEST(CullingRegistry, AVolumeItCannotHoldIsRefusedAndTheOldOneKept) {
    CullingRegistry registry;
    std::vector<ViewPlane> planes = BoxVolume();
    ASSERT_TRUE(registry.SetViewVolume(planes.data(), 6));
    // Six planes were accepted, and the seventh, a copy of the first, is one more than the
    // registry takes.
    planes.push_back(planes[0]);

    LogCapture capture;
    EXPECT_FALSE(registry.SetViewVolume(planes.data(), 7));
    EXPECT_FALSE(registry.SetViewVolume(nullptr, 2));
    EXPECT_FALSE(registry.SetViewVolume(planes.data(), -1));
    // One report for each refusal: too many planes, a null array with a count, and a negative
    // count.
    EXPECT_EQ(capture.Count(), 3u);
    for (const CapturedLog& report : capture.Entries())
        EXPECT_EQ(report.mode, kLogModeError);
    EXPECT_EQ(registry.GetViewPlaneCount(), 6);
    // Shows that the old volume still works and not just that its count remains; without a volume
    // this box would be in view.
    EXPECT_FALSE(registry.MeetsViewVolume(Box(50, 0, 0, 1)));
}

TEST(CullingRegistry, DestroyingTheRegistryReleasesItsClients) {
    // Declared outside the block so that it outlives the registry. The registry has to clear the
    // registration when it goes, or the client's own destructor would later unlink from a list
    // that no longer exists.
    FakeClient client;
    {
        CullingRegistry registry;
        Join(registry, &client);
        EXPECT_TRUE(client.registration.IsLinked());
    }
    EXPECT_FALSE(client.registration.IsLinked());
    EXPECT_EQ(client.registration.client, nullptr);
}

} // namespace

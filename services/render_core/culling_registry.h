#pragma once
// CullingRegistry: the objects that want to know whether they are in view. A client gives its
// world-space bounds and is told, once a frame, whether they meet the view volume; it is told only
// when the answer differs from the last one it was told (and at the first test after it joined).
//
// Until camera culling exists the view volume is the program's: a convex volume of up to six planes
// (a camera's frustum, a box, or none at all: then everything is in view). The frame loop calls
// Update once a frame, before the playback manager ticks, so that players that cull by visibility
// start or stop in the same frame:
//
//   CullingRegistry& culling = CullingRegistry::Instance();
//   culling.SetViewVolume(planes, 6);              // or ClearViewVolume(): everything in view
//   culling.Add(client.registration, &client, kClientCalls);  // the record is linked
//   ... every frame: culling.Update(), then the playback manager's UpdateAll ...
//   client.registration.Unlink();                  // or destroy the client: its record unlinks
//
// A client is any object that holds a CullingRegistration and hands the registry a table of two
// plain functions (its world bounds, and the answer), so that components stay on their single line
// of classes. The record is {calls, list node owned by the record, client}, plus the last answer
// told. Destroying the record unlinks it, so a client destroyed while
// registered leaves nothing behind. During Update a client may unlink itself, unlink or destroy
// other clients and add new ones (tested from the next Update on).
//
// Failure: a volume of more than six planes (or a plane array missing) is refused with a report
// (mode 1) and the volume stays as it was. Main thread only.

#include <cstdint>

#include "core/math/center_extent_bounds.h"
#include "core/math/vector3.h"
#include "services/intrusive_list/intrusive_list.h"

// What a client provides: its world-space bounds, and what to do with the answer (given when it
// changes, and at the first test after the client joined).
struct CullingClientCalls {
    void (*getWorldBounds)(void* client, CenterExtentBounds& out);
    void (*onVisibility)(void* client, bool visible);
};

// Inside is the side the normal points to: dot(normal, p) + distance >= 0.
struct ViewPlane {
    Vector3 normal;
    float distance = 0.0f;
};

// The last answer a client was told.
enum CullingAnswer : int32_t {
    kCullingNotTold = 0,
    kCullingToldInvisible = 1,
    kCullingToldVisible = 2,
};

struct CullingRegistration {
    const CullingClientCalls* calls = nullptr; // null while unlinked
    IntrusiveListOwnedNode<CullingRegistration> node{this};
    void* client = nullptr;
    int32_t told = kCullingNotTold;

    CullingRegistration() = default;
    CullingRegistration(const CullingRegistration&) = delete;
    CullingRegistration& operator=(const CullingRegistration&) = delete;
    ~CullingRegistration() { Unlink(); }

    bool IsLinked() const { return node.IsLinked(); }
    // Leaves the registry (nothing when not linked); a later Add starts afresh.
    void Unlink() {
        IntrusiveList::Unlink(&node);
        calls = nullptr;
        client = nullptr;
        told = kCullingNotTold;
    }
};

inline constexpr int32_t kMaxViewPlanes = 6;

class CullingRegistry {
public:
    // The process-wide registry, made on first use and never destroyed (clients may go away during
    // static destruction).
    static CullingRegistry& Instance();

    CullingRegistry() = default;
    CullingRegistry(const CullingRegistry&) = delete;
    CullingRegistry& operator=(const CullingRegistry&) = delete;
    // Unlinks every client.
    ~CullingRegistry();

    // Links the client's record at the end of the list; a linked record is moved here and will be
    // told its answer again. A call table without both functions is ignored.
    void Add(CullingRegistration& registration, void* client, const CullingClientCalls& calls);
    bool IsEmpty() const { return clients_.IsEmpty(); }

    // count 0 is no volume: everything is in view. Answers false (with a report) when refused.
    bool SetViewVolume(const ViewPlane* planes, int32_t count);
    void ClearViewVolume() { planeCount_ = 0; }
    int32_t GetViewPlaneCount() const { return planeCount_; }
    // True when no plane has the whole box on its outer side (touching counts as meeting).
    bool MeetsViewVolume(const CenterExtentBounds& bounds) const;

    // Tests every client once, in the order they joined, and tells those whose answer changed.
    void Update();

private:
    IntrusiveList clients_;
    ViewPlane planes_[kMaxViewPlanes];
    int32_t planeCount_ = 0;
};

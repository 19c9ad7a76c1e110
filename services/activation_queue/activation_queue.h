#pragma once
// ActivationQueue: wakes the components that an activation walk found newly active, after the walk
// is over, so that no component runs its wake-up code while the hierarchy is half updated.
//
//   ActivationSet set;                              // six empty queues
//   ActivationQueue::Add(set, component, 0, 0, -1); // during the walk
//   ActivationQueue::Run(set, 8);                   // afterwards: PostLoad (8) on each, in order
//
// Queues run in index order, entries of one queue in their order. An object is queued at most once
// per set, whatever queue it was asked for first. An object that was listed in the object map when
// it was queued is woken only while the map still lists it, so an object destroyed by one woken
// before it is skipped instead of being called.

#include <cstdint>

#include "core/containers/grow_array.h"
#include "core/objects/object_id.h"

class BaseObject;

struct ActivationEntry {
    BaseObject* object;
    ObjectId id;       // the object's id when it was queued
    bool wasMapped;    // the id named this object in the object map when it was queued
    int32_t extraMode; // OR-ed into the mode the object is woken with
};

// The queues one activation walk fills; each is a GrowArray in kMemCategoryGrowArray.
struct ActivationSet {
    static constexpr int32_t kQueueCount = 6;

    ActivationSet();
    ActivationSet(const ActivationSet&) = delete;
    ActivationSet& operator=(const ActivationSet&) = delete;

    bool Contains(const BaseObject* object) const;
    uint32_t TotalCount() const;

    GrowArray<ActivationEntry> queues[kQueueCount];
};

namespace ActivationQueue {

// Queues the object in queue `queue` (0..5) at `position` (-1 or past the end: appended), to be
// woken with the run's mode OR extraMode. A null object, an object already in the set and a queue
// outside 0..5 are ignored; answers whether the object was queued.
bool Add(ActivationSet& set, BaseObject* object, int32_t queue, int32_t extraMode, int32_t position);

// Wakes every queued object with BaseObject::PostLoad (mode | its extra mode), queue 0 first. Objects
// queued while the run is going on are woken in the same run (a queue already passed is visited
// again). The set is left empty.
void Run(ActivationSet& set, int32_t mode);

} // namespace ActivationQueue

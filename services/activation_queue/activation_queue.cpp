#include "services/activation_queue/activation_queue.h"

#include "core/objects/base_object.h"
#include "core/objects/object_id_map.h"

ActivationSet::ActivationSet() = default;

bool ActivationSet::Contains(const BaseObject* object) const {
    for (const GrowArray<ActivationEntry>& queue : queues) {
        for (const ActivationEntry& entry : queue) {
            if (entry.object == object)
                return true;
        }
    }
    return false;
}

uint32_t ActivationSet::TotalCount() const {
    uint32_t total = 0;
    for (const GrowArray<ActivationEntry>& queue : queues)
        total += queue.size();
    return total;
}

namespace ActivationQueue {

bool Add(ActivationSet& set, BaseObject* object, int32_t queue, int32_t extraMode, int32_t position) {
    if (object == nullptr || queue < 0 || queue >= ActivationSet::kQueueCount || set.Contains(object))
        return false;
    GrowArray<ActivationEntry>& target = set.queues[queue];
    const ObjectId id = object->GetId();
    const ActivationEntry entry{object, id, id != 0 && LookUpObjectIdMap(id) == object, extraMode};
    if (position < 0 || static_cast<uint32_t>(position) >= target.size())
        return target.PushBack(entry);
    return target.InsertRange(target.begin() + position, &entry, &entry + 1) != nullptr;
}

namespace {

// The queued object, unless it has left the object map since it was queued (destroyed). Objects
// that were not mapped are taken as they are.
BaseObject* LiveObject(const ActivationEntry& entry) {
    if (!entry.wasMapped)
        return entry.object;
    return LookUpObjectIdMap(entry.id) == entry.object ? entry.object : nullptr;
}

} // namespace

void Run(ActivationSet& set, int32_t mode) {
    // A woken object may queue further objects, into any queue: sweep until nothing is left.
    uint32_t woken[ActivationSet::kQueueCount] = {};
    bool any = true;
    while (any) {
        any = false;
        for (int32_t q = 0; q < ActivationSet::kQueueCount; ++q) {
            GrowArray<ActivationEntry>& queue = set.queues[q];
            while (woken[q] < queue.size()) {
                const ActivationEntry entry = queue[woken[q]++];
                any = true;
                if (BaseObject* object = LiveObject(entry))
                    object->PostLoad(mode | entry.extraMode);
            }
        }
    }
    // Emptied only at the end, so that an object queued during the run is still found by Contains
    // and is not woken twice.
    for (GrowArray<ActivationEntry>& queue : set.queues)
        queue.Clear();
}

} // namespace ActivationQueue

// The activation queue wakes queued objects after the walk that queued them, once each, in queue
// order, and skips those destroyed in between.

#include "services/activation_queue/activation_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/extended_object.h"
#include "core/objects/object_id_map.h"
#include "core/objects/object_registry.h"

namespace {

// One entry per wake-up in the order they happen, written as name and mode; all sleepers share it,
// so SetUp clears it.
std::vector<std::string> gWoken;

// Records its wake-ups; may queue a further object or destroy another one while being woken.
class Sleeper : public ExtendedObject {
public:
    explicit Sleeper(const char* name) : ExtendedObject(kMemCategoryGlobalNew, 0), name_(name) {}
    // Records itself before doing anything else, so its entry stands ahead of those of objects it
    // queues. The mode combines the run's value with the flags given to Add: 8 and 4 arrive as 12.
    void PostLoad(int32_t mode) override {
        gWoken.push_back(name_ + ":" + std::to_string(mode));
        // set must be assigned whenever queueOnWake is, because it is dereferenced unchecked.
        if (queueOnWake != nullptr)
            ActivationQueue::Add(*set, queueOnWake, queueOnWakeIndex, 0, -1);
        if (destroyOnWake != nullptr) {
            // The target must come from new. Clearing the pointer keeps a further wake-up from
            // deleting it twice.
            delete destroyOnWake;
            destroyOnWake = nullptr;
        }
    }

    ActivationSet* set = nullptr;
    Sleeper* queueOnWake = nullptr;
    int32_t queueOnWakeIndex = 0;
    Sleeper* destroyOnWake = nullptr;

private:
    std::string name_;
};

class ActivationQueueTest : public testing::Test {
protected:
    void SetUp() override {
        gWoken.clear();
        CreateObjectIdMap(64);
    }
    void TearDown() override { DestroyObjectIdMap(); }
};

TEST_F(ActivationQueueTest, QueuesRunInIndexOrderAndEachObjectOnce) {
    Sleeper a("a"), b("b"), c("c"), d("d");
    ActivationSet set;
    EXPECT_TRUE(ActivationQueue::Add(set, &c, 2, 0, -1));
    EXPECT_TRUE(ActivationQueue::Add(set, &a, 0, 0, -1));
    EXPECT_TRUE(ActivationQueue::Add(set, &b, 0, 0, -1));
    // An object may wait only once in the whole set, so naming a different queue does not help.
    EXPECT_FALSE(ActivationQueue::Add(set, &a, 5, 0, -1)) << "already queued";
    EXPECT_TRUE(ActivationQueue::Add(set, &d, 0, 4, 0)) << "inserted at the front, woken with 8 | 4";
    EXPECT_FALSE(ActivationQueue::Add(set, nullptr, 0, 0, -1));
    EXPECT_FALSE(ActivationQueue::Add(set, &d, 6, 0, -1));
    // Seven calls were made and three refused, which leaves four entries.
    EXPECT_EQ(set.TotalCount(), 4u);

    ActivationQueue::Run(set, 8);
    // c was added first but waits in queue 2, so it comes last; d was put at position 0 of queue
    // 0, ahead of a and b.
    EXPECT_EQ(gWoken, (std::vector<std::string>{"d:12", "a:8", "b:8", "c:8"}));
    EXPECT_EQ(set.TotalCount(), 0u);
    for (const GrowArray<ActivationEntry>& queue : set.queues)
        EXPECT_EQ(queue.category(), kMemCategoryGrowArray);
}

TEST_F(ActivationQueueTest, ObjectsQueuedDuringTheRunAreWokenInTheSameRunEvenInAPassedQueue) {
    Sleeper a("a"), late("late");
    ActivationSet set;
    a.set = &set;
    a.queueOnWake = &late;
    a.queueOnWakeIndex = 0;
    late.set = &set;
    late.queueOnWake = &a; // already queued: not woken twice
    // The run reaches queue 3 before a adds late to queue 0, so it has to return to a lower queue
    // to wake it.
    ActivationQueue::Add(set, &a, 3, 0, -1);
    ActivationQueue::Run(set, 8);
    EXPECT_EQ(gWoken, (std::vector<std::string>{"a:8", "late:8"}));
}

TEST_F(ActivationQueueTest, AnObjectDestroyedByAnEarlierOneIsSkipped) {
    Sleeper* first = new Sleeper("first");
    Sleeper* victim = new Sleeper("victim");
    // Never given an id, this object must still be woken: lacking one is not the same as having
    // been destroyed.
    Sleeper unregistered("unregistered");
    RegisterObjectWithNewId(first);
    RegisterObjectWithNewId(victim);
    // Both wait in queue 0 with first ahead, so the victim's entry is still pending when the
    // victim is deleted.
    first->destroyOnWake = victim;
    ActivationSet set;
    ActivationQueue::Add(set, first, 0, 0, -1);
    ActivationQueue::Add(set, victim, 0, 0, -1);
    ActivationQueue::Add(set, &unregistered, 1, 0, -1);
    ActivationQueue::Run(set, 8);
    EXPECT_EQ(gWoken, (std::vector<std::string>{"first:8", "unregistered:8"}));
    // Only this one is left to delete: victim went during the run, and unregistered is a local
    // object.
    delete first;
}

} // namespace

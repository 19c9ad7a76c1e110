// Intrusive lists: moving every node at once, owner lookup, relinking a linked node, and the walk
// that puts each node back before calling out.

#include "services/intrusive_list/intrusive_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The node is built with its owner's address, which is how OwnerOf gets back from a node to its
// Item. An Item must therefore stay where it was built while its node is in use.
struct Item {
    explicit Item(int v) : value(v), node(this) {}
    int value;
    IntrusiveListOwnedNode<Item> node;
};

// Reads the list front to back. The caller vouches for the type: each node on the list must belong
// to an Item.
std::vector<int> Values(const IntrusiveList& list) {
    std::vector<int> values;
    list.ForEach(
        [&](IntrusiveListNode* n) { values.push_back(IntrusiveListOwnedNode<Item>::OwnerOf(n)->value); });
    return values;
}

// Both directions agree: every node's neighbours point back at it.
void ExpectConsistent(const IntrusiveList& list) {
    // Walks by Next from the front and by Prev from the back, inserting the latter at the
    // beginning so that both vectors should come out in list order. One wrong link in either
    // direction makes them differ.
    std::vector<IntrusiveListNode*> forward;
    for (IntrusiveListNode* n = list.First(); n != nullptr; n = list.Next(n))
        forward.push_back(n);
    std::vector<IntrusiveListNode*> backward;
    for (IntrusiveListNode* n = list.Last(); n != nullptr; n = list.Prev(n))
        backward.insert(backward.begin(), n);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list.IsEmpty(), forward.empty());
}

TEST(IntrusiveList, TakeAllAppendsEveryNodeInOrderAndEmptiesTheSource) {
    struct Case {
        const char* name;
        std::vector<int> target;
        std::vector<int> source;
    };
    const Case cases[] = {
        {"into an empty list", {}, {1, 2, 3}},
        {"after the nodes already there", {7, 8}, {1, 2}},
        {"a single node", {7}, {1}},
        {"from an empty list", {7, 8}, {}},
        {"both empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> storage;
        // Without the reserve, a later emplace_back could move the Items while the lists still
        // point at their nodes.
        storage.reserve(c.target.size() + c.source.size());
        IntrusiveList target;
        IntrusiveList source;
        for (int v : c.target) {
            storage.emplace_back(v);
            target.PushBack(&storage.back().node);
        }
        for (int v : c.source) {
            storage.emplace_back(v);
            source.PushBack(&storage.back().node);
        }

        target.TakeAll(source);

        std::vector<int> expected = c.target;
        expected.insert(expected.end(), c.source.begin(), c.source.end());
        EXPECT_EQ(Values(target), expected);
        EXPECT_TRUE(source.IsEmpty());
        ExpectConsistent(target);
        ExpectConsistent(source);
        // The emptied source takes new nodes as a fresh list does.
        Item extra(99);
        source.PushBack(&extra.node);
        EXPECT_EQ(Values(source), std::vector<int>{99});
        // The local node goes out of scope before the source list does, so it is taken off first.
        // Unlink is static: the node is enough to find its place.
        IntrusiveList::Unlink(&extra.node);
        // Detaches the nodes while the Items that hold them still exist.
        target.Clear();
    }
}

// Source and target being the same list is the edge case for TakeAll: the nodes must be neither
// lost nor reordered.
TEST(IntrusiveList, TakeAllFromItselfChangesNothing) {
    Item a(1), b(2);
    IntrusiveList list;
    list.PushBack(&a.node);
    list.PushBack(&b.node);
    list.TakeAll(list);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    ExpectConsistent(list);
    list.Clear();
}

TEST(IntrusiveList, PushingALinkedNodeMovesItWithoutBreakingItsOldList) {
    Item a(1), b(2), c(3);
    IntrusiveList first;
    IntrusiveList second;
    first.PushBack(&a.node);
    first.PushBack(&b.node);
    first.PushBack(&c.node);

    // No Unlink comes first: PushBack itself takes the node out of its old list and joins the
    // neighbours, leaving 1 and 3 in first.
    second.PushBack(&b.node);
    EXPECT_EQ(Values(first), (std::vector<int>{1, 3}));
    EXPECT_EQ(Values(second), (std::vector<int>{2}));
    first.PushFront(&c.node); // within one list
    EXPECT_EQ(Values(first), (std::vector<int>{3, 1}));
    ExpectConsistent(first);
    ExpectConsistent(second);
    first.Clear();
    second.Clear();
    // Clear has to reset the nodes too, not just the list's ends, or a would still count as
    // linked.
    EXPECT_FALSE(a.node.IsLinked());
}

// The walk of the header's sketch: each node is back on the list before its owner is called, so
// the callee may leave, move to another list or bring in new nodes.
struct Walked {
    explicit Walked(std::string n) : name(std::move(n)), node(this) {}
    std::string name;
    IntrusiveListOwnedNode<Walked> node;
    int calls = 0;
    IntrusiveList* leaveTo = nullptr; // moves here when called (null: stays)
    bool unlinkSelf = false;
    Walked* unlinkOther = nullptr;
    Walked* join = nullptr;
};

// Calls each node's owner once, in list order, and notes the names. The nodes wait on a local
// list, so a callee can change the walked list without disturbing the loop.
void Walk(IntrusiveList& list, std::vector<std::string>& order) {
    IntrusiveList pending;
    pending.TakeAll(list);
    // Starts from the front again each time instead of keeping a next pointer, which a callee
    // could make stale by unlinking that node. The loop ends because PushBack moves the node off
    // pending, and joining nodes go to list, not pending.
    while (IntrusiveListNode* n = pending.First()) {
        list.PushBack(n);
        Walked* w = IntrusiveListOwnedNode<Walked>::OwnerOf(n);
        ++w->calls;
        order.push_back(w->name);
        if (w->unlinkSelf)
            IntrusiveList::Unlink(&w->node);
        if (w->leaveTo != nullptr)
            w->leaveTo->PushBack(&w->node);
        if (w->unlinkOther != nullptr)
            IntrusiveList::Unlink(&w->unlinkOther->node);
        if (w->join != nullptr)
            list.PushBack(&w->join->node);
    }
}

// In the first walk a unlinks itself, b moves to other and takes c off the pending nodes, and d
// brings in late. So a, b and d are called, and d and late remain for the second walk.
TEST(IntrusiveList, AWalkOverTakenNodesSurvivesCalleesThatChangeTheList) {
    Walked a("a"), b("b"), c("c"), d("d"), late("late");
    IntrusiveList list;
    IntrusiveList other;
    for (Walked* w : {&a, &b, &c, &d})
        list.PushBack(&w->node);
    a.unlinkSelf = true;
    b.leaveTo = &other;
    b.unlinkOther = &c; // c was not reached yet
    d.join = &late;

    std::vector<std::string> order;
    Walk(list, order);

    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(late.calls, 0) << "a node that joins during the walk waits for the next one";
    std::vector<std::string> kept;
    list.ForEach(
        [&](IntrusiveListNode* n) { kept.push_back(IntrusiveListOwnedNode<Walked>::OwnerOf(n)->name); });
    EXPECT_EQ(kept, (std::vector<std::string>{"d", "late"}));
    EXPECT_EQ(other.First(), &b.node);
    ExpectConsistent(list);
    ExpectConsistent(other);

    order.clear();
    // Were join still set, d would pull late off the pending nodes and back onto the list, and the
    // second walk would end without calling it.
    d.join = nullptr;
    Walk(list, order);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "late"}));
    list.Clear();
    other.Clear();
}

} // namespace

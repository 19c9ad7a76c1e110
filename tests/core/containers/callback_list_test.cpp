/*
 * Checks a linked callback list whose only handle is its head pointer: Add and Remove return the
 * head to use from then on, so callers store each result. The callbacks append to the global
 * gCalls, with the int behind the user data as the id, and the tests read order and arguments from
 * there. Since gCalls outlives a test, it is cleared before each Invoke. Nodes come from one
 * shared pool, so use counts are compared with a starting value.
 */
#include "core/containers/callback_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/node_pool/node_pool.h"

namespace {

struct Call {
    int id;
    void* first;
    void* second;
};

std::vector<Call> gCalls;

void Record(void* userData, void* first, void* second) {
    gCalls.push_back(Call{*static_cast<int*>(userData), first, second});
}

// Records the negated id, so a call through this callback can be told from Record: user data 2
// gives -2.
void RecordOther(void* userData, void*, void*) {
    gCalls.push_back(Call{-*static_cast<int*>(userData), nullptr, nullptr});
}

std::vector<int> CalledIds(CallbackNode* head) {
    gCalls.clear();
    CallbackList::Invoke(head, nullptr, nullptr);
    std::vector<int> ids;
    for (const Call& call : gCalls) {
        ids.push_back(call.id);
    }
    return ids;
}

// A callback receives no list head, so one that removes itself needs the head in a global, where
// it can also store the new one.
CallbackNode* gSelfRemovingHead = nullptr;
int gSelfRemovingData = 99;

void RemoveSelf(void* userData, void*, void*) {
    gCalls.push_back(Call{*static_cast<int*>(userData), nullptr, nullptr});
    gSelfRemovingHead = CallbackList::Remove(gSelfRemovingHead, userData, RemoveSelf);
}

} // namespace

TEST(CallbackList, InvokesNewestFirstWithBothArguments) {
    int one = 1, two = 2, three = 3;
    CallbackNode* head = nullptr;
    head = CallbackList::Add(head, &one, Record);
    head = CallbackList::Add(head, &two, Record);
    head = CallbackList::Add(head, &three, Record);

    gCalls.clear();
    int a = 0, b = 0;
    CallbackList::Invoke(head, &a, &b);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].id, 3);
    EXPECT_EQ(gCalls[1].id, 2);
    EXPECT_EQ(gCalls[2].id, 1);
    for (const Call& call : gCalls) {
        EXPECT_EQ(call.first, &a);
        EXPECT_EQ(call.second, &b);
    }
    EXPECT_EQ(CallbackList::Clear(head), nullptr);
}

TEST(CallbackList, RemoveNeedsBothUserDataAndCallback) {
    int one = 1, two = 2;
    CallbackNode* head = nullptr;
    head = CallbackList::Add(head, &one, Record);
    head = CallbackList::Add(head, &two, Record);
    head = CallbackList::Add(head, &one, Record); // the same pair again, newest

    // Only the most recent of the two equal pairs goes: the older one keeps its place last.
    head = CallbackList::Remove(head, &one, Record);
    // Newest first the list was 1, 2, 1. Losing the newest leaves 2, 1; losing the older one would
    // have left 1, 2.
    EXPECT_EQ(CalledIds(head), (std::vector<int>{2, 1}));

    // Matching user data with another callback, or the callback with other data, removes nothing.
    head = CallbackList::Remove(head, &one, RecordOther);
    // Equal in value to two but at another address: user data is matched by pointer, not by
    // content.
    int stranger = 2;
    head = CallbackList::Remove(head, &stranger, Record);
    EXPECT_EQ(CalledIds(head), (std::vector<int>{2, 1}));

    head = CallbackList::Remove(head, &one, Record); // the last node
    head = CallbackList::Remove(head, &two, Record); // the head
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(CallbackList::Remove(nullptr, &one, Record), nullptr);
}

TEST(CallbackList, NodesComeFromTheSharedPoolAndGoBack) {
    NodePool& pool = CallbackList::Pool();
    EXPECT_EQ(&pool, &CallbackList::Pool());
    EXPECT_EQ(pool.NodeSize(), 12u);
    EXPECT_EQ(pool.BlockSize(), 4096u);
    uint32_t before = pool.UsedNodeCount();

    // At 12 bytes each, 500 nodes need 6000 bytes, more than one 4096-byte block. The vector has
    // its full size from the start, so the element addresses used as user data stay valid.
    std::vector<int> data(500);
    CallbackNode* head = nullptr;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<int>(i);
        head = CallbackList::Add(head, &data[i], Record);
    }
    EXPECT_EQ(pool.UsedNodeCount(), before + 500u);
    head = CallbackList::Remove(head, &data[250], Record);
    EXPECT_EQ(pool.UsedNodeCount(), before + 499u);
    std::vector<int> ids = CalledIds(head);
    ASSERT_EQ(ids.size(), 499u);
    EXPECT_EQ(ids.front(), 499);
    EXPECT_EQ(ids.back(), 0);

    head = CallbackList::Clear(head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(pool.UsedNodeCount(), before);
}

TEST(CallbackList, CallbackMayRemoveItsOwnNode) {
    int one = 1;
    gSelfRemovingHead = CallbackList::Add(nullptr, &one, Record);
    gSelfRemovingHead = CallbackList::Add(gSelfRemovingHead, &gSelfRemovingData, RemoveSelf);
    gCalls.clear();
    // The first node is removed while Invoke is still on it, so the walk must reach the second
    // without reading the removed node afterwards.
    CallbackList::Invoke(gSelfRemovingHead, nullptr, nullptr);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].id, 99);
    EXPECT_EQ(gCalls[1].id, 1);
    EXPECT_EQ(CalledIds(gSelfRemovingHead), (std::vector<int>{1}));
    gSelfRemovingHead = CallbackList::Clear(gSelfRemovingHead);
}

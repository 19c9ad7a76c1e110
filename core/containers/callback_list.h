#pragma once
// CallbackList: a singly linked list of (callback, user data) pairs whose nodes come from one
// process-wide node pool, so adding and removing callbacks never touches the general allocator.
// A list is the pointer to its first node (null when empty); every operation answers the new head.
// Lists are used from one thread.

#include <cstdint>

#include "core/memory/mem_category.h"

class NodePool;

using CallbackFunction = void (*)(void* userData, void* firstArgument, void* secondArgument);

struct CallbackNode {
    CallbackFunction callback;
    CallbackNode* next;
    void* userData;
};

static_assert(sizeof(CallbackNode) == 12, "callback nodes are 12 bytes");

inline constexpr uint32_t kCallbackNodeBlockSize = 4096;

class CallbackList {
public:
    // Links a new node in front of the head. When no node can be had the list is returned
    // unchanged (the memory system has reported the failure).
    static CallbackNode* Add(CallbackNode* head, void* userData, CallbackFunction callback);
    // Frees the first node matching both user data and callback; unchanged when none matches.
    static CallbackNode* Remove(CallbackNode* head, void* userData, CallbackFunction callback);
    // Frees every node; answers null.
    static CallbackNode* Clear(CallbackNode* head);
    // Calls every callback from the head on. A callback may remove its own node from the list
    // (the next node is read before the call).
    static void Invoke(CallbackNode* head, void* firstArgument, void* secondArgument);
    // The process-wide node pool, created on first use.
    static NodePool& Pool();
};

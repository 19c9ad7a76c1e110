/*
 * Manages callback lists that the caller holds as a bare head pointer, so the pointer returned by
 * Add, Remove or Clear has to replace the caller's old one. Nodes of every list come from the one
 * pool behind Pool() and go back to it. New nodes go in front, so Invoke runs the latest addition
 * first.
 */
#include "core/containers/callback_list.h"

#include "services/node_pool/node_pool.h"

NodePool& CallbackList::Pool() {
    // Made with global new and never destroyed: lists may still be cleared during static
    // destruction.
    static NodePool* pool = [] {
        NodePool* created = new NodePool();
        // The node blocks are charged with the growable arrays.
        created->Init(false, "Callback list nodes", sizeof(CallbackNode), kCallbackNodeBlockSize,
                      kMemCategoryGrowArray);
        return created;
    }();
    return *pool;
}

CallbackNode* CallbackList::Add(CallbackNode* head, void* userData, CallbackFunction callback) {
    CallbackNode* node = static_cast<CallbackNode*>(Pool().Allocate());
    if (node == nullptr) {
        return head;
    }
    node->callback = callback;
    node->next = head;
    node->userData = userData;
    return node;
}

CallbackNode* CallbackList::Remove(CallbackNode* head, void* userData, CallbackFunction callback) {
    // link addresses the pointer that leads to the current node, so unlinking is one store and the
    // head needs no special case. With A, B, C and B removed, link is &A->next and receives C.
    CallbackNode** link = &head;
    while (*link != nullptr) {
        CallbackNode* node = *link;
        if (node->userData == userData && node->callback == callback) {
            *link = node->next;
            Pool().Free(node);
            break;
        }
        link = &node->next;
    }
    return head;
}

CallbackNode* CallbackList::Clear(CallbackNode* head) {
    while (head != nullptr) {
        CallbackNode* next = head->next;
        Pool().Free(head);
        head = next;
    }
    return nullptr;
}

void CallbackList::Invoke(CallbackNode* head, void* firstArgument, void* secondArgument) {
    for (CallbackNode* node = head; node != nullptr;) {
        // This pointer must stay valid across the call, so a callback may not remove the node
        // after its own.
        CallbackNode* next = node->next;
        node->callback(node->userData, firstArgument, secondArgument);
        node = next;
    }
}

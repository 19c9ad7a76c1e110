#include "services/dependents/dependents_list.h"

void AddDependent(IntrusiveList& list, DependentLink& link) {
    list.PushBack(&link); // from any list it was in
}

int SendMessageToDependents(IntrusiveList& list, const MessageKind& message) {
    IntrusiveListNode* last = list.Last();
    if (last == nullptr) {
        return 0;
    }
    int delivered = 0;
    IntrusiveListNode* node = list.First();
    while (node != nullptr) {
        // Taken before the call: the receiver may unlink its own node.
        const bool isLast = node == last;
        IntrusiveListNode* next = list.Next(node);
        DependentLink* link = static_cast<DependentLink*>(node);
        if (link->receive != nullptr) {
            link->receive(link->owner, message);
            ++delivered;
        }
        if (isLast) {
            break;
        }
        node = next;
    }
    return delivered;
}

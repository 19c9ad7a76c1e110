#pragma once
// The dependents-list message service: an asset keeps an intrusive list of the objects that depend
// on it (a controller asset on the clips it uses, for instance) and hands a message kind to every
// one of them. A dependent links a DependentLink of its own into the asset's list and says, through
// the link's receiver, what it does with a message; unlinking it (or destroying the link) takes it
// out again.

#include "services/intrusive_list/intrusive_list.h"

class MessageKind;

// Called with the link's owner and the message kind.
using DependentReceiver = void (*)(void* owner, const MessageKind& message);

struct DependentLink : IntrusiveListNode {
    void* owner = nullptr;
    DependentReceiver receive = nullptr;

    DependentLink() = default;
    DependentLink(void* ownerObject, DependentReceiver receiver) : owner(ownerObject), receive(receiver) {}
    DependentLink(const DependentLink&) = delete;
    DependentLink& operator=(const DependentLink&) = delete;
    ~DependentLink() { IntrusiveList::Unlink(this); }
};

// Links the dependent at the end of the list (unlinking it from any list it was in first).
void AddDependent(IntrusiveList& list, DependentLink& link);

// Delivers the message to every dependent linked in the list, in list order. A receiver may unlink
// or destroy its own link while it runs, but no other link of the list; links added during the
// delivery are not reached by it. Answers the number of receivers called.
int SendMessageToDependents(IntrusiveList& list, const MessageKind& message);

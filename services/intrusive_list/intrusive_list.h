#pragma once
// Doubly linked list whose links live inside the elements: no allocation to link or unlink.
// The head is a sentinel node, so an empty list points at itself.
//
// A walk that calls out for each element, when the callee may unlink itself, unlink others, join
// the list or move to another list, first takes every node onto a list of its own and puts each
// one back before the call:
//
//   IntrusiveList pending;
//   pending.TakeAll(list);
//   while (IntrusiveListNode* node = pending.First()) {
//       list.PushBack(node);                      // unlinks it from pending
//       IntrusiveListOwnedNode<Client>::OwnerOf(node)->Tick();
//   }
//
// Nodes that join during the walk wait for the next one; nodes that leave are simply not reached.

struct IntrusiveListNode {
    IntrusiveListNode* prev = nullptr;
    IntrusiveListNode* next = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

// A node that names the object it links: the element found in a list walk without pointer
// arithmetic on the element's layout.
template <class T> struct IntrusiveListOwnedNode : IntrusiveListNode {
    T* owner = nullptr;

    IntrusiveListOwnedNode() = default;
    explicit IntrusiveListOwnedNode(T* ownerObject) : owner(ownerObject) {}

    // The owner of a node known to be an IntrusiveListOwnedNode<T>.
    static T* OwnerOf(IntrusiveListNode* node) { return static_cast<IntrusiveListOwnedNode*>(node)->owner; }
};

class IntrusiveList {
public:
    IntrusiveList() { head_.prev = head_.next = &head_; }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool IsEmpty() const { return head_.next == &head_; }
    IntrusiveListNode* First() const { return IsEmpty() ? nullptr : head_.next; }
    IntrusiveListNode* Last() const { return IsEmpty() ? nullptr : head_.prev; }
    // Neighbours of a linked node, null past either end.
    IntrusiveListNode* Next(const IntrusiveListNode* node) const {
        return node->next == &head_ ? nullptr : node->next;
    }
    IntrusiveListNode* Prev(const IntrusiveListNode* node) const {
        return node->prev == &head_ ? nullptr : node->prev;
    }

    // A node still linked elsewhere is unlinked first, so no list is left pointing at it.
    void PushFront(IntrusiveListNode* node) {
        Unlink(node);
        InsertAfter(&head_, node);
    }
    void PushBack(IntrusiveListNode* node) {
        Unlink(node);
        InsertAfter(head_.prev, node);
    }

    static void Unlink(IntrusiveListNode* node) {
        if (!node->IsLinked())
            return;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->prev = node->next = nullptr;
    }

    // Moves every node of source, in order, to the end of this list; source is left empty. Constant
    // time, whatever the count.
    void TakeAll(IntrusiveList& source) {
        if (&source == this || source.IsEmpty())
            return;
        IntrusiveListNode* first = source.head_.next;
        IntrusiveListNode* last = source.head_.prev;
        first->prev = head_.prev;
        head_.prev->next = first;
        last->next = &head_;
        head_.prev = last;
        source.head_.prev = source.head_.next = &source.head_;
    }

    // Unlinks every node, leaving the list empty.
    void Clear() {
        IntrusiveListNode* node = head_.next;
        while (node != &head_) {
            IntrusiveListNode* next = node->next;
            node->prev = node->next = nullptr;
            node = next;
        }
        head_.prev = head_.next = &head_;
    }

    template <typename Fn> void ForEach(Fn&& fn) const {
        for (IntrusiveListNode* node = head_.next; node != &head_;) {
            IntrusiveListNode* next = node->next; // the callback may unlink the node
            fn(node);
            node = next;
        }
    }

private:
    static void InsertAfter(IntrusiveListNode* where, IntrusiveListNode* node) {
        node->prev = where;
        node->next = where->next;
        where->next->prev = node;
        where->next = node;
    }

    IntrusiveListNode head_;
};
